// The POSIX host's shared pieces: its one error table and its way of opening, for the
// file operations that live in files_posix.cpp.
#pragma once

#include "host.h"

// The MS-DOS condition of an errno value.
HostCondition posix_condition_of(int error);
// open(2) with close-on-exec and no controlling terminal, retried on EINTR.
int posix_open(const char* path, int flags, unsigned mode = 0);
// The folder of a path: "." without a "/", "/" for a file in the root.
Text posix_parent_directory(const Text& path);

// The kind of each descriptor that host_open_file opened, which cannot change while it is
// open (0: not known); host_close forgets it.
inline constexpr int remembered_descriptors = 64;
inline FileKind opened_kind[remembered_descriptors];
inline bool opened_kind_known[remembered_descriptors];
void forget_opened_kind(int descriptor);
