/*
 * Runs one archive job from command tail to exit status. run_archive puts the tail in
 * run.log_path, and archive_log works on the shared run values and leaves its outcome there. The
 * closing step turns that outcome into status 0 or 1 and, through run_failure, into a message.
 */
#include "run.h"

#include <string>

#include "command.h"
#include "command_tail.h"
#include "console.h"
#include "errors.h"
#include "files.h"
#include "host.h"
#include "names.h"
#include "program.h"
#include "sequence.h"

RunState run;

// The size must match the strings: a missing one would leave a null pointer for run_archive's loop
// to pass to write_line.
const char* const banner_lines[13] = {
    "",
    "KESTREL - Kestrel, the activity log archiver. (C) 1994 by Ada Quill.",
    "",
    "From The Rookery BBS, Fernhollow, (555) 010-4477. Kestrel is freeware.",
    "",
    "If Kestrel is useful to you, please send the author a donation at:",
    "",
    "Ada Quill",
    "1 Example Lane",
    "Fernhollow, ZZ 00000",
    "",
    "Donations encourage the author to write more free programs.",
    "",
};

namespace {

// What 127 and 126 tell of a failed archive command, as POSIX shells and kestrel-command use them.
Text archive_failure_reason(int status)
{
    if (status == 127)
        return " (a program it names was not found)";
    if (status == 126)
        return " (a program it names could not be run)";
    return Text();
}

}  // namespace

// The first matching cause wins, and a failed command comes first.
Text run_failure()
{
    if (run.archive_status != 0)
        return "archive program \"" + run.archive_program + "\" failed with exit status " +
               std::to_string(run.archive_status) + archive_failure_reason(run.archive_status) + ", " +
               run.log_path + " was not deleted";
    if (run.archive_missing)
        return "archive program \"" + run.archive_program + "\" wrote no archive " + run.archive_name + " or " +
               run.archive_name + ".* in " + current_folder() + ", " + run.log_path + " was not deleted";
    // The clause about the old log appears only when replaced_log_kept holds a path.
    if (run.log_replaced)
        return run.log_path + " was replaced by another file during the run and was not deleted; "
               "the record and the lines written to the old log were appended to the new one" +
               (run.replaced_log_kept.empty() ? Text() : ", and the old log is kept as " + run.replaced_log_kept);
    // archive_log stopped before any record or command, so this message goes with exit status 0,
    // not 1.
    if (run.archive_program.empty()) {
        return "no archive program on the first line of KESTREL.CFG in " + current_folder() + ", nothing archived";
    }
    return Text();
}

// split_keep_option prints a line, so it must follow clear_screen, and it shortens run.log_path,
// so it must precede the source label.
void run_archive()
{
    // 1. The command tail becomes the log path.
    run.log_path = read_command_tail();
    // 2. Clear the screen.
    clear_screen();
    // 3. The banner.
    for (const char* line : banner_lines)
        write_line(line);
    // 4. The keep option.
    split_keep_option();
    // 5. The log path.
    write_line(join_texts({source_label, run.log_path}));
    // 6. The archiving sequence.
    archive_log();
    // 7. The normal end.
    end_program(run.archive_status != 0 || run.archive_missing || run.log_replaced ? 1 : 0, run_failure());
}
