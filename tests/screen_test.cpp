// The report on a real terminal under tmux: the screen's rows, the key wait, the terminal put
// back after every end, and the run below an archive program's output.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

// A shell line that runs the built kestrel with the arguments.
std::string kestrel_line(const std::string& arguments)
{
    return shell_quoted(kestrel_binary()) + " " + arguments;
}

const std::vector<std::string> missing_configuration_rows = {
    "Source file name         > LOG.TXT",
    "Today's date is          > {date}",
    "",
    "File not found in module KESTREL  at address {address}",
};

const char date_row_pattern[] = "Today's date is          > {date}";

// An archive program: a shell script, to be named on kestrel.cfg's first line.
std::string write_archive_script(const ScratchFolder& folder, const std::string& body)
{
    std::string path = folder.file("pack.sh");
    write_executable(path, "#!/bin/sh\n" + body);
    return path;
}

using ScreenTest = TerminalFixture;

TEST_F(ScreenTest, MissingConfigurationReportWaitsForAKey)
{
    TmuxTerminal terminal(folder.path, kestrel_line("log.txt"));
    ASSERT_TRUE(terminal.started());
    ASSERT_TRUE(eventually([&] { return terminal.shows(19, "Hit any key to return to system"); }))
        << terminal.screen();

    std::vector<std::string> expected = banner_rows(missing_configuration_rows);
    expected.insert(expected.end(), {"", "Hit any key to return to system"});
    EXPECT_TRUE(matches(terminal.screen(), screen_of(expected)));
    // Light grey on black.
    EXPECT_EQ(terminal.tmux({"capture-pane", "-p", "-e", "-S", "1", "-E", "1"}),
              "\x1b[37m\x1b[40mKESTREL - Kestrel, the activity log archiver. (C) 1994 by Ada Quill.\n");
    EXPECT_TRUE(terminal.taken());
    EXPECT_FALSE(terminal.ended());

    ASSERT_TRUE(terminal.press_key_until_end("x"));
    EXPECT_EQ(terminal.exit_status(), 53);
    EXPECT_TRUE(matches(terminal.screen(), screen_of(expected)));
    EXPECT_TRUE(terminal.put_back(19, 0));
}

TEST_F(ScreenTest, TypeAheadDoesNotEndTheKeyWait)
{
    HeldConfiguration configuration(folder);
    ASSERT_TRUE(configuration.ready());
    TmuxTerminal terminal(folder.path, kestrel_line("log.txt"));
    ASSERT_TRUE(terminal.started());
    ASSERT_TRUE(terminal.comes_to_show(15, date_row_pattern));
    // Typed while the run waits at kestrel.cfg; the run reads no key until the key wait.
    terminal.keys({"abc"});
    terminal.settle();
    configuration.type("");
    ASSERT_TRUE(eventually([&] { return terminal.shows(19, "Hit any key to return to system"); }))
        << terminal.screen();
    // Nothing of the typing shows: the run's terminal modes do not echo.
    std::vector<std::string> expected = banner_rows(
        {"Source file name         > LOG.TXT", "Today's date is          > {date}", "",
         "Input past end of file in module KESTREL  at address {address}", "", "Hit any key to return to system"});
    EXPECT_TRUE(matches(terminal.screen(), screen_of(expected)));
    EXPECT_FALSE(eventually([&] { return terminal.ended(); }, 500)) << "the type-ahead ended the key wait";

    // Ctrl-C is a key there.
    ASSERT_TRUE(terminal.press_key_until_end("C-c"));
    EXPECT_EQ(terminal.exit_status(), 62);
    EXPECT_TRUE(terminal.put_back(19, 0));
}

TEST_F(ScreenTest, NoKeyWaitWithInputFromNullDevice)
{
    TmuxTerminal terminal(folder.path, kestrel_line("log.txt < /dev/null"));
    ASSERT_TRUE(terminal.started());
    EXPECT_EQ(terminal.exit_status(), 53);
    EXPECT_TRUE(matches(terminal.screen(), screen_of(banner_rows(missing_configuration_rows))));
    EXPECT_TRUE(terminal.put_back(17, 0));
}

struct CommandOutputCase {
    int lines;                      // printed by the archive program
    const char* unended;            // then printed without a line end
    std::vector<std::string> rows;  // the screen's last rows; SCRIPT stands for the script's path
    int cursor_y;                   // the row after the last line, counted from 0
};

