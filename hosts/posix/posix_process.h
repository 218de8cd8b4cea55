// What the POSIX host's files share: the dispositions found at start, given back to a
// command, and the plain writing and opening that every part of the host uses.
#pragma once

#include <sys/types.h>

#include <cstddef>

// What a command gets: SIG_DFL for each signal that the run changed from its default, the
// others as found. Safe in a vfork child, where no handler of the run may stay installed.
void restore_found_dispositions();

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
