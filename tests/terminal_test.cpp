// The run's process and terminal: start-up hygiene, the terminal put back on every end and
// around Ctrl-Z, runs in the background, dumb terminals, narrow tabs and the key wait.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "console.h"
#include "test_support.h"

namespace {

// A run's environment on a terminal: COMSPEC kestrel-command, the test's PATH, UTF-8.
std::vector<std::string> kestrel_environment()
{
    return {"COMSPEC=" + kestrel_command_binary(), std::string("PATH=") + std::getenv("PATH"), "LANG=C.UTF-8"};
}

// What a good run with tar -cf leaves: the old log in the archive, the record as the new log.
void expect_archived_by_tar(const ScratchFolder& folder)
{
    std::string archive = archive_in(folder.path);
    ASSERT_NE(archive, "");
    RunResult archived = run_program_in(folder.path, {"tar", "-xOf", archive});
    EXPECT_EQ(archived.status, 0);
    EXPECT_EQ(archived.output.substr(0, 16), "board activity\r\n");
    EXPECT_TRUE(matches(read_file(folder.file("LOG.TXT")), record_pattern("LOG.TXT", "tar -cf", true)));
}

// --- Start-up hygiene, without a terminal --------------------------------------------

TEST(StartUpHygiene, IgnoredChildSignalStillLetsCommandsBeWaitedFor)
{
    ScratchFolder folder;
    write_file(folder.file("LOG.TXT"), "board activity\r\n");
    write_file(folder.file("kestrel.cfg"), "tar -cf\r\n");
    StartConditions ignored_child;
    ignored_child.ignored_signals = {SIGCHLD};

    RunResult run = run_program_in(folder.path, {kestrel_binary(), "log.txt"}, kestrel_environment(), ignored_child);
    ASSERT_EQ(run.status, 0) << run.output;
    expect_archived_by_tar(folder);

    // kestrel-command on its own, as a parent that ignores SIGCHLD would start it.
    RunResult command = run_program_in(folder.path, {kestrel_command_binary(), "/C", "true"},
                                            kestrel_environment(), ignored_child);
    EXPECT_EQ(command.status, 0);
    EXPECT_EQ(command.output, "");
}

TEST(StartUpHygiene, CommandsGetTheDispositionsFoundAtStart)
{
    ScratchFolder folder;
    write_file(folder.file("LOG.TXT"), "board activity\r\n");
    write_file(folder.file("pack.sh"), "grep SigIgn /proc/$$/status > dispositions\n");
    write_file(folder.file("kestrel.cfg"), "sh pack.sh\r\n");
    StartConditions conditions;
    conditions.ignored_signals = {SIGHUP, SIGUSR2, SIGCHLD};

    RunResult run = run_program_in(folder.path, {kestrel_binary(), "log.txt"}, kestrel_environment(), conditions);
    ASSERT_EQ(run.status, 0) << run.output;
    // SIGHUP (bit 0) and SIGUSR2 (bit 11) stay ignored as found; SIGCHLD is at its default,
    // and SIGINT, SIGQUIT, SIGPIPE and SIGXFSZ, which the run ignores, are back at theirs.
    // Only signals 1 to 31 count: the C library keeps its own two above them.
    std::string shown = read_file(folder.file("dispositions"));
    ASSERT_EQ(shown.size(), 25u) << shown;
    EXPECT_EQ(std::stoul(shown.substr(8, 16), nullptr, 16) & 0x7FFFFFFF, 0x801u) << shown;
}

struct ClosedHandlesCase {
    std::vector<int> closed;
};

TEST(StartUpHygiene, ClosedStandardHandlesNeverCarryAReportIntoTheLog)
{
    const ClosedHandlesCase cases[] = {
        {{1}},
        {{0, 1, 2}},
        // Standard error alone: the log would take its number.
        {{2}},
    };
    for (const ClosedHandlesCase& c : cases) {
        ScratchFolder folder;
        write_file(folder.file("LOG.TXT"), "board activity\r\n");
        // Short enough to be shown, too long for the record's first line: the run fails
        // with 5 while the log is open.
        write_file(folder.file("kestrel.cfg"), std::string(32730, 'x') + "\r\n");
        StartConditions conditions;
        conditions.closed_handles = c.closed;
        RunResult run = run_program_in(folder.path, {kestrel_binary(), "log.txt"}, kestrel_environment(), conditions);
        EXPECT_EQ(run.status, 5) << ::testing::PrintToString(c.closed);
        EXPECT_EQ(read_file(folder.file("LOG.TXT")), "board activity\r\n") << ::testing::PrintToString(c.closed);
    }
}

struct FileSizeCase {
    std::vector<std::string> arguments;  // after the program
    bool interpreter;                    // kestrel-command, else kestrel
    int status;
};

TEST(StartUpHygiene, FileSizeLimitIsADiskFullNotAKill)
{
    const FileSizeCase cases[] = {
        {{"log.txt"}, false, 61},
        // Its message goes to the full file: lost, but the status still tells.
        {{"/C", "del", "nothing.txt", ">>", "log.txt"}, true, 1},
    };
    for (const FileSizeCase& c : cases) {
        ScratchFolder folder;
        std::string log(1024, 'a');
        write_file(folder.file("LOG.TXT"), log);
        write_file(folder.file("kestrel.cfg"), "true\r\n");
        StartConditions limited;
        limited.file_size_limit = 1024;
        std::vector<std::string> arguments = {c.interpreter ? kestrel_command_binary() : kestrel_binary()};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        RunResult run = run_program_in(folder.path, arguments, kestrel_environment(), limited);
        EXPECT_EQ(run.status, c.status) << arguments[0];
        EXPECT_EQ(read_file(folder.file("LOG.TXT")), log);
        if (!c.interpreter) {
            EXPECT_NE(run.output.find("\r\nDisk full in module KESTREL  at address "), std::string::npos)
                << run.output;
        }
    }
}

// --- The terminal ---------------------------------------------------------------------

// Whether the process waits for a key: in a read of standard input, or the key wait's poll.
bool reading_standard_input(pid_t process)
{
    std::string call = read_file("/proc/" + std::to_string(process) + "/syscall");
    // The time-out of -1 shows as the int it is, or widened to the register's 64 bits.
    static const std::regex endless_poll("^" + std::to_string(SYS_poll) + " 0x[0-9a-f]+ 0x1 0xffffffff(ffffffff)? ");
    return call.rfind(std::to_string(SYS_read) + " 0x0 ", 0) == 0 || std::regex_search(call, endless_poll);
}

class TerminalTest : public TerminalFixture {
protected:
    void SetUp() override
    {
        TerminalFixture::SetUp();
        write_file(folder.file("LOG.TXT"), "board activity\r\n");
    }

