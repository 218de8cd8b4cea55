// The archive run: the program from its first step to its end, and the values it shares.
#pragma once

#include "text.h"

struct RunState {
    Text log_path;
    float keep_flag = 0;  // 1 when the keep option was given; only ever compared with 1
    Text date_text;
    Text archive_program;
    Text archive_name;
    int archive_status = 0;  // the archive command's status; the run failed when not 0
    bool log_replaced = false;  // another file took the log's name during the run: not deleted
    Text replaced_log_kept;     // where the file that was replaced is kept; empty when nowhere
    bool archive_missing = false;  // no archive written by a command whose status is unknown
};

extern RunState run;

// Screen labels: words padded to 25 characters, then "> ".
constexpr char source_label[] = "Source file name         > ";
constexpr char date_label[] = "Today's date is          > ";
constexpr char program_label[] = "Archive program used     > ";
constexpr char archived_label[] = "Activity log archived to > ";
constexpr char deleting_label[] = "Deleting                 > ";

// The banner's thirteen lines.
extern const char* const banner_lines[13];

// The whole run; ends the program itself.
[[noreturn]] void run_archive();

// What the end of a run without a run-time error tells on standard error: empty for a
// good run.
Text run_failure();
