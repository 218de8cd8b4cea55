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

// The dry run (kestrel --dry-run LOG [/K]): every check that a run makes before its first
// write, by the run's own steps, then the two commands it would give the interpreter;
// nothing is written. Ends with the status a run would end with at the first check that
// fails (1 for an archive program not found), 0 when all pass.
[[noreturn]] void check_archive_run();