    // The terminal's size and what its shell lines name: "$KESTREL" the built kestrel.
    TerminalOptions options(int columns = 80, bool whole_line = false) const
    {
        TerminalOptions given;
        given.columns = columns;
        given.environment = {"KESTREL=" + kestrel_binary(), "PS1=$ "};
        given.whole_line = whole_line;
        return given;
    }
    // The key wait is seen through /proc/PID/syscall, which needs the right to trace.
    bool system_calls_visible(pid_t process) const
    {
        return !read_file("/proc/" + std::to_string(process) + "/syscall").empty();
    }
};

TEST_F(TerminalTest, FileSizeLimitEndsWithDiskFullAndPutsTheTerminalBack)
{
    // 2048 bytes: at the limit where ulimit counts kilobytes, past it where it counts
    // 512-byte blocks; no append can succeed either way.
    std::string log(2048, 'a');
    write_file(folder.file("LOG.TXT"), log);
    write_file(folder.file("kestrel.cfg"), "true\r\n");
    TmuxTerminal terminal(folder.path, "ulimit -f 2; \"$KESTREL\" log.txt", options());
    ASSERT_TRUE(terminal.started());
    pid_t kestrel = terminal.child_pid("kestrel");
    ASSERT_GT(kestrel, 0);
    if (!system_calls_visible(kestrel))
        GTEST_SKIP() << "/proc/PID/syscall cannot be read here (run as root)";
    ASSERT_TRUE(eventually([&] { return reading_standard_input(kestrel); })) << terminal.screen();
    terminal.keys({"x"});
    EXPECT_EQ(terminal.exit_status(), 61);
    EXPECT_TRUE(matches(terminal.screen(),
                        screen_of(banner_rows({"Source file name         > LOG.TXT", "Today's date is          > {date}",
                                     "Archive program used     > true", "Activity log archived to > {name}", "",
                                     "Disk full in module KESTREL  at address {address}", "",
                                     "Hit any key to return to system"}))));
    EXPECT_TRUE(terminal.put_back(21, 0));
    EXPECT_TRUE(terminal.modes_as_found());
    EXPECT_EQ(read_file(folder.file("LOG.TXT")), log);
}

struct SignalCase {
    int signal;
    bool at_key_wait;  // else while the run reads kestrel.cfg, the screen taken
};

TEST_F(TerminalTest, TerminatingSignalsPutTheTerminalBack)
{
    const SignalCase cases[] = {
        {SIGUSR1, false}, {SIGUSR2, false}, {SIGALRM, false}, {SIGVTALRM, false}, {SIGPROF, false},
        {SIGXCPU, false}, {SIGUSR1, true},  {SIGALRM, true},  {SIGXCPU, true},
    };
    for (const SignalCase& c : cases) {
        SCOPED_TRACE(strsignal(c.signal));
        ScratchFolder run_folder;
        write_file(run_folder.file("LOG.TXT"), "board activity\r\n");
        std::unique_ptr<HeldConfiguration> configuration;
        if (c.at_key_wait) {
            write_file(run_folder.file("kestrel.cfg"), "");
        } else {
            configuration = std::make_unique<HeldConfiguration>(run_folder);
            ASSERT_TRUE(configuration->ready());
        }
        TmuxTerminal terminal(run_folder.path, "\"$KESTREL\" log.txt", options());
        ASSERT_TRUE(terminal.started());
        pid_t kestrel = terminal.child_pid("kestrel");
        ASSERT_GT(kestrel, 0);
        if (c.at_key_wait && !system_calls_visible(kestrel))
            GTEST_SKIP() << "/proc/PID/syscall cannot be read here (run as root)";
        if (c.at_key_wait)
            ASSERT_TRUE(eventually([&] { return reading_standard_input(kestrel); }));
        else
            ASSERT_TRUE(terminal.comes_to_show(15, "Today's date is          > {date}"));
        EXPECT_TRUE(terminal.taken());
        ASSERT_EQ(kill(kestrel, c.signal), 0);

        EXPECT_EQ(terminal.exit_status(), 128 + c.signal);
        EXPECT_TRUE(c.at_key_wait ? terminal.put_back(18, 31) : terminal.put_back(15, 0));
        EXPECT_TRUE(terminal.modes_as_found());
        EXPECT_EQ(read_file(run_folder.file("LOG.TXT")), "board activity\r\n");
    }
}

TEST_F(TerminalTest, CtrlZPutsTheTerminalBackAndFgTakesItAgain)
{
    if (find_on_path("bash").empty())
        GTEST_SKIP() << "bash, the job-control shell of this test, is not installed";
    HeldConfiguration configuration(folder);
    ASSERT_TRUE(configuration.ready());
    TmuxTerminal terminal(folder.path, "exec bash --norc --noprofile -i", options(80, true));
    ASSERT_TRUE(terminal.started());
    ASSERT_TRUE(terminal.comes_to_show(1, "$"));
    terminal.keys({"stty -g > modes-before", "Enter"});
    terminal.keys({"\"$KESTREL\" log.txt", "Enter"});
    ASSERT_TRUE(terminal.comes_to_show(15, "Today's date is          > {date}")) << terminal.screen();
    EXPECT_TRUE(terminal.taken());

    terminal.keys({"C-z"});
    ASSERT_TRUE(terminal.comes_to_show(18, "$")) << terminal.screen();
    EXPECT_TRUE(terminal.put_back(17, 2));
    terminal.keys({"stty -g > modes-stopped", "Enter"});
    ASSERT_TRUE(eventually([&] { return !read_file(folder.file("modes-stopped")).empty(); }));
    EXPECT_EQ(read_file(folder.file("modes-stopped")), read_file(folder.file("modes-before")));

    terminal.keys({"fg", "Enter"});
    ASSERT_TRUE(terminal.comes_to_show(20, "\"$KESTREL\" log.txt"));
    ASSERT_TRUE(eventually([&] { return terminal.value("cursor_flag") == "0"; }));
    EXPECT_TRUE(terminal.taken());
    // The run goes on below what the shell wrote meanwhile.
    configuration.type("tar -cf\r\n");
    ASSERT_TRUE(terminal.comes_to_show(24, "$")) << terminal.screen();
    terminal.keys({"echo $? > exit-status; stty -g > modes-after", "Enter"});
    EXPECT_EQ(terminal.exit_status(), 0);
    EXPECT_TRUE(terminal.modes_as_found());
    EXPECT_TRUE(matches(terminal.screen(),
                        screen_of(banner_rows({"Source file name         > LOG.TXT", "Today's date is          > {date}", "",
                                     "[1]+  Stopped                 \"$KESTREL\" log.txt", "$ stty -g > modes-stopped",
                                     "$ fg", "\"$KESTREL\" log.txt", "Archive program used     > tar -cf",
                                     "Activity log archived to > {name}", "Deleting                 > LOG.TXT",
                                     "$ echo $? > exit-status; stty -g > modes-after", "$"}))));
    EXPECT_TRUE(terminal.put_back(24, 2));
    expect_archived_by_tar(folder);
}

struct BackgroundCase {
    const char* configuration;
    int status;
    std::vector<std::string> rows;  // after the banner
};

TEST_F(TerminalTest, BackgroundRunWritesPlainLinesAndLeavesTheTerminalAlone)
{
    const BackgroundCase cases[] = {
        {"tar -cf\r\n", 0,
         {"Source file name         > LOG.TXT", "Today's date is          > {date}",
          "Archive program used     > tar -cf", "Activity log archived to > {name}",
          "Deleting                 > LOG.TXT"}},
        // No key wait: reading the terminal from the background would stop the run.
        {nullptr, 53,
         {"Source file name         > LOG.TXT", "Today's date is          > {date}", "",
          "File not found in module KESTREL  at address {address}"}},
    };
    for (const BackgroundCase& c : cases) {
        ScratchFolder run_folder;
        write_file(run_folder.file("LOG.TXT"), "board activity\r\n");
        if (c.configuration)
            write_file(run_folder.file("kestrel.cfg"), c.configuration);
        // Job control puts the run in a process group of its own, in the background; with
        // tostop, a write that is not allowed would stop it there.
        std::string line = "set -m; stty tostop; stty -g > modes-before; { \"$KESTREL\" log.txt & wait $!; "
                           "echo $? > exit-status; } 2>/dev/null; stty -g > modes-after; exec sleep 600";
        TmuxTerminal terminal(run_folder.path, line, options(80, true));
        ASSERT_TRUE(terminal.started());
        int status = terminal.exit_status();
        ASSERT_NE(status, -1) << "the run stopped in the background";
        EXPECT_EQ(status, c.status);
        EXPECT_TRUE(matches(terminal.screen(), screen_of(banner_rows(c.rows))));
        EXPECT_TRUE(terminal.put_back(13 + static_cast<int>(c.rows.size()), 0));
        EXPECT_TRUE(terminal.modes_as_found());
    }
}

struct TerminalNameCase {
    const char* term;  // nullptr: TERM unset
    bool draws;
};

// Every byte that kestrel writes to a raw terminal of its own as its standard output.
std::string run_on_own_terminal(const ScratchFolder& folder, const char* term, int& status)
{
    // Not held: the run's last close of the terminal hangs it up, the end of what it shows.
    PseudoTerminal terminal(true, false);
    if (!terminal.ready())
        return "";
    std::vector<std::string> environment = kestrel_environment();
    if (term)
        environment.push_back(std::string("TERM=") + term);
    StartConditions own_terminal;
    own_terminal.terminal = terminal.path();
    pid_t child = start_program_in(folder.path, {kestrel_binary(), "log.txt"}, environment, own_terminal);
    std::string bytes = terminal.shown_to_hang_up();
    status = wait_for_program(child);
    return bytes;
}

TEST(DumbTerminal, GetsTheReportAsPlainLines)
{
    const TerminalNameCase cases[] = {{nullptr, false}, {"", false}, {"dumb", false}, {"xterm", true}};
    const std::string plain_report = std::string(banner_report) +
                                     "Source file name         > LOG.TXT\r\n"
                                     "Today's date is          > {date}\r\n"
                                     "\r\n"
                                     "File not found in module KESTREL  at address {address}\r\n";
    for (const TerminalNameCase& c : cases) {
        SCOPED_TRACE(c.term ? c.term : "unset");
        ScratchFolder folder;
        int status = -1;
        std::string bytes = run_on_own_terminal(folder, c.term, status);
        EXPECT_EQ(status, 53);
        if (c.draws)
            EXPECT_NE(bytes.find("\x1b["), std::string::npos) << "the terminal should be drawn on";
        else
            EXPECT_TRUE(matches(bytes, plain_report));
    }
}

// The console's cells, every row kept at its full width so that spaces show.
struct GridScreen final : Screen {
    int columns;
    std::vector<std::string> cells;
    GridScreen(int rows, int columns_) : columns(columns_), cells(static_cast<std::size_t>(rows), blank()) {}
    std::string blank() const { return std::string(static_cast<std::size_t>(columns), ' '); }
    void put_text(int row, int column, const Text& bytes) override
    {
        cells[static_cast<std::size_t>(row - 1)].replace(static_cast<std::size_t>(column - 1), bytes.size(), bytes);
    }
    void scroll_up(int top, int bottom) override
    {
        for (int row = top; row < bottom; ++row)
            cells[static_cast<std::size_t>(row - 1)] = cells[static_cast<std::size_t>(row)];
        cells[static_cast<std::size_t>(bottom - 1)] = blank();
    }
    void scroll_whole_screen_up() override { scroll_up(1, static_cast<int>(cells.size())); }
    void blank_row(int row) override { cells[static_cast<std::size_t>(row - 1)] = blank(); }
    void clear() override { cells.assign(cells.size(), blank()); }
    void bell() override {}
    void place_cursor(int, int) override {}
};

struct NarrowTabCase {
    int width;
    std::vector<std::string> rows;  // the first rows, at full width
};

TEST(NarrowTab, EndsOnEveryWidth)
{
    // "ab\tcd" and then "e". From 8 columns on, a tab ends at column 9, 17, ...; on a
    // narrower row, at the end of its row.
    const NarrowTabCase cases[] = {
        {8, {"ab      ", "cd      ", "e       "}},
        {7, {"ab     ", "cd     ", "e      "}},
        {6, {"ab    ", "cd    ", "e     "}},
        {5, {"ab   ", "cd   ", "e    "}},
        {4, {"ab  ", "cd  ", "e   "}},
        {3, {"ab ", "cd ", "e  "}},
        // The tab begins at the pending wrap: one space wraps, the rest fill that row.
        {2, {"ab", "  ", "cd", "e "}},
        {1, {"a", "b", " ", "c", "d", "e"}},
    };
    // A tab that never ends loops for ever: the alarm ends the test instead.
    alarm(20);
    for (const NarrowTabCase& c : cases) {
        GridScreen screen(25, c.width);
        attach_console(&screen, c.width, 25, false, false);
        write_line("ab\tcd");
        write_line("e");
        std::vector<std::string> shown(screen.cells.begin(), screen.cells.begin() + static_cast<long>(c.rows.size()));
        EXPECT_EQ(shown, c.rows) << c.width << " columns";
        EXPECT_EQ(screen.cells[c.rows.size()], screen.blank()) << c.width << " columns";
    }
    alarm(0);
    attach_console(nullptr, 80, 25, true, true);
}

struct TabOnTerminalCase {
    int width;
    std::vector<std::string> rows;  // digits shown as #; none: only the end is checked
};

TEST_F(TerminalTest, TabOnANarrowTerminalEnds)
{
    const TabOnTerminalCase cases[] = {
        {8, {"e progra", "ms.", "", "Source f", "ile name", "", " > AB", "CD", "Today's", "date is", "",
             " > ##-##", "-####", "No archi", "ve progr", "am speci", "fied in", "KESTREL.", "CFG, pro",
             "gram end", "ed witho", "ut funct", "ioning.", "", ""}},
        // The tab after "B" fills the rest of the row; "CD" starts the next.
        {7, {"file na", "me", "    > A", "B", "CD", "Today's", " date i", "s", "    > #", "#-##-##", "##",
             "No arch", "ive pro", "gram sp", "ecified", " in KES", "TREL.CF", "G, prog", "ram end", "ed with",
             "out fun", "ctionin", "g.", "", ""}},
        {6, {}}, {5, {}}, {4, {}}, {3, {}}, {2, {}}, {1, {}},
    };
    write_file(folder.file("kestrel.cfg"), "\r\n");
    for (const TabOnTerminalCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " columns");
        std::remove(folder.file("exit-status").c_str());
        std::remove(folder.file("modes-after").c_str());
        TmuxTerminal terminal(folder.path, "\"$KESTREL\" \"$(printf 'ab\\tcd')\" < /dev/null", options(c.width));
        ASSERT_TRUE(terminal.started());
        ASSERT_EQ(terminal.exit_status(), 0);
        if (!c.rows.empty()) {
            std::vector<std::string> rows = terminal.rows();
            for (std::string& row : rows)
                row = std::regex_replace(row, std::regex("[0-9]"), "#");
            EXPECT_EQ(rows, c.rows);
        }
        EXPECT_TRUE(terminal.put_back(23, 0));
        EXPECT_TRUE(terminal.modes_as_found());
    }
}

