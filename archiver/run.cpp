#include "run.h"

#include "command_tail.h"
#include "console.h"
#include "errors.h"
#include "program.h"
#include "sequence.h"

RunState run;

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
    end_program(run.archive_failed ? 1 : 0);
}
