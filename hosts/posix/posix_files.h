// The POSIX host's shared pieces between its two files of file operations: its one error
// table, and what files_posix.cpp remembers of each descriptor it opened.
#pragma once

#include "host.h"

// The MS-DOS condition of an errno value.
HostCondition posix_condition_of(int error);

// Drops what host_open_file remembered of the descriptor: host_close calls it.
void forget_opened_kind(int descriptor);
// Drops the status that host_open_file took, which a write through the descriptor (or a
// move of its writing position) makes stale.
void forget_opened_status(int descriptor);