struct KeyCase {
    std::vector<std::string> keys;  // as tmux sends them
    const char* name;
};

// A shell line that runs kestrel, then reads what input is left into the file left-over.
std::string left_over_line(const std::string& prefix = "")
{
    return "{ " + prefix + "\"$KESTREL\" log.txt; echo $? > exit-status; } 2>/dev/null; "
           "stty -icanon -echo min 0 time 2; cat > left-over; touch read; exec sleep 600";
}

TEST_F(TerminalTest, KeyWaitTakesTheWholeKey)
{
    const KeyCase cases[] = {
        {{"Up"}, "an arrow key"},
        {{"F5"}, "a function key"},
        {{"C-Left"}, "an arrow with a modifier"},
        {{"M-x"}, "Alt with a letter"},
        {{"-l", "\xc3\xa9"}, "a UTF-8 character"},
        {{"-l", "\x1b\xc3\xa9"}, "Alt with a UTF-8 character"},
        {{"-l", "\x1b\x1b[A"}, "Alt with an arrow, ESC ESC [ A"},
        // The first key ends the wait; the rest of the paste must not reach the shell.
        {{"-l", "xecho PASTED_RAN\r"}, "a paste"},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder run_folder;
        write_file(run_folder.file("LOG.TXT"), "board activity\r\n");
        TmuxTerminal terminal(run_folder.path, left_over_line(), options(80, true));
        ASSERT_TRUE(terminal.started());
        pid_t kestrel = terminal.child_pid("kestrel");
        ASSERT_GT(kestrel, 0);
        if (!system_calls_visible(kestrel))
            GTEST_SKIP() << "/proc/PID/syscall cannot be read here (run as root)";
        ASSERT_TRUE(eventually([&] { return reading_standard_input(kestrel); }));
        terminal.keys(c.keys);
        ASSERT_TRUE(eventually([&] { return file_exists(run_folder.file("read")); }));
        EXPECT_EQ(terminal.exit_status(), 53);
        EXPECT_EQ(read_file(run_folder.file("left-over")), "");
    }
}

