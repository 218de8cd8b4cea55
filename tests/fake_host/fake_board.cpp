/*
 * Builds a board's folder on the one global fake host and runs Kestrel over it inside the test
 * process. The set-up must come first, because it discards the previous host, then fixes the root
 * and separator from which paths are built. Between set-up and run a test may still change the
 * host's answers, readings or files, and the run's exit arrives as a thrown FakeExit whose status
 * is handed back.
 */
#include "fake_board.h"

#include "errors.h"
#include "guards.h"
#include "held_log.h"
#include "program.h"
#include "run.h"

void set_up_board(BoardHost host, const std::string& log_bytes)
{
    reset_fake_host();
    FakeHost& fake = fake_host();
    if (host != BoardHost::posix) {
        fake.separator = '\\';
        fake.root = "C:\\";
        fake.file_system_matches_case = true;
        fake.line_feed_ends_line = false;
    }
    if (host == BoardHost::windows) {
        fake.deleted_name_waits_for_close = true;
        fake.has_links = false;
        fake.refused_in_command = "&^%!/";
        // Undoes the false set above for both hosts with backslashes, so of the three only MS-DOS
        // keeps it.
        fake.line_feed_ends_line = true;
    }
    if (host == BoardHost::dos) {
        fake.keeps_deleted_files_open = false;
        fake.has_links = false;
        fake.reports_command_status = false;
        fake.longest_command = 123;
        fake.names_resolve_alike = true;
        fake.longest_component = 12;
        fake.longest_path = 129;
    }
    fake.add_folder(fake.root);
    fake.current_directory = fake.root + "BBS";
    fake.add_folder(fake.current_directory);
    fake.add_file(board_path("KESTREL.CFG"), "PACK -A\r\n");
    fake.add_file(board_path("ACTIVITY.LOG"), log_bytes);
    fake.environment["COMSPEC"] = fake.root + "COMMAND.COM";
    fake.program = fake_interpreter;
}

Text board_path(const std::string& name)
{
    return fake_host().root + "BBS" + fake_host().separator + name;
}

int run_kestrel_in_memory(const Text& tail)
{
    fake_host().command_tail = tail;
    // One test may run Kestrel several times in this process, so the global run state must start
    // fresh each time.
    run = RunState{};
    char name[] = "kestrel";
    char* argv[] = {name, nullptr};
    try {
        run_program(1, argv, run_archive);
    } catch (const FakeExit& exit) {
        return exit.status;
    }
}

void FakeBoardTest::TearDown()
{
    try {
        if (held_file().renewing)
            carry_over_held_file();
    } catch (const RunTimeError&) {
    }
}
