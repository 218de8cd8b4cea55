// The archiving sequence: date, archive program, archive name, record, the two commands.
#pragma once

#include "text.h"

// The archive name of a date text: characters 1-2, 4-5 and 9-10 (MMDDYY).
Text make_archive_name(const Text& date_text);

// Runs the sequence on the run's values; returns when done or stopped early.
void archive_log();

// The sequence's steps 1 to 7 (date, archive program, archive name, each shown); false at
// the early end, when kestrel.cfg names no archive program. Raises what they meet.
bool prepare_archiving();

// The checks of step 8 before the first record: the log is not today's archive (64), root's
// refusals (75), the locks of the folders a run writes in, held from then on (70; a dry run,
// asking_only, only asks), and the commands' name for the log (64), which it gives.
Text guard_log(bool asking_only);