struct TypeAheadCase {
    const char* name;
    bool during_command;  // else while the run reads kestrel.cfg, before the command
    // Run as nobody in a session of its own: the terminal is not its controlling one, and
    // the kernel lets it put no byte back (TIOCSTI), so it does not ask for the cursor.
    bool cannot_put_back;
};

TEST_F(TerminalTest, KeysTypedAheadDuringARunReachTheShellAfterIt)
{
    const TypeAheadCase cases[] = {{"typed while the archive program runs", true, false},
                                   {"typed before the archive program", false, false},
                                   {"typed while the archive program runs, no putting back", true, true}};
    for (const TypeAheadCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.cannot_put_back && (geteuid() != 0 || find_on_path("setpriv").empty() || find_on_path("setsid").empty()))
            continue;
        ScratchFolder run_folder;
        write_file(run_folder.file("LOG.TXT"), "board activity\r\n");
        write_executable(run_folder.file("pack.sh"),
                         "#!/bin/sh\ntouch packing\nwhile [ ! -e go ]; do sleep 0.02; done\ncp \"$2\" \"$1\"\n");
        std::unique_ptr<HeldConfiguration> configuration;
        if (c.during_command) {
            write_file(run_folder.file("kestrel.cfg"), "./pack.sh\r\n");
        } else {
            configuration = std::make_unique<HeldConfiguration>(run_folder);
            ASSERT_TRUE(configuration->ready());
        }
        if (!c.during_command)
            write_file(run_folder.file("go"), "");
        std::string prefix;
        if (c.cannot_put_back) {
            prefix = "setsid -w setpriv --reuid=65534 --regid=65534 --clear-groups ";
            for (const char* name : {"", "LOG.TXT", "kestrel.cfg"})
                chmod(run_folder.file(name).c_str(), *name ? 0666 : 0777);
        }
        TmuxTerminal terminal(run_folder.path, left_over_line(prefix), options(80, true));
        ASSERT_TRUE(terminal.started());
        if (c.during_command)
            ASSERT_TRUE(eventually([&] { return file_exists(run_folder.file("packing")); }));
        else
            ASSERT_TRUE(terminal.comes_to_show(15, "Today's date is          > {date}"));
        terminal.keys({"-l", "typed ahead"});
        terminal.settle();
        if (c.during_command)
            write_file(run_folder.file("go"), "");
        else
            configuration->type("./pack.sh\r\n");
        ASSERT_TRUE(eventually([&] { return file_exists(run_folder.file("read")); })) << terminal.screen();
        EXPECT_EQ(terminal.exit_status(), 0);
        EXPECT_EQ(read_file(run_folder.file("left-over")), "typed ahead");
        // Keys typed while the command ran were echoed where it left the cursor, and the
        // run's next line comes after them, in that row or, where it could not ask, lower.
        std::string rows = "{any}Archive program used     > ./pack.sh\nActivity log archived to > {name}\n" +
                           std::string(c.during_command ? "typed ahead" : "") +
                           "{any}Deleting                 > LOG.TXT\n{any}";
        EXPECT_TRUE(matches(terminal.screen(), rows)) << terminal.screen();
    }
}

