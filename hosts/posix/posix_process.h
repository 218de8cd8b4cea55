// What the POSIX host's files share: the signals whose dispositions a program changes,
// as found at start, and the plain writing and opening that every part of the host uses.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <cstddef>
#include <iterator>

// The signals that the run ignores or catches: every one of them, so that a command (and a
// vfork child before its exec) is given SIG_DFL for each one found at its default, and
// left ignored where it was found ignored.
inline constexpr int handled_signals[] = {
    SIGINT,  SIGQUIT,   SIGPIPE, SIGXFSZ, SIGTTOU, SIGTSTP, SIGCONT, SIGTERM, SIGHUP,  SIGUSR1, SIGUSR2,
    SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGIO,   SIGSYS,  SIGTRAP, SIGABRT, SIGBUS,  SIGFPE,  SIGILL,
    SIGSEGV,
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};
inline constexpr std::size_t handled_count = std::size(handled_signals);
inline bool found_default[handled_count];

// Start-up hygiene, both programs: descriptors 0 to 2 that are closed opened on /dev/null,
// SIGCHLD at its default, SIGXFSZ ignored, and the dispositions found recorded for commands.
// False when /dev/null cannot be opened.
bool start_process_hygiene();

// The run's own dispositions: SIGINT and SIGQUIT ignored, and every terminating signal,
// Ctrl-Z and SIGCONT caught so that the terminal is put back and taken again.
bool take_over_signals();

// Writes every byte unless an error other than EINTR stops it.
void write_all(int descriptor, const char* bytes, std::size_t count);

// open(2) with close-on-exec and no controlling terminal, retried on EINTR.
int open_retrying(const char* path, int flags, mode_t mode = 0);
