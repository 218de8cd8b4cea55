// The name by which the commands (the archive program, del) reach the log: the file that
// Kestrel resolved, named so that another program resolves it to the same file.
#pragma once

#include "text.h"

// The name as a command carries it: resolved, relative where the log lies below the current
// directory or was written relative, else absolute; as written where names resolve alike or
// cannot be resolved. Raises 64 when it holds what a command line acts on (a blank, "<", ...).
Text command_name(const Text& name);