struct PlainLinesCase {
    const char* name;
    bool background;  // else in the foreground with TERM=dumb
};

TEST_F(TerminalTest, EscapeBytesInPlainLinesAreShownNotObeyed)
{
    const PlainLinesCase cases[] = {{"TERM=dumb", false}, {"in the background", true}};
    for (const PlainLinesCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder run_folder;
        write_file(run_folder.file("LOG.TXT"), "board activity\r\n");
        // A window title, an erase of the screen, and CSI as one byte (9Bh) with a colour.
        write_file(run_folder.file("kestrel.cfg"), "\x1b]2;HACKED\x07\x1b[2J\x9b" "31mtrue\r\n");
        std::string run = c.background ? "\"$KESTREL\" log.txt & wait $!" : "TERM=dumb \"$KESTREL\" log.txt";
        std::string line = "set -m; stty -g > modes-before; { " + run +
                           "; echo $? > exit-status; } 2>/dev/null; stty -g > modes-after; exec sleep 600";
        TmuxTerminal terminal(run_folder.path, line, options(80, true));
        ASSERT_TRUE(terminal.started());
        std::string title = terminal.value("pane_title");
        ASSERT_EQ(terminal.exit_status(), 1);
        EXPECT_EQ(terminal.value("pane_title"), title);
        EXPECT_NE(title, "HACKED");
        // Each byte as its code page 437 glyph; the bell only rings. The archive program,
        // named by those bytes, is not found.
        EXPECT_TRUE(matches(terminal.screen(),
                            screen_of(banner_rows({"Source file name         > LOG.TXT", "Today's date is          > {date}",
                                                   "Archive program used     > \u2190]2;HACKED\u2190[2J\u00a2" "31mtrue",
                                                   "Activity log archived to > {name}", "Bad command or file name",
                                                   "Archive program failed (exit status 127), activity log not deleted."}))))
            << terminal.screen();
        // No colour either: the row holds no attribute of its own.
        EXPECT_EQ(terminal.tmux({"capture-pane", "-p", "-e", "-S", "15", "-E", "15"}),
                  "Archive program used     > \u2190]2;HACKED\u2190[2J\u00a2" "31mtrue\n");
        EXPECT_TRUE(terminal.modes_as_found());
    }
}

