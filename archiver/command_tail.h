// The command tail: the activity log's path, optionally ending in the keep option "/k".
#pragma once

#include "text.h"

// The raw tail without its leading blanks, up to a CR or a zero byte, a to z upper-cased.
Text command_tail_of(const Text& raw);

// The program's own command tail.
Text read_command_tail();

// When run.log_path ends in "/K": writes "/K eep option used.", sets keep_flag to 1 and
// removes the option and the blanks before it. Otherwise changes nothing.
void split_keep_option();

// Whether a raw tail asks for a dry run: its first word is --dry-run, in any case. No log
// path can begin so: a name that begins with "-" is refused.
bool asks_for_dry_run(const Text& raw);

// The command tail of a dry run: what follows --DRY-RUN, its leading blanks skipped.
Text dry_run_tail(const Text& tail);
