// What the POSIX host's files share: its one error table (host_posix.cpp), what
// files_posix.cpp remembers of each descriptor it opened, and the held folders.
#pragma once

#include <sys/types.h>

#include "host.h"

// The MS-DOS condition of an errno value.
HostCondition posix_condition_of(int error);

// Whether the effective user is root.
bool running_as_root();

// Drops what host_open_file remembered of the descriptor: host_close calls it.
void forget_opened_kind(int descriptor);
// The folders of a run (folders_posix.cpp). The descriptor of the held folder that holds
// the path directly, with entry pointing at the path's last component; -1 when none does.
int held_folder_of(const Text& path, const char*& entry);
// The held folder's descriptor where it was opened for reading (fsync, syncfs); else -1.
int readable_held_folder(const Text& folder);
// Opens a path (close-on-exec, EINTR retried): through its held folder, where one holds it,
// without following a link there as root; else by its name. -1 with errno.
int open_in_folder(const Text& path, int flags, mode_t mode = 0);
// Lets go of the run's locks, each lock file removed where it is still the run's own.
void release_held_folders();

// Drops the status that host_open_file took, which a write through the descriptor (or a
// move of its writing position) makes stale.
void forget_opened_status(int descriptor);

// "/proc/self/fd/N": the name by which the kernel reaches an open descriptor.
struct DescriptorName {
    char text[32] = "/proc/self/fd/";
    explicit DescriptorName(int descriptor)
    {
        char digits[12];
        int count = 0;
        unsigned value = static_cast<unsigned>(descriptor);
        do
            digits[count++] = static_cast<char>('0' + value % 10);
        while ((value /= 10) != 0);
        char* end = text + sizeof "/proc/self/fd/" - 1;
        while (count > 0)
            *end++ = digits[--count];
        *end = '\0';
    }
};
