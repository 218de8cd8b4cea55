// The dry run, where the host has it (not MS-DOS, where it would take the memory that long
// lines of kestrel.cfg need): kestrel --dry-run LOG [/K].
#pragma once

#include "text.h"

// Whether a raw tail asks for a dry run: its first word is --dry-run, in any case. No log
// path can begin so: a name that begins with "-" is refused. Always false without one.
bool asks_for_dry_run(const Text& raw);

// The dry run: every check that a run makes before its first write, by the run's own steps,
// then the two commands it would give; nothing is written. Ends with a run's status at the
// first check that fails (1 for an archive program not found or not runnable), 0 when all pass.
[[noreturn]] void check_archive_run();