// The process's state letter (R, S, T for stopped, Z once it has ended); "" when it is gone.
std::string process_state(pid_t process)
{
    std::string stat = read_file("/proc/" + std::to_string(process) + "/stat");
    std::size_t close_paren = stat.rfind(')');
    return close_paren == std::string::npos ? "" : stat.substr(close_paren + 2, 1);
}

TEST_F(TerminalTest, CtrlZThenBgCompletesWithoutFg)
{
    if (find_on_path("bash").empty())
        GTEST_SKIP() << "bash, the job-control shell of this test, is not installed";
    write_executable(folder.file("pack.sh"),
                     "#!/bin/sh\necho archiving\nwhile [ ! -e go ]; do sleep 0.02; done\ncp \"$2\" \"$1\"\n");
    write_file(folder.file("kestrel.cfg"), "./pack.sh\r\n");
    TmuxTerminal terminal(folder.path, "exec bash --norc --noprofile -i", options(80, true));
    ASSERT_TRUE(terminal.started());
    ASSERT_TRUE(terminal.comes_to_show(1, "$"));
    terminal.keys({"stty -g > modes-before", "Enter"});
    terminal.keys({"\"$KESTREL\" log.txt", "Enter"});
    ASSERT_TRUE(terminal.comes_to_show(18, "archiving")) << terminal.screen();
    pid_t kestrel = terminal.child_pid("kestrel");
    ASSERT_GT(kestrel, 0);

    terminal.keys({"C-z"});
    ASSERT_TRUE(eventually([&] { return terminal.shows_anywhere("Stopped"); })) << terminal.screen();
    terminal.keys({"bg", "Enter"});
    ASSERT_TRUE(eventually([&] { return process_state(kestrel) != "T"; })) << terminal.screen();
    write_file(folder.file("go"), "");
    // Neither the cursor query after the archive program nor a change of modes may stop
    // the run in the background: it ends on its own, its last lines plain.
    EXPECT_TRUE(eventually([&] { std::string state = process_state(kestrel); return state == "Z" || state == ""; }))
        << "state " << process_state(kestrel) << "\n" << terminal.screen();
    ASSERT_TRUE(eventually([&] { return terminal.shows_anywhere("Deleting                 > LOG.TXT"); }))
        << terminal.screen();
    // From bg on, plain lines where the shell left the cursor, as from a run started in
    // the background.
    EXPECT_TRUE(matches(terminal.screen(),
                        screen_of(banner_rows({"Source file name         > LOG.TXT", "Today's date is          > {date}",
                                               "Archive program used     > ./pack.sh",
                                               "Activity log archived to > {name}", "archiving", "^Z",
                                               "[1]+  Stopped                 \"$KESTREL\" log.txt", "$ bg",
                                               "[1]+ \"$KESTREL\" log.txt &", "$ Deleting                 > LOG.TXT"}))))
        << terminal.screen();
    terminal.keys({"wait; stty -g > modes-after", "Enter"});
    EXPECT_TRUE(terminal.modes_as_found());
    EXPECT_TRUE(matches(read_file(folder.file("LOG.TXT")), record_pattern("LOG.TXT", "./pack.sh", true)));
    EXPECT_EQ(terminal.value("cursor_flag"), "1");
    EXPECT_EQ(terminal.value("wrap_flag"), "1");
}

