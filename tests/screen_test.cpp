// The report on a real terminal under tmux: the screen's rows, the key wait, the terminal put
// back after every end, and the run below an archive program's output.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

constexpr int screen_rows = 25;

std::string kestrel_line(const std::string& arguments)
{
    return shell_quoted(kestrel_binary()) + " " + arguments;
}

void expect_terminal_put_back(const TmuxTerminal& terminal, const std::string& cursor_row)
{
    EXPECT_EQ(terminal.value("cursor_flag"), "1");
    EXPECT_EQ(terminal.value("scroll_region_upper"), "0");
    EXPECT_EQ(terminal.value("scroll_region_lower"), std::to_string(screen_rows - 1));
    EXPECT_EQ(terminal.value("wrap_flag"), "1");
    EXPECT_EQ(terminal.value("cursor_y"), cursor_row);
    EXPECT_EQ(terminal.value("cursor_x"), "0");
}

// The screen's rows from row 1: the banner, then the rows given.
std::vector<std::string> after_the_banner(const std::vector<std::string>& rows)
{
    std::vector<std::string> all = banner_rows();
    all.insert(all.end(), rows.begin(), rows.end());
    return all;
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

// kestrel.cfg as a named pipe: the run waits at opening it, with the screen held, until
// the test writes the configuration.
// kestrel.cfg as a terminal that the test types into: a run reading it waits for the
// line. (A FIFO, which once served here, is refused.) Canonical mode, no echo and no CR
// translation, so the bytes arrive as written; a Ctrl-D on an empty line is the end.
std::map<std::string, int> configuration_terminals;

bool make_configuration_pipe(const ScratchFolder& folder)
{
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
        return false;
    std::string slave = ptsname(master);
    int slave_end = open(slave.c_str(), O_RDWR | O_NOCTTY);
    termios modes {};
    if (slave_end < 0 || tcgetattr(slave_end, &modes) != 0)
        return false;
    modes.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHONL));
    modes.c_iflag &= static_cast<tcflag_t>(~(ICRNL | INLCR | IGNCR));
    tcsetattr(slave_end, TCSANOW, &modes);
    fchmod(slave_end, 0600);  // root reads only what no one else may change
    close(slave_end);
    configuration_terminals[folder.path] = master;
    return symlink(slave.c_str(), folder.file("kestrel.cfg").c_str()) == 0;
}

