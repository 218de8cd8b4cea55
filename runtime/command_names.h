// The name by which the commands (the archive program, del) reach the log: the file that
// Kestrel resolved, named so that another program resolves it to the same file.
#pragma once

#include "text.h"

// The name as a command carries it: resolved (every link followed), relative to the current
// directory where the log lies below it or the name was written relative (".." where the
// way leads up), absolute where the name was written absolute or a relative one would
// begin with "-"; the name as written where every program resolves names alike (MS-DOS)
// or it cannot be resolved (the opening then fails with its error). Raises 64 when the
// name it would give holds what a command line would act on (a blank, "<", ">", "|", ...).
Text command_name(const Text& name);