TEST_F(TerminalTest, KeyWaitStoppedAndTakenUpAgainWaitsAsBefore)
{
    if (find_on_path("bash").empty())
        GTEST_SKIP() << "bash, the job-control shell of this test, is not installed";
    TmuxTerminal terminal(folder.path, "exec bash --norc --noprofile -i", options(80, true));
    ASSERT_TRUE(terminal.started());
    ASSERT_TRUE(terminal.comes_to_show(1, "$"));
    terminal.keys({"stty -g > modes-before", "Enter"});
    terminal.keys({"\"$KESTREL\" log.txt", "Enter"});
    ASSERT_TRUE(terminal.comes_to_show(19, "Hit any key to return to system")) << terminal.screen();
    pid_t kestrel = terminal.child_pid("kestrel");
    ASSERT_GT(kestrel, 0);
    if (!system_calls_visible(kestrel))
        GTEST_SKIP() << "/proc/PID/syscall cannot be read here (run as root)";
    ASSERT_TRUE(eventually([&] { return reading_standard_input(kestrel); }));

    ASSERT_EQ(kill(kestrel, SIGTSTP), 0);
    ASSERT_TRUE(eventually([&] { return terminal.shows_anywhere("Stopped"); })) << terminal.screen();
    EXPECT_EQ(terminal.value("cursor_flag"), "1");
    terminal.keys({"fg", "Enter"});
    // Shown anew below the shell's lines, the cursor hidden, one key awaited as before:
    // Ctrl-C is a key there.
    ASSERT_TRUE(terminal.comes_to_show(24, "Hit any key to return to system")) << terminal.screen();
    ASSERT_TRUE(eventually([&] { return reading_standard_input(kestrel); }));
    EXPECT_TRUE(terminal.taken());
    EXPECT_FALSE(eventually([&] { return process_state(kestrel) == "Z" || process_state(kestrel) == ""; }, 300));
    terminal.keys({"C-c"});
    EXPECT_TRUE(eventually([&] { std::string state = process_state(kestrel); return state == "Z" || state == ""; }))
        << terminal.screen();
    terminal.keys({"echo $? > exit-status; stty -g > modes-after", "Enter"});
    EXPECT_EQ(terminal.exit_status(), 53);
    EXPECT_TRUE(terminal.modes_as_found());
}

