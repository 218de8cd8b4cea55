// File names: how a name as written becomes the path of a file on this host.
#pragma once

#include "text.h"

struct ResolvedName {
    int error = 0;  // 0, or the run-time error: 64 bad name, 68 a drive this host lacks or
                    // no current directory, 76 a directory on the way does not exist
    Text path;      // absolute; existing components as they are on the disk
};

// Resolves a name: relative to the current directory of its drive (a drive letter only
// where the host has them), "/" and "\" as separators, "." and ".." as written, each
// component matched without regard to case (an exact match first, else the first match in
// byte order) unless the host's file system decides that itself, the missing last one as
// written.
// With wildcards, "*" and "?" may stand in the last component, which is kept as written.
ResolvedName resolve_name(const Text& name, bool wildcards = false);

// Whether a name matches a pattern of "*" and "?", without regard to case.
bool name_matches_pattern(const Text& name, const Text& pattern);
