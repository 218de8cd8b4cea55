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

// The files in the current directory named archive_name, or it with "." and an extension,
// without regard to case, in the host's order; none when the directory cannot be read, size
// and time 0 for a file that cannot be examined.
std::vector<ArchiveFile> find_archive_files(const Text& archive_name);

// Pushes the archive to the disk before the log may go: today's archive files and their
// folder, or, where there is none (an archive written elsewhere), the whole file systems of
// the current directory and of the log. Raises 57 when the disk refuses.
void make_archive_durable(const Text& archive_name, const Text& log_name,
                          std::source_location where = std::source_location::current());