TEST_F(ScreenTest, RunContinuesBelowTheArchiveProgramsOutput)
{
    const CommandOutputCase cases[] = {
        {3, "",
         {"Donations encourage the author to write more free programs.", "",
          "Source file name         > LOG.TXT", "Today's date is          > {date}",
          "Archive program used     > SCRIPT", "Activity log archived to > {name}",
          "packing LOG.TXT as {name}, line 1", "packing LOG.TXT as {name}, line 2",
          "packing LOG.TXT as {name}, line 3", "Deleting                 > LOG.TXT", "", "", "", ""},
         21},
        // The output scrolls the whole screen; the run's lines still follow it, and the
        // last row is blank at the end.
        {40, "",
         {"packing LOG.TXT as {name}, line 38", "packing LOG.TXT as {name}, line 39",
          "packing LOG.TXT as {name}, line 40", "Deleting                 > LOG.TXT", "", ""},
         23},
        // A row left unended (a prompt, a progress line): within the window the run's
        // line goes on in it where it fits; left on the last row, it is followed by a new
        // row, and the run's line begins at column 1.
        {3, "working",
         {"packing LOG.TXT as {name}, line 3", "workingDeleting                 > LOG.TXT", "", "", "", ""}, 21},
        {40, "working",
         {"packing LOG.TXT as {name}, line 40", "working", "Deleting                 > LOG.TXT", "", ""}, 23},
    };
    for (const CommandOutputCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.lines) + " lines, then \"" + c.unended + "\"");
        ScratchFolder run_folder;
        std::string script = write_archive_script(
            run_folder, "i=1\nwhile [ $i -le " + std::to_string(c.lines) +
                            " ]; do echo \"packing $2 as $1, line $i\"; i=$((i + 1)); done\nprintf '" +
                            c.unended + "'\n");
        write_file(run_folder.file("kestrel.cfg"), script + "\r\n");
        write_file(run_folder.file("LOG.TXT"), "board activity\r\n");
        TmuxTerminal terminal(run_folder.path, kestrel_line("log.txt"));
        ASSERT_TRUE(terminal.started());
        ASSERT_EQ(terminal.exit_status(), 0) << terminal.screen();

        std::string expected = "{any}";
        for (const std::string& row : c.rows)
            expected += (row == "Archive program used     > SCRIPT" ? "Archive program used     > " + script : row) + "\n";
        EXPECT_TRUE(matches(terminal.screen(), expected));
        EXPECT_TRUE(terminal.put_back(c.cursor_y, 0));
    }
}

struct SignalCase {
    int signal;
    bool during_command;  // else while the run holds the screen
};

TEST_F(ScreenTest, TerminatingSignalPutsTheTerminalBack)
{
    const SignalCase cases[] = {{SIGTERM, false}, {SIGHUP, false}, {SIGTERM, true}, {SIGHUP, true}};
    for (const SignalCase& c : cases) {
        ScratchFolder run_folder;
        std::string script = write_archive_script(run_folder, "echo archiving\nexec sleep 20\n");
        std::unique_ptr<HeldConfiguration> configuration;
        if (c.during_command) {
            write_file(run_folder.file("kestrel.cfg"), script + "\r\n");
        } else {
            configuration = std::make_unique<HeldConfiguration>(run_folder);
            ASSERT_TRUE(configuration->ready());
        }
        write_file(run_folder.file("LOG.TXT"), "board activity\r\n");

        TmuxTerminal terminal(run_folder.path, kestrel_line("log.txt"));
        ASSERT_TRUE(terminal.started());
        if (c.during_command) {
            ASSERT_TRUE(eventually([&] { return terminal.shows(18, "archiving"); }));
        } else {
            ASSERT_TRUE(terminal.comes_to_show(15, date_row_pattern));
            EXPECT_TRUE(terminal.taken());
        }
        pid_t kestrel = terminal.child_pid("kestrel");
        ASSERT_GT(kestrel, 0);
        ASSERT_EQ(kill(kestrel, c.signal), 0);
        EXPECT_EQ(terminal.exit_status(), 128 + c.signal) << strsignal(c.signal);
        EXPECT_TRUE(terminal.put_back(c.during_command ? 18 : 15, 0));
    }
}

TEST_F(ScreenTest, InterruptAndQuitKeysDoNotStopTheRun)
{
    HeldConfiguration configuration(folder);
    ASSERT_TRUE(configuration.ready());
    std::string script = write_archive_script(folder, "echo archiving\nexec sleep 20\n");
    write_file(folder.file("LOG.TXT"), "board activity\r\n");
    TmuxTerminal terminal(folder.path, kestrel_line("log.txt"));
    ASSERT_TRUE(terminal.started());
    ASSERT_TRUE(terminal.comes_to_show(15, date_row_pattern));
    terminal.keys({"C-c"});
    terminal.keys({"C-\\"});
    terminal.settle();
    configuration.type(script + "\r\n");

    // The archive program gets the dispositions found at start: Ctrl-C ends it, and
    // the run goes on to report that.
    ASSERT_TRUE(eventually([&] { return terminal.shows(18, "archiving"); })) << terminal.screen();
    terminal.keys({"C-c"});
    EXPECT_EQ(terminal.exit_status(), 1);
    EXPECT_TRUE(terminal.shows_anywhere("Archive program failed (exit status 130), activity log not deleted."))
        << terminal.screen();
    std::string log = read_file(folder.file("LOG.TXT"));
    EXPECT_EQ(log.substr(0, 16), "board activity\r\n");
    EXPECT_NE(log.find("LOG.TXT was DELETED.\r\n"), std::string::npos) << log;
}

