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

// What the interpreter's exit status tells of a failed archive command, as POSIX shells and
// kestrel-command end it (whose own line before this one names the program and PATH).
Text archive_failure_reason(int status)
{
    if (status == 127)
        return " (a program it names was not found)";
    if (status == 126)
        return " (a program it names could not be run)";
    return Text();
}

// What the end of a run without a run-time error tells on standard error: nothing for a
// good run.
Text run_failure()
{
    if (run.archive_status != 0)
        return "archive program \"" + run.archive_program + "\" failed with exit status " +
               std::to_string(run.archive_status) + archive_failure_reason(run.archive_status) + ", " +
               run.log_path + " was not deleted";
    if (run.archive_missing)
        return "archive program \"" + run.archive_program + "\" wrote no archive " + run.archive_name + " or " +
               run.archive_name + ".* in " + current_folder() + ", " + run.log_path + " was not deleted";
    if (run.log_replaced)
        return run.log_path + " was replaced by another file during the run and was not deleted; "
               "the record and the lines written to the old log were appended to the new one" +
               (run.replaced_log_kept.empty() ? Text() : ", and the old log is kept as " + run.replaced_log_kept);
    if (run.archive_program.empty()) {
        return "no archive program on the first line of KESTREL.CFG in " + current_folder() + ", nothing archived";
    }
    return Text();
}

// The first word of a command line as kestrel-command splits it: blanks, tabs, CRs and LFs
// between words, double quotes grouping, "<" and ">" standing on their own.
Text first_word(const Text& line)
{
    Text word;
    bool quoted = false;
    std::size_t i = line.find_first_not_of(" \t\r\n");
    for (; i != Text::npos && i < line.size(); ++i) {
        char c = line[i];
        if (c == '"')
            quoted = !quoted;
        else if (!quoted && (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '<' || c == '>'))
            break;
        else
            word += c;
    }
    return word;
}

// Where the interpreter finds the archive program, as a POSIX host finds a program: a name
// with a "/" as it stands, else in each folder of PATH ("" the current folder, no PATH
// /bin:/usr/bin). Empty when not found; the interpreter's own commands need no program.
// (Whether the file may be run shows only when it is started.)
Text find_archive_program(const Text& name, Text& search)
{
    Text lower = lower_case(name);
    if (lower == "del" || lower == "erase" || lower == "exit" || lower == "rem")
        return "an internal command of the command interpreter";
    if (name.empty())
        return Text();
    if (name.find('/') != Text::npos)
        return host_entry_kind(name) == EntryKind::file ? name : Text();
    if (!host_environment_value("PATH", search))
        search = "/bin:/usr/bin";
    for (std::size_t start = 0;;) {
        std::size_t end = search.find(':', start);
        Text folder = search.substr(start, end == Text::npos ? Text::npos : end - start);
        Text candidate = folder.empty() ? name : folder + "/" + name;
        if (host_entry_kind(candidate) == EntryKind::file)
            return candidate;
        if (end == Text::npos)
            return Text();
        start = end + 1;
    }
}

// The log's name, folder, kind and access, as its opening for the first record meets them.
// A log that the run would create is only resolved: its creation is the run's first write.
void check_log_opening()
{
    if (!run.log_path.empty()) {
        NameStep step;
        const ResolvedName& log = resolve_name(run.log_path);
        if (log.error == 0 && (log.kind_known ? log.kind : host_entry_kind(log.path)) == EntryKind::missing) {
            write_line(join_texts({"New activity log         > ", log.path}));
            return;
        }
    }
    open_channel(run.log_path, 1, ChannelMode::appending);
    close_channels({1});
}

// The two commands, as long as the interpreter takes them, and what is to run them.
void check_commands(const Text& log_name)
{
    Text archive_command = join_texts({run.archive_program, " ", run.archive_name, " ", log_name});
    check_command_length(archive_command);
    write_line(join_texts({"Command interpreter      > ", check_interpreter()}));
    // Only where programs are found as on POSIX: cmd.exe and COMMAND.COM have their own
    // commands and extensions.
    if (host_separator() == '/') {
        Text program = first_word(run.archive_program), search;
        Text found = find_archive_program(program, search);
        if (found.empty()) {
            write_line(join_texts({"Archive program missing  > ", program}));
            Text where = program.find('/') != Text::npos ? Text("no such program") : "not found in PATH " + search;
            end_program(1, "archive program \"" + run.archive_program + "\" would fail: " + program + " " + where +
                               ", nothing was written");
        }
        write_line(join_texts({"Archive program found    > ", found}));
    }
    write_line(join_texts({"Archive command          > ", archive_command}));
    if (run.keep_flag == 1)
        return;
    Text deletion_command = join_texts({"del ", log_name});
    check_command_length(deletion_command);
    write_line(join_texts({"Deletion command         > ", deletion_command}));
}

}  // namespace

void check_archive_run()
{
    // 1. The command tail after --dry-run, and the keep option, as a run takes them.
    run.log_path = dry_run_tail(read_command_tail());
    split_keep_option();
    write_line(join_texts({source_label, run.log_path}));
    // 2. The date, kestrel.cfg and its first line, the archive name: the sequence's own steps.
    if (!prepare_archiving())
        end_program(0, run_failure());
    // 3. The checks before the first record: today's archive, root's refusals, the locks,
    // the commands' name for the log.
    Text log_name = guard_log(true);
    // 4. The log as the first record would open it.
    check_log_opening();
    // 5. The commands and what runs them.
    check_commands(log_name);
    // 6. All passed.
    write_line("Dry run: every check passed, nothing was written.");
    end_program(0);
}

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
