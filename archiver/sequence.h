// The archiving sequence: date, archive program, archive name, record, the two commands.
#pragma once

#include "text.h"

// The archive name of a date text: characters 1-2, 4-5 and 9-10 (MMDDYY).
Text make_archive_name(const Text& date_text);

// Runs the sequence on the run's values; returns when done or stopped early.
void archive_log();
