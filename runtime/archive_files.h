// Today's archive files: what the archive program wrote under the archive name in the
// current directory.
#pragma once

#include <cstdint>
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
