// The archive record: five lines appended to the activity log to note where it went.
#pragma once

#include "text.h"

constexpr char record_title_line[] = "Kestrel V1.0, the activity log archiver by Ada Quill";
constexpr char record_board_line[] = "* The Rookery BBS, Fernhollow, (555) 010-4477 *";

// The record's first two lines for the run's values and the given date and time text; the
// second says "was NOT deleted." whenever the log stays (the keep option, an archive program
// that failed or wrote no archive, a log replaced during the run).
Text record_first_line(const Text& date_text, const Text& time_text);
Text record_second_line();

// Appends the five lines to run.log_path through channel 1; raises the file errors.
void write_archive_record();
