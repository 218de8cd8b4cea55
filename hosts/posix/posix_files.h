// The POSIX host's shared pieces: its one error table, for the file operations that live
// in files_posix.cpp.
#pragma once

#include "host.h"

// The MS-DOS condition of an errno value.
HostCondition posix_condition_of(int error);

// The kind of each descriptor that host_open_file opened, which cannot change while it is
// open (0: not known); host_close forgets it.
inline constexpr int remembered_descriptors = 64;
inline FileKind opened_kind[remembered_descriptors];
inline bool opened_kind_known[remembered_descriptors];
void forget_opened_kind(int descriptor);
