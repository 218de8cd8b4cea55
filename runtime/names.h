// File names: how a name as written becomes the path of a file on this host.
#pragma once

#include "host.h"
#include "text.h"

struct ResolvedName {
    int error = 0;  // 0, or the run-time error: 64 bad name, 68 a drive this host lacks or
                    // no current directory, 76 a directory on the way does not exist, or
                    // the error of a drive that does not answer
    Text path;      // absolute; existing components as they are on the disk
    // What the path names, links followed, where the resolution looked at it: a look of the
    // same step may stand on it. missing with kind_known: there is no such entry.
    EntryKind kind = EntryKind::missing;
    bool kind_known = false;
};

// Resolves a name as the host's file system takes it, components matched without regard to
// case unless it decides that; 64 for a leading "-" or a refused character; wildcards: "*" and
// "?" in the last component. Stays valid until the step ends (outside one, the next resolution).
const ResolvedName& resolve_name(const Text& name, bool wildcards = false);

// The folder that holds a path (absolute, as resolved); a root ("/", "C:\") is its own folder.
Text folder_of(const Text& path);

// While one lives, a name resolved again gives the first resolution's result. A step never
// outlives what another program could change meanwhile (a command, a key wait).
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
