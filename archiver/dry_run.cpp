// The dry run: every check that a run makes before its first write, by the run's own
// steps, and the two commands it would give the interpreter; nothing is written.
#include "dry_run.h"

#include <string>

#include "command.h"
#include "command_tail.h"
#include "console.h"
#include "files.h"
#include "host.h"
#include "names.h"
#include "program.h"
#include "program_search.h"
#include "run.h"
#include "sequence.h"

namespace {

constexpr char dry_run_word[] = "--DRY-RUN";
constexpr std::size_t dry_run_length = sizeof dry_run_word - 1;

}  // namespace

bool asks_for_dry_run(const Text& raw)
{
    Text tail = command_tail_of(raw);
    return tail.compare(0, dry_run_length, dry_run_word) == 0 &&
           (tail.size() == dry_run_length || tail[dry_run_length] == ' ');
}

namespace {

// The command tail of a dry run: what follows --DRY-RUN, its leading blanks skipped.
Text dry_run_tail(const Text& tail)
{
    return command_tail_of(tail.substr(tail.size() < dry_run_length ? tail.size() : dry_run_length));
}

// The first word of a command line as kestrel-command splits it (split_command_line).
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

// Where kestrel-command would find the archive program: its own commands need none.
HostCondition find_archive_program(const Text& name, Text& found)
{
    Text lower = lower_case(name);
    if (lower == "del" || lower == "erase" || lower == "exit" || lower == "rem") {
        found = "an internal command of the command interpreter";
        return HostCondition::none;
    }
    return host_find_program(name, found);
}

// The log as the first record opens it; one that the run would create is only resolved.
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
        Text program = first_word(run.archive_program), found;
        if (HostCondition condition = find_archive_program(program, found); condition != HostCondition::none) {
            write_line(join_texts({"Archive program missing  > ", program}));
            end_program(1, "archive program \"" + run.archive_program + "\" would fail: " + program + " " +
                               program_not_run_reason(program, condition) + ", nothing was written");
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

