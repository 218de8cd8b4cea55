#include "sequence.h"

#include <algorithm>
#include <string>

#include "archive_files.h"
#include "clock.h"
#include "command.h"
#include "command_names.h"
#include "configuration.h"
#include "console.h"
#include "files.h"
#include "guards.h"
#include "held_log.h"
#include "host.h"
#include "names.h"
#include "record.h"
#include "run.h"

Text make_archive_name(const Text& date_text)
{
    return date_text.substr(0, 2) + date_text.substr(3, 2) + date_text.substr(8, 2);
}

namespace {

// Step 8: the record into the log before the archive program sees it; gives the commands' name.
Text record_before_archiving(bool renewing)
{
    // 1. The log is not today's archive, one run at a time works on it, and the commands'
    // name for it holds nothing that a command line would act on.
    Text log_name = guard_log(false);
    // 2. Lines that a killed run left under the old log's recovery name go back into the log
    // first, so that this run archives them.
    recover_killed_run(run.log_path);
    // 3. The record. It need not reach the disk now: until the deletion the old log is whole
    // there, and the record is no line of the board's.
    set_appending_durable(false);
    write_archive_record();
    set_appending_durable(true);
    // 4. From here on the log to be renewed is held open.
    if (renewing)
        hold_file(run.log_path);
    return log_name;
}

// Whether an archive file is new since the command began, or changed in size or time.
bool archive_written(const std::vector<ArchiveFile>& before, const std::vector<ArchiveFile>& after)
{
    for (const ArchiveFile& file : after)
        if (std::none_of(before.begin(), before.end(), [&](const ArchiveFile& old) {
                return old.path == file.path && old.size == file.size && old.modified == file.modified;
            }))
            return true;
    return false;
}

// Step 9: the archive command on the file that got the record; false once its failure is told.
bool archive_with_program(const Text& log_name, bool renewing)
{
    // 1. Where the interpreter cannot tell the archive program's status (MS-DOS), today's
    // archive files before it, so that a log is deleted only once an archive was written.
    bool checking = renewing && !host_reports_command_status();
    std::vector<ArchiveFile> before = checking ? find_archive_files(run.archive_name) : std::vector<ArchiveFile>();
    // 2. The command.
    // (Where the commands carry the name as written, the command is its own as written:
    // a long first line of kestrel.cfg is held once less.)
    Text command = join_texts({run.archive_program, " ", run.archive_name, " ", log_name});
    int status = log_name == run.log_path
                     ? run_command(command)
                     : run_command(command, join_texts({run.archive_program, " ", run.archive_name, " ", run.log_path}));
    if (status == 0 && checking && !archive_written(before, find_archive_files(run.archive_name))) {
        write_line("No archive " + run.archive_name + " or " + run.archive_name + ".* was written, activity log not deleted.");
        run.archive_missing = true;
        return false;
    }
    if (status == 0)
        return true;
    // 3. Deleting a log that was not archived would lose it.
    write_line("Archive program failed (exit status " + std::to_string(status) + "), activity log not deleted.");
    run.archive_status = status;
    return false;
}

// Step 10: the log deleted and begun again, with what the board wrote meanwhile.
void renew_log(const Text& log_name)
{
    // 1. The archive is on the disk before the log can go.
    make_archive_durable(run.archive_name, run.log_path);
    run.log_replaced = held_file_replaced();
    if (run.log_replaced) {
        // A log that another file replaced may never have been archived: it stays, and gets
        // the record and the lines written to the old one.
        run.replaced_log_kept = keep_replaced_log();
        write_line("Activity log replaced during the run, activity log not deleted.");
    } else {
        // 2. Whatever the new log needs is taken while the old one is whole.
        prepare_renewal();
        // 3. and 4. The deletion and its report.
        run_command(join_texts({"del ", log_name}), join_texts({"del ", run.log_path}));
        write_line(join_texts({deleting_label, run.log_path}));
    }
    // 5. The record again, then what the board appended to the old log since the first;
    // where the old log keeps its name until it is closed, that is read from it first.
    release_held_file();
    write_archive_record();
    carry_over_held_file();
}

}  // namespace

Text guard_log(bool asking_only)
{
    refuse_archive_as_log(run.log_path, run.archive_name);
    // One resolution of the log for the lock and for the commands' name.
    NameStep step;
    lock_run_folders(run.log_path, asking_only);
    return command_name(run.log_path);
}

bool prepare_archiving()
{
    // A run never changes its current directory: it is read once, for every name.
    remember_working_folder();
    // 1. The date, read once for the archive name.
    run.date_text = read_date_text();
    // 2. Shown as read anew at this moment.
    write_line(join_texts({date_label, read_date_text()}));
    // 3. The archive program.
    read_archive_program();
    // 4. Nothing to do without one.
    if (run.archive_program.empty()) {
        write_line("No archive program specified in KESTREL.CFG, program ended without functioning.");
        return false;
    }
    // 5. Show it.
    write_line(join_texts({program_label, run.archive_program}));
    // 6. and 7. The archive name.
    run.archive_name = make_archive_name(run.date_text);
    write_line(join_texts({archived_label, run.archive_name}));
    return true;
}

void archive_log()
{
    // 1. to 7. The date, the archive program and the archive name.
    if (!prepare_archiving())
        return;
    // 8. The record, before the archive program sees the log.
    bool renewing = run.keep_flag != 1;
    Text log_name = record_before_archiving(renewing);
    // 9. The archive command.
    if (!archive_with_program(log_name, renewing)) {
        // The kept log ends with the truth: the record again, saying it was not deleted.
        if (renewing)
            write_archive_record();
        return;
    }
    // 10. Without the keep option: delete the log, and begin the new one with the record.
    if (renewing)
        renew_log(log_name);
}
