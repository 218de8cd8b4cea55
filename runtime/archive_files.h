// Today's archive files: what the archive program wrote under the archive name in the
// current directory.
#pragma once

#include <cstdint>
#include <source_location>
#include <vector>

#include "text.h"

struct ArchiveFile {
    Text path;                  // the host path: the current directory's, then the name
    std::uint64_t size = 0;     // in bytes
    std::int64_t modified = 0;  // its last change, in the host's units (FileIdentity); 0 where none
};

// The files in the current directory named archive_name or archive_name followed by "."
// and an extension, matched without regard to case, in the order the host lists them.
// None when the directory cannot be read; a file that cannot be examined has size and
// time 0.
std::vector<ArchiveFile> find_archive_files(const Text& archive_name);

// Pushes the archive to the disk before the log may go: each of today's archive files and
// the current directory that holds them (fsync); where there is none (an archive program
// that writes elsewhere), the whole file systems of the current directory and of the log
// (syncfs). Raises 57 when the disk refuses.
void make_archive_durable(const Text& archive_name, const Text& log_name,
                          std::source_location where = std::source_location::current());
