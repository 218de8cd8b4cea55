// File names: how a name as written becomes the path of a file on this host.
#pragma once

#include "host.h"
#include "text.h"

struct ResolvedName {
    int error = 0;  // 0, or the run-time error: 64 bad name, 68 a drive this host lacks or
                    // no current directory, 76 a directory on the way does not exist
    Text path;      // absolute; existing components as they are on the disk
    // What the path names, links followed, where the resolution looked at it: a look of the
    // same step may stand on it. missing with kind_known: there is no such entry.
    EntryKind kind = EntryKind::missing;
    bool kind_known = false;
};

// Resolves a name: relative to the current directory of its drive (a drive letter only
// where the host has them), "/" and "\" as separators, "." and ".." as the host's file
// system takes them (a ".." after a link leads to the parent of the link's target), each
// component matched without regard to case (an exact match first, else the first match in
// byte order) unless the host's file system decides that itself, the missing last one as
// written, and an existing file's links followed. Refused (64): a name that begins with
// "-", a character that a command line would act on.
// With wildcards (del), "*" and "?" may stand in the last component, which is kept as
// written, links included.
// What it gives stays as it is until the step ends, or, outside a step, until the next
// resolution.
const ResolvedName& resolve_name(const Text& name, bool wildcards = false);

// The folder that holds a path (absolute, as resolved); a root ("/", "C:\") is its own
// folder.
Text folder_of(const Text& path);

// While one lives, the names resolved in a step of the run are resolved once: a second
// resolution of the same name within the step gives the first one's result. A step never
// outlives what another program or user could change meanwhile (a command, a key wait).
struct NameStep {
    NameStep();
    ~NameStep();
    NameStep(const NameStep&) = delete;
    NameStep& operator=(const NameStep&) = delete;
};

// From now on the current directory is read once and kept: a run never changes it.
void remember_working_folder();

// Whether a byte may not stand in a name: a control character, one of " + , : ; < = > [ ] |,
// or one that the host's command interpreter acts on.
bool refused_in_name(char c);

// The current directory of the current drive, as remembered for the run; empty when it
// cannot be read.
Text working_folder();

// The current directory as the host gives it; empty when it cannot be read.
Text current_folder();

// Whether a name matches a pattern of "*" and "?", without regard to case.
bool name_matches_pattern(const Text& name, const Text& pattern);
