#include "sequence.h"

#include <string>

#include "clock.h"
#include "command.h"
#include "configuration.h"
#include "console.h"
#include "record.h"
#include "run.h"

Text make_archive_name(const Text& date_text)
{
    return date_text.substr(0, 2) + date_text.substr(3, 2) + date_text.substr(8, 2);
}

void archive_log()
{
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
    // 8. The record goes into the log before the archive program sees it.
    write_archive_record();
    // 9. The archive command.
    int status = run_command(join_texts({run.archive_program, " ", run.archive_name, " ", run.log_path}));
    if (status != 0) {
        // Deleting a log that was not archived would lose it.
        write_line("Archive program failed (exit status " + std::to_string(status) +
                   "), activity log not deleted.");
        run.archive_failed = true;
        run.archive_status = status;
        return;
    }
    // 10. Without the keep option: delete the log, and begin the new one with the record.
    if (run.keep_flag != 1) {
        run_command(join_texts({"del ", run.log_path}));
        write_line(join_texts({deleting_label, run.log_path}));
        write_archive_record();
    }
}
