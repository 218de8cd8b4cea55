// What the POSIX host's files share: the signals whose dispositions a program changes,
// as found at start, and the plain writing and opening that every part of the host uses.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <cstddef>
#include <iterator>

// The signals that the run may ignore or catch. A command (and a vfork child before its
// exec) is given SIG_DFL for each one that the run changed from its default, and finds
// the others as the run found them.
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
// For each handled signal: the run changed it from what a command would get, the default
// (or a parent's handler, which the exec drops), so the command gets SIG_DFL for it. The
// run asks the kernel only about the signals that it changes: a run without a terminal
// leaves all the others alone and makes no call for them.
inline bool changed_from_default[handled_count];

// Start-up hygiene, both programs: descriptors 0 to 2 that are closed opened on /dev/null,
// SIGCHLD at its default, SIGXFSZ ignored. False when /dev/null cannot be opened.
bool start_process_hygiene();

// The run's own dispositions: SIGINT, SIGQUIT and SIGPIPE ignored.
bool take_over_signals();

// The handled signal ignored for the run, what was found at start kept for commands.
bool ignore_for_run(int number);

// Writes every byte unless an error other than EINTR stops it.
void write_all(int descriptor, const char* bytes, std::size_t count);

// open(2) with close-on-exec and no controlling terminal, retried on EINTR.
int open_retrying(const char* path, int flags, mode_t mode = 0);
