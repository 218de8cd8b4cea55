#include "sequence.h"

#include <algorithm>
#include <string>

#include "archive_files.h"
#include "clock.h"
#include "command.h"
#include "configuration.h"
#include "console.h"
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

// Step 8: the record goes into the log before the archive program sees it.
void record_before_archiving(bool renewing)
{
    // 1. The log is not today's archive, and one run at a time works on it.
    refuse_archive_as_log(run.log_path, run.archive_name);
    lock_log_folder(run.log_path);
    // 2. The record.
    write_archive_record();
    // 3. From here on the log to be renewed is held open.
    if (renewing)
        hold_file(run.log_path);
}

// Whether an archive file is new among those found before the command, or changed in
// size or time since.
bool archive_written(const std::vector<ArchiveFile>& before, const std::vector<ArchiveFile>& after)
{
    for (const ArchiveFile& file : after)
        if (std::none_of(before.begin(), before.end(), [&](const ArchiveFile& old) {
                return old.path == file.path && old.size == file.size && old.modified == file.modified;
            }))
            return true;
    return false;
}

// Step 9: the archive command, naming the file the record went into; false once its
// failure is reported.
bool archive_with_program(const Text& log_name, bool renewing)
{
    // 1. Where the interpreter cannot tell the archive program's status (MS-DOS), today's
    // archive files before it, so that a log is deleted only once an archive was written.
    bool checking = renewing && !host_reports_command_status();
    std::vector<ArchiveFile> before = checking ? find_archive_files(run.archive_name) : std::vector<ArchiveFile>();
    // 2. The command.
    int status = run_command(join_texts({run.archive_program, " ", run.archive_name, " ", log_name}));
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
    flush_file_systems(run.log_path);
    // 2. and 3. The deletion and its report.
    run_command(join_texts({"del ", log_name}));
    write_line(join_texts({deleting_label, run.log_path}));
    // 4. The record again, then what the board appended to the old log since the first;
    // where the old log keeps its name until it is closed, that is read from it first.
    release_held_file();
    write_archive_record();
    carry_over_held_file();
}

}  // namespace

void archive_log()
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
        return;
    }
    // 5. Show it.
    write_line(join_texts({program_label, run.archive_program}));
    // 6. and 7. The archive name.
    run.archive_name = make_archive_name(run.date_text);
    write_line(join_texts({archived_label, run.archive_name}));
    // 8. The record, before the archive program sees the log.
    bool renewing = run.keep_flag != 1;
    record_before_archiving(renewing);
    // 9. The archive command.
    Text log_name = command_name(run.log_path);
    if (!archive_with_program(log_name, renewing))
        return;
    // 10. Without the keep option: delete the log, and begin the new one with the record.
    if (renewing)
        renew_log(log_name);
}