TEST_F(TerminalTest, NonBlockingStandardInputIsWaitedOn)
{
    if (find_on_path("python3").empty())
        GTEST_SKIP() << "python3, which sets the terminal non-blocking here, is not installed";
    // The terminal's open file, which the shell and kestrel share, made non-blocking.
    std::string line = "python3 -c 'import fcntl, os; fcntl.fcntl(0, fcntl.F_SETFL, os.O_NONBLOCK)'; \"$KESTREL\" log.txt";
    TmuxTerminal terminal(folder.path, line, options());
    ASSERT_TRUE(terminal.started());
    ASSERT_TRUE(terminal.comes_to_show(19, "Hit any key to return to system")) << terminal.screen();
    EXPECT_FALSE(eventually([&] { return terminal.ended(); }, 500)) << "the key wait ended without a key";
    ASSERT_TRUE(terminal.press_key_until_end("x"));
    EXPECT_EQ(terminal.exit_status(), 53);
    EXPECT_TRUE(terminal.put_back(19, 0));
}

TEST_F(TerminalTest, InterpretersPromptShowsTheFolderNotItsControls)
{
    // A folder named with a window title, a bell and CSI as the UTF-8 of 9Bh.
    const std::string name = "x\x1b]2;HACKED\x07\xc2\x9b";
    ASSERT_EQ(mkdir(folder.file(name).c_str(), 0755), 0);
    TmuxTerminal terminal(folder.file(name), "exec \"$COMSPEC\"", options(200));
    ASSERT_TRUE(terminal.started());
    std::string title = terminal.value("pane_title");
    std::string prompt = folder.path + "/x\\x1B]2;HACKED\\x07\\xC2\\x9B>";
    ASSERT_TRUE(eventually([&] { return terminal.shows(1, prompt); })) << terminal.screen();
    EXPECT_EQ(terminal.value("pane_title"), title);
    EXPECT_NE(title, "HACKED");
}

}  // namespace
