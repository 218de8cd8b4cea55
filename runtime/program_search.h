// Why a program that a command line names could not be run, in the words of the host's own
// search (host_find_program), for kestrel-command and the dry run alike.
#pragma once

#include "host.h"
#include "text.h"

// Why the program of a command line could not be run, from the condition that the host's
// search or start met: "no such program", "not found in PATH ...", "cannot be run: ...".
Text program_not_run_reason(const Text& name, HostCondition condition);