TEST_F(ScreenTest, ClosedOutputPipeDoesNotStopTheRun)
{
    std::string script = write_archive_script(folder, "cp \"$2\" \"$1\"\n");
    write_file(folder.file("kestrel.cfg"), script + "\r\n");
    write_file(folder.file("LOG.TXT"), "board activity\r\n");
    // The reading end is closed before kestrel starts.
    TmuxTerminal terminal(folder.path, "{ while [ ! -e closed ]; do sleep 0.01; done; " + kestrel_line("log.txt") +
                                  "; echo $? > kestrel-status; } | { exec 0<&-; touch closed; }; echo next");
    ASSERT_TRUE(terminal.started());
    ASSERT_EQ(terminal.exit_status(), 0);
    EXPECT_EQ(read_file(folder.file("kestrel-status")), "0\n");

    std::string log = read_file(folder.file("LOG.TXT"));
    EXPECT_TRUE(matches(log, record_pattern("LOG.TXT", script, true)));
    // Only cleared: nothing of the report is shown on the terminal, and what comes after
    // the run is written with the terminal's own attributes again.
    EXPECT_EQ(terminal.screen(), screen_of({"next"}));
    EXPECT_EQ(terminal.tmux({"capture-pane", "-p", "-e", "-E", "0"}), "next\n");
}

struct SmallTerminalCase {
    int columns, rows;
    bool key_wait;                  // kestrel.cfg missing, else a good run
    std::vector<std::string> rows_shown;
};

TEST_F(ScreenTest, OneAndTwoRowTerminalsScrollTheirWindow)
{
    const SmallTerminalCase cases[] = {
        // The window is row 1: each line end blanks it, so a shorter line never stands
        // over the rest of a longer one.
        {60, 2, true, {"Hit any key to return to system", ""}},
        {60, 2, false, {"", ""}},
        // One row is a window of one row; its last line end leaves it blank.
        {1, 1, false, {""}},
    };
    for (const SmallTerminalCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.columns) + "x" + std::to_string(c.rows));
        ScratchFolder run_folder;
        write_file(run_folder.file("LOG.TXT"), "board activity\r\n");
        if (!c.key_wait)
            write_file(run_folder.file("kestrel.cfg"), "true\r\n");
        TerminalOptions options;
        options.columns = c.columns;
        options.rows = c.rows;
        TmuxTerminal terminal(run_folder.path, kestrel_line("log.txt"), options);
        ASSERT_TRUE(terminal.started());
        if (c.key_wait) {
            ASSERT_TRUE(eventually([&] { return terminal.rows() == c.rows_shown; })) << terminal.screen();
            // Taken, without a scrolling region: a terminal takes none of one row.
            EXPECT_EQ(terminal.value("cursor_flag") + terminal.value("wrap_flag"), "00");
            ASSERT_TRUE(terminal.press_key_until_end("x"));
            EXPECT_EQ(terminal.exit_status(), 53);
        } else {
            ASSERT_EQ(terminal.exit_status(), 0);
            EXPECT_EQ(terminal.rows(), c.rows_shown);
            EXPECT_TRUE(terminal.put_back(0, 0));
            EXPECT_TRUE(matches(read_file(run_folder.file("LOG.TXT")), record_pattern("LOG.TXT", "true", true)));
        }
        EXPECT_TRUE(terminal.modes_as_found());
    }
}

TEST_F(ScreenTest, TerminalsLargerThan255AreUsedWhole)
{
    // 270 lines from the archive program take the cursor to row 289, below row 255.
    std::string script = write_archive_script(folder, "i=1\nwhile [ $i -le 270 ]; do echo \"line $i\"; i=$((i + 1)); done\n");
    write_file(folder.file("kestrel.cfg"), script + "\r\n");
    write_file(folder.file("LOG.TXT"), "board activity\r\n");
    TerminalOptions options;
    options.columns = 300;
    options.rows = 300;
    {
        TmuxTerminal terminal(folder.path, kestrel_line("LOG.TXT"), options);
        ASSERT_TRUE(terminal.started());
        ASSERT_EQ(terminal.exit_status(), 0) << terminal.screen();
        std::vector<std::string> rows = terminal.rows();
        EXPECT_EQ(rows[286], "line 270");
        EXPECT_EQ(rows[287], "Deleting                 > LOG.TXT");
        EXPECT_TRUE(terminal.put_back(288, 0));
    }
    // A log path of 287 characters: its row wraps at column 300, not 255. (Its commands
    // would be over 124 characters: the run ends there with 5.)
    std::string path;
    for (int i = 0; i < 140; ++i)
        path += "./";
    path += "LOG.TXT";
    ScratchFolder wide;
    write_file(wide.file("kestrel.cfg"), "true\r\n");
    write_file(wide.file("LOG.TXT"), "board activity\r\n");
    TmuxTerminal terminal(wide.path, kestrel_line(path), options);
    ASSERT_TRUE(terminal.started());
    EXPECT_TRUE(terminal.comes_to_show(20, "Illegal function call in module KESTREL  at address {any}")) << terminal.screen();
    std::vector<std::string> rows = terminal.rows();
    std::string source = "Source file name         > " + path;
    EXPECT_EQ(rows[13], source.substr(0, 300));
    EXPECT_EQ(rows[14], source.substr(300));
}

}  // namespace