void write_configuration_pipe(const ScratchFolder& folder, const std::string& bytes)
{
    int master = configuration_terminals[folder.path];
    std::string typed = bytes.empty() ? std::string("\x04") : bytes;
    ASSERT_EQ(write(master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
}

class ScreenTest : public ::testing::Test {
protected:
    ScratchFolder folder;

    void SetUp() override
    {
        if (!tmux_refusal().empty())
            GTEST_SKIP() << tmux_refusal();
    }
};

TEST_F(ScreenTest, MissingConfigurationReportWaitsForAKey)
{
    TmuxTerminal terminal(folder.path, kestrel_line("log.txt"));
    ASSERT_TRUE(terminal.started());
    ASSERT_TRUE(eventually([&] { return terminal.shows(19, "Hit any key to return to system"); }))
        << terminal.screen();

    std::vector<std::string> expected = after_the_banner(missing_configuration_rows);
    expected.insert(expected.end(), {"", "Hit any key to return to system"});
    EXPECT_TRUE(matches(terminal.screen(), screen_of(expected)));
    // Light grey on black.
    EXPECT_EQ(terminal.tmux({"capture-pane", "-p", "-e", "-S", "1", "-E", "1"}),
              "\x1b[37m\x1b[40mKESTREL - Kestrel, the activity log archiver. (C) 1994 by Ada Quill.\n");
    EXPECT_EQ(terminal.value("cursor_flag"), "0");
    EXPECT_EQ(terminal.value("scroll_region_lower"), std::to_string(screen_rows - 2));
    EXPECT_FALSE(terminal.ended());

    ASSERT_TRUE(terminal.press_key_until_end("x"));
    EXPECT_EQ(terminal.exit_status(), 53);
    EXPECT_TRUE(matches(terminal.screen(), screen_of(expected)));
    expect_terminal_put_back(terminal, "19");
}

TEST_F(ScreenTest, TypeAheadDoesNotEndTheKeyWait)
{
    ASSERT_TRUE(make_configuration_pipe(folder));
    TmuxTerminal terminal(folder.path, kestrel_line("log.txt"));
    ASSERT_TRUE(terminal.started());
    ASSERT_TRUE(eventually([&] { return matches(terminal.row(15), date_row_pattern); }));
    // Typed while the run waits at kestrel.cfg; the run reads no key until the key wait.
    terminal.keys("abc");
    terminal.settle();
    write_configuration_pipe(folder, "");
    ASSERT_TRUE(eventually([&] { return terminal.shows(19, "Hit any key to return to system"); }))
        << terminal.screen();
    // Nothing of the typing shows: the run's terminal modes do not echo.
    std::vector<std::string> expected = after_the_banner(
        {"Source file name         > LOG.TXT", "Today's date is          > {date}", "",
         "Input past end of file in module KESTREL  at address {address}", "", "Hit any key to return to system"});
    EXPECT_TRUE(matches(terminal.screen(), screen_of(expected)));
    EXPECT_FALSE(eventually([&] { return terminal.ended(); }, 500)) << "the type-ahead ended the key wait";

    // Ctrl-C is a key there.
    ASSERT_TRUE(terminal.press_key_until_end("C-c"));
    EXPECT_EQ(terminal.exit_status(), 62);
    expect_terminal_put_back(terminal, "19");
}

TEST_F(ScreenTest, NoKeyWaitWithInputFromNullDevice)
{
    TmuxTerminal terminal(folder.path, kestrel_line("log.txt < /dev/null"));
    ASSERT_TRUE(terminal.started());
    EXPECT_EQ(terminal.exit_status(), 53);
    EXPECT_TRUE(matches(terminal.screen(), screen_of(after_the_banner(missing_configuration_rows))));
    expect_terminal_put_back(terminal, "17");
}

struct CommandOutputCase {
    int lines;                      // printed by the archive program
    std::vector<std::string> rows;  // the screen's last rows; SCRIPT stands for the script's path
    const char* cursor_y;           // the row after the last line, counted from 0
};

TEST_F(ScreenTest, RunContinuesBelowTheArchiveProgramsOutput)
{
    const CommandOutputCase cases[] = {
        {3,
         {"Donations encourage the author to write more free programs.", "",
          "Source file name         > LOG.TXT", "Today's date is          > {date}",
          "Archive program used     > SCRIPT", "Activity log archived to > {name}",
          "packing LOG.TXT as {name}, line 1", "packing LOG.TXT as {name}, line 2",
          "packing LOG.TXT as {name}, line 3", "Deleting                 > LOG.TXT", "", "", "", ""},
         "21"},
        // The output scrolls the whole screen; the run's lines still follow it, and the
        // last row is blank at the end.
        {40,
         {"packing LOG.TXT as {name}, line 38", "packing LOG.TXT as {name}, line 39",
          "packing LOG.TXT as {name}, line 40", "Deleting                 > LOG.TXT", "", ""},
         "23"},
    };
    for (const CommandOutputCase& c : cases) {
        SCOPED_TRACE(c.lines);
        ScratchFolder run_folder;
        std::string script = write_archive_script(
            run_folder, "i=1\nwhile [ $i -le " + std::to_string(c.lines) +
                            " ]; do echo \"packing $2 as $1, line $i\"; i=$((i + 1)); done\n");
        write_file(run_folder.file("kestrel.cfg"), script + "\r\n");
        write_file(run_folder.file("LOG.TXT"), "board activity\r\n");
        TmuxTerminal terminal(run_folder.path, kestrel_line("log.txt"));
        ASSERT_TRUE(terminal.started());
        ASSERT_EQ(terminal.exit_status(), 0) << terminal.screen();

        std::string expected = "{any}";
        for (const std::string& row : c.rows)
            expected += (row == "Archive program used     > SCRIPT" ? "Archive program used     > " + script : row) + "\n";
        EXPECT_TRUE(matches(terminal.screen(), expected));
        expect_terminal_put_back(terminal, c.cursor_y);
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
        if (c.during_command)
            write_file(run_folder.file("kestrel.cfg"), script + "\r\n");
        else
            ASSERT_TRUE(make_configuration_pipe(run_folder));
        write_file(run_folder.file("LOG.TXT"), "board activity\r\n");

        TmuxTerminal terminal(run_folder.path, kestrel_line("log.txt"));
        ASSERT_TRUE(terminal.started());
        if (c.during_command) {
            ASSERT_TRUE(eventually([&] { return terminal.shows(18, "archiving"); }));
        } else {
            ASSERT_TRUE(eventually([&] { return matches(terminal.row(15), date_row_pattern); }));
            EXPECT_EQ(terminal.value("cursor_flag"), "0");
            EXPECT_EQ(terminal.value("scroll_region_lower"), std::to_string(screen_rows - 2));
        }
        pid_t kestrel = terminal.child_pid("kestrel");
        ASSERT_GT(kestrel, 0);
        ASSERT_EQ(kill(kestrel, c.signal), 0);
        EXPECT_EQ(terminal.exit_status(), 128 + c.signal) << strsignal(c.signal);
        expect_terminal_put_back(terminal, c.during_command ? "18" : "15");
    }
}

TEST_F(ScreenTest, InterruptAndQuitKeysDoNotStopTheRun)
{
    ASSERT_TRUE(make_configuration_pipe(folder));
    std::string script = write_archive_script(folder, "echo archiving\nexec sleep 20\n");
    write_file(folder.file("LOG.TXT"), "board activity\r\n");
    TmuxTerminal terminal(folder.path, kestrel_line("log.txt"));
    ASSERT_TRUE(terminal.started());
    ASSERT_TRUE(eventually([&] { return matches(terminal.row(15), date_row_pattern); }));
    terminal.keys("C-c");
    terminal.keys("C-\\");
    terminal.settle();
    write_configuration_pipe(folder, script + "\r\n");

    // The archive program gets the dispositions found at start: Ctrl-C ends it, and
    // the run goes on to report that.
    ASSERT_TRUE(eventually([&] { return terminal.shows(18, "archiving"); })) << terminal.screen();
    terminal.keys("C-c");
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

}  // namespace
