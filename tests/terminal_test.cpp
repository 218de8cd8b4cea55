// The run's process and terminal: start-up hygiene, the terminal put back on every end and
// around Ctrl-Z, runs in the background, dumb terminals, narrow tabs and the key wait.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "console.h"
#include "test_support.h"

namespace {

const char* const banner_rows[] = {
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

std::vector<std::string> banner_then(const std::vector<std::string>& rows)
{
    std::vector<std::string> all(std::begin(banner_rows), std::end(banner_rows));
    all.insert(all.end(), rows.begin(), rows.end());
    return all;
}

std::vector<std::string> padded(std::vector<std::string> rows, std::size_t count = 25)
{
    rows.resize(count);
    return rows;
}

// The date, the archive name and the call address vary from run to run.
std::string with_placeholders(const std::string& text)
{
    std::string shown = std::regex_replace(text, std::regex("> [0-9]{2}-[0-9]{2}-[0-9]{4}"), "> MM-DD-YYYY");
    shown = std::regex_replace(shown, std::regex("> [0-9]{6}"), "> MMDDYY");
    return std::regex_replace(shown, std::regex("at address [0-9A-F]{4}:[0-9A-F]{4}"), "at address SSSS:OOOO");
}

std::vector<std::string> with_placeholders(std::vector<std::string> rows)
{
    for (std::string& row : rows)
        row = with_placeholders(row);
    return rows;
}

std::vector<std::string> kestrel_environment()
{
    return {"COMSPEC=" + kestrel_command_binary(), std::string("PATH=") + std::getenv("PATH"), "LANG=C.UTF-8"};
}

// The archive that a run made: the one file named with six digits.
std::string archive_in(const ScratchFolder& folder)
{
    for (const auto& entry : std::filesystem::directory_iterator(folder.path)) {
        std::string name = entry.path().filename().string();
        if (std::regex_match(name, std::regex("[0-9]{6}")))
            return folder.file(name);
    }
    return "";
}

// The record without its date and time.
std::string record_of(const std::string& log)
{
    return std::regex_replace(log, std::regex(" [0-9]{2}-[0-9]{2}-[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}\r\n"),
                              " DATE TIME\r\n");
}

const std::string new_log_record =
    "LOG.TXT archived to ARCHIVE with tar -cf DATE TIME\r\n"
    "LOG.TXT was DELETED.\r\n"
    "Kestrel V1.0, the activity log archiver by Ada Quill\r\n"
    "* The Rookery BBS, Fernhollow, (555) 010-4477 *\r\n"
    "\r\n";

std::string with_archive_placeholder(const std::string& record)
{
    return std::regex_replace(record, std::regex("archived to [0-9]{6} "), "archived to ARCHIVE ");
}

// --- Start-up hygiene, without a terminal --------------------------------------------

TEST(StartUpHygiene, IgnoredChildSignalStillLetsCommandsBeWaitedFor)
{
    ScratchFolder folder;
    write_file(folder.file("LOG.TXT"), "board activity\r\n");
    write_file(folder.file("kestrel.cfg"), "tar -cf\r\n");
    StartConditions ignored_child;
    ignored_child.ignored_signals = {SIGCHLD};

    RunResult run = run_program_started(folder.path, {kestrel_binary(), "log.txt"}, kestrel_environment(), ignored_child);
    ASSERT_EQ(run.status, 0) << run.output;
    std::string archive = archive_in(folder);
    ASSERT_NE(archive, "");
    int status = -1;
    std::string archived = run_tool_output({"tar", "-xOf", archive}, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(archived.substr(0, 16), "board activity\r\n");
    EXPECT_EQ(with_archive_placeholder(record_of(read_file(folder.file("LOG.TXT")))), new_log_record);

    // kestrel-command on its own, as a parent that ignores SIGCHLD would start it.
    RunResult command = run_program_started(folder.path, {kestrel_command_binary(), "/C", "true"},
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

    RunResult run = run_program_started(folder.path, {kestrel_binary(), "log.txt"}, kestrel_environment(), conditions);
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
        RunResult run = run_program_started(folder.path, {kestrel_binary(), "log.txt"}, kestrel_environment(), conditions);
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
        RunResult run = run_program_started(folder.path, arguments, kestrel_environment(), limited);
        EXPECT_EQ(run.status, c.status) << arguments[0];
        EXPECT_EQ(read_file(folder.file("LOG.TXT")), log);
        if (!c.interpreter) {
            EXPECT_NE(run.output.find("\r\nDisk full in module KESTREL  at address "), std::string::npos)
                << run.output;
        }
    }
}

// --- The terminal ---------------------------------------------------------------------

// kestrel.cfg as a terminal that the test holds: the run waits there, reading its first
// line, with the screen taken, until the test types the archive program.
class HeldConfiguration {
public:
    explicit HeldConfiguration(const ScratchFolder& folder)
    {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
            return;
        std::string name = ptsname(master_);
        // Held open here too, so that the terminal never hangs up under the run.
        slave_ = open(name.c_str(), O_RDWR | O_NOCTTY);
        termios modes {};
        tcgetattr(slave_, &modes);
        cfmakeraw(&modes);
        tcsetattr(slave_, TCSANOW, &modes);
        ready_ = symlink(name.c_str(), folder.file("kestrel.cfg").c_str()) == 0;
    }
    ~HeldConfiguration()
    {
        if (slave_ >= 0)
            close(slave_);
        if (master_ >= 0)
            close(master_);
    }
    bool ready() const { return ready_; }
    void type(const std::string& line) const
    {
        ASSERT_EQ(write(master_, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    }

private:
    int master_ = -1;
    int slave_ = -1;
    bool ready_ = false;
};

// True while the process waits in a read of its standard input: the key wait has
// discarded the type-ahead and takes the next key.
bool reading_standard_input(pid_t process)
{
    std::string call = read_file("/proc/" + std::to_string(process) + "/syscall");
    return call.rfind(std::to_string(SYS_read) + " 0x0 ", 0) == 0;
}

class TerminalTest : public ::testing::Test {
protected:
    ScratchFolder folder;

    void SetUp() override
    {
        if (!tmux_available())
            GTEST_SKIP() << "tmux is not installed";
        write_file(folder.file("LOG.TXT"), "board activity\r\n");
    }

    // The shell line: modes before and after, the exit status, standard error nowhere so
    // that the shell's own messages do not move the cursor.
    std::string around_kestrel(const std::string& arguments) const
    {
        return "stty -g > modes-before; { \"$KESTREL\" " + arguments +
               "; echo $? > exit-status; } 2>/dev/null; stty -g > modes-after; exec sleep 600";
    }
    std::vector<std::string> environment() const
    {
        return {"KESTREL=" + kestrel_binary(), "COMSPEC=" + kestrel_command_binary(), "PS1=$ "};
    }

    int exit_status() const
    {
        if (!wait_until([&] { return read_file(folder.file("exit-status")).find('\n') != std::string::npos; }))
            return -1;
        return std::atoi(read_file(folder.file("exit-status")).c_str());
    }
    bool modes_as_found() const
    {
        wait_until([&] { return !read_file(folder.file("modes-after")).empty(); });
        std::string before = read_file(folder.file("modes-before"));
        return !before.empty() && before == read_file(folder.file("modes-after"));
    }
    // The key wait is seen through /proc/PID/syscall, which needs the right to trace.
    bool system_calls_visible(pid_t process) const
    {
        return !read_file("/proc/" + std::to_string(process) + "/syscall").empty();
    }
    pid_t kestrel_of(const TmuxPane& pane) const
    {
        pid_t kestrel = -1;
        wait_until([&] { return (kestrel = child_process_named(pane.shell_pid(), "kestrel")) > 0; });
        return kestrel;
    }
    bool shows(const TmuxPane& pane, int row, const std::string& text) const
    {
        return wait_until([&] { return with_placeholders(pane.rows()[static_cast<std::size_t>(row - 1)]) == text; });
    }
};

// Cursor shown at (row, column), counted from 0, autowrap on, no scrolling region.
void expect_put_back(const TmuxPane& pane, int rows, const std::string& cursor_y, const std::string& cursor_x)
{
    EXPECT_EQ(pane.value("cursor_flag"), "1");
    EXPECT_EQ(pane.value("wrap_flag"), "1");
    EXPECT_EQ(pane.value("scroll_region_upper"), "0");
    EXPECT_EQ(pane.value("scroll_region_lower"), std::to_string(rows - 1));
    EXPECT_EQ(pane.value("cursor_y"), cursor_y);
    EXPECT_EQ(pane.value("cursor_x"), cursor_x);
}

void expect_taken(const TmuxPane& pane)
{
    EXPECT_EQ(pane.value("cursor_flag"), "0");
    EXPECT_EQ(pane.value("wrap_flag"), "0");
    EXPECT_EQ(pane.value("scroll_region_lower"), "23");
}

TEST_F(TerminalTest, FileSizeLimitEndsWithDiskFullAndPutsTheTerminalBack)
{
    // 2048 bytes: at the limit where ulimit counts kilobytes, past it where it counts
    // 512-byte blocks; no append can succeed either way.
    std::string log(2048, 'a');
    write_file(folder.file("LOG.TXT"), log);
    write_file(folder.file("kestrel.cfg"), "true\r\n");
    TmuxPane pane(folder.path, "ulimit -f 2; " + around_kestrel("log.txt"), 80, 25, environment());
    ASSERT_TRUE(pane.started());
    pid_t kestrel = kestrel_of(pane);
    if (!system_calls_visible(kestrel))
        GTEST_SKIP() << "/proc/PID/syscall cannot be read here (run as root)";
    ASSERT_TRUE(wait_until([&] { return reading_standard_input(kestrel); })) << ::testing::PrintToString(pane.rows());
    pane.keys({"x"});
    EXPECT_EQ(exit_status(), 61);
    EXPECT_EQ(with_placeholders(pane.rows()),
              padded(banner_then({"Source file name         > LOG.TXT", "Today's date is          > MM-DD-YYYY",
                                  "Archive program used     > true", "Activity log archived to > MMDDYY", "",
                                  "Disk full in module KESTREL  at address SSSS:OOOO", "",
                                  "Hit any key to return to system"})));
    expect_put_back(pane, 25, "21", "0");
    EXPECT_TRUE(modes_as_found());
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
        ScratchFolder run_folder;
        write_file(run_folder.file("LOG.TXT"), "board activity\r\n");
        std::unique_ptr<HeldConfiguration> configuration;
        if (c.at_key_wait) {
            write_file(run_folder.file("kestrel.cfg"), "");
        } else {
            configuration = std::make_unique<HeldConfiguration>(run_folder);
            ASSERT_TRUE(configuration->ready());
        }
        TmuxPane pane(run_folder.path, around_kestrel("log.txt"), 80, 25, environment());
        ASSERT_TRUE(pane.started());
        pid_t kestrel = -1;
        ASSERT_TRUE(wait_until([&] { return (kestrel = child_process_named(pane.shell_pid(), "kestrel")) > 0; }));
        if (c.at_key_wait && !system_calls_visible(kestrel))
            GTEST_SKIP() << "/proc/PID/syscall cannot be read here (run as root)";
        if (c.at_key_wait)
            ASSERT_TRUE(wait_until([&] { return reading_standard_input(kestrel); }));
        else
            ASSERT_TRUE(wait_until([&] {
                return with_placeholders(pane.rows()[14]) == "Today's date is          > MM-DD-YYYY";
            }));
        expect_taken(pane);
        ASSERT_EQ(kill(kestrel, c.signal), 0);

        ASSERT_TRUE(wait_until([&] { return read_file(run_folder.file("exit-status")).find('\n') != std::string::npos; }));
        EXPECT_EQ(std::atoi(read_file(run_folder.file("exit-status")).c_str()), 128 + c.signal) << strsignal(c.signal);
        if (c.at_key_wait)
            expect_put_back(pane, 25, "18", "31");
        else
            expect_put_back(pane, 25, "15", "0");
        ASSERT_TRUE(wait_until([&] { return !read_file(run_folder.file("modes-after")).empty(); }));
        EXPECT_EQ(read_file(run_folder.file("modes-after")), read_file(run_folder.file("modes-before")))
            << strsignal(c.signal);
        EXPECT_EQ(read_file(run_folder.file("LOG.TXT")), "board activity\r\n");
    }
}

TEST_F(TerminalTest, CtrlZPutsTheTerminalBackAndFgTakesItAgain)
{
    int status = -1;
    run_tool_output({"bash", "--version"}, &status);
    if (status != 0)
        GTEST_SKIP() << "bash, the job-control shell of this test, is not installed";
    HeldConfiguration configuration(folder);
    ASSERT_TRUE(configuration.ready());
    TmuxPane pane(folder.path, "exec bash --norc --noprofile -i", 80, 25, environment());
    ASSERT_TRUE(pane.started());
    ASSERT_TRUE(shows(pane, 1, "$"));
    pane.keys({"stty -g > modes-before", "Enter"});
    pane.keys({"\"$KESTREL\" log.txt", "Enter"});
    ASSERT_TRUE(shows(pane, 15, "Today's date is          > MM-DD-YYYY")) << ::testing::PrintToString(pane.rows());
    expect_taken(pane);

    pane.keys({"C-z"});
    ASSERT_TRUE(shows(pane, 18, "$")) << ::testing::PrintToString(pane.rows());
    expect_put_back(pane, 25, "17", "2");
    pane.keys({"stty -g > modes-stopped", "Enter"});
    ASSERT_TRUE(wait_until([&] { return !read_file(folder.file("modes-stopped")).empty(); }));
    EXPECT_EQ(read_file(folder.file("modes-stopped")), read_file(folder.file("modes-before")));

    pane.keys({"fg", "Enter"});
    ASSERT_TRUE(shows(pane, 20, "\"$KESTREL\" log.txt"));
    ASSERT_TRUE(wait_until([&] { return pane.value("cursor_flag") == "0"; }));
    expect_taken(pane);
    // The run goes on below what the shell wrote meanwhile.
    configuration.type("tar -cf\r\n");
    ASSERT_TRUE(shows(pane, 24, "$")) << ::testing::PrintToString(pane.rows());
    pane.keys({"echo $? > exit-status; stty -g > modes-after", "Enter"});
    EXPECT_EQ(exit_status(), 0);
    EXPECT_TRUE(modes_as_found());
    EXPECT_EQ(with_placeholders(pane.rows()),
              banner_then({"Source file name         > LOG.TXT", "Today's date is          > MM-DD-YYYY", "",
                           "[1]+  Stopped                 \"$KESTREL\" log.txt", "$ stty -g > modes-stopped",
                           "$ fg", "\"$KESTREL\" log.txt", "Archive program used     > tar -cf",
                           "Activity log archived to > MMDDYY", "Deleting                 > LOG.TXT",
                           "$ echo $? > exit-status; stty -g > modes-after", "$"}));
    expect_put_back(pane, 25, "24", "2");
    std::string archived = run_tool_output({"tar", "-xOf", archive_in(folder)});
    EXPECT_EQ(archived.substr(0, 16), "board activity\r\n");
    EXPECT_EQ(with_archive_placeholder(record_of(read_file(folder.file("LOG.TXT")))), new_log_record);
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
         {"Source file name         > LOG.TXT", "Today's date is          > MM-DD-YYYY",
          "Archive program used     > tar -cf", "Activity log archived to > MMDDYY",
          "Deleting                 > LOG.TXT"}},
        // No key wait: reading the terminal from the background would stop the run.
        {nullptr, 53,
         {"Source file name         > LOG.TXT", "Today's date is          > MM-DD-YYYY", "",
          "File not found in module KESTREL  at address SSSS:OOOO"}},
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
        TmuxPane pane(run_folder.path, line, 80, 25, environment());
        ASSERT_TRUE(pane.started());
        ASSERT_TRUE(wait_until([&] { return read_file(run_folder.file("exit-status")).find('\n') != std::string::npos; }))
            << "the run stopped in the background";
        EXPECT_EQ(std::atoi(read_file(run_folder.file("exit-status")).c_str()), c.status);
        EXPECT_EQ(with_placeholders(pane.rows()), padded(banner_then(c.rows)));
        expect_put_back(pane, 25, std::to_string(13 + c.rows.size()), "0");
        ASSERT_TRUE(wait_until([&] { return !read_file(run_folder.file("modes-after")).empty(); }));
        EXPECT_EQ(read_file(run_folder.file("modes-after")), read_file(run_folder.file("modes-before")));
    }
}

struct TerminalNameCase {
    const char* term;  // nullptr: TERM unset
    bool draws;
};

// Runs kestrel with a terminal of its own as standard output (its controlling terminal,
// in the foreground, in raw mode so that every byte arrives as written), standard input
// from /dev/null; gives every byte written to that terminal.
std::string run_on_own_terminal(const ScratchFolder& folder, const char* term, int& status)
{
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
        return "";
    std::string name = ptsname(master);
    std::vector<std::string> environment = kestrel_environment();
    if (term)
        environment.push_back(std::string("TERM=") + term);
    pid_t child = fork();
    if (child == 0) {
        setsid();
        int terminal = open(name.c_str(), O_RDWR);
        termios modes {};
        tcgetattr(terminal, &modes);
        cfmakeraw(&modes);
        tcsetattr(terminal, TCSANOW, &modes);
        int null_device = open("/dev/null", O_RDWR);
        dup2(null_device, 0);
        dup2(terminal, 1);
        dup2(null_device, 2);
        if (chdir(folder.path.c_str()) != 0)
            _exit(126);
        std::vector<char*> envp;
        for (const std::string& entry : environment)
            envp.push_back(const_cast<char*>(entry.c_str()));
        envp.push_back(nullptr);
        std::string program = kestrel_binary();
        char* argv[] = {program.data(), const_cast<char*>("log.txt"), nullptr};
        execve(argv[0], argv, envp.data());
        _exit(127);
    }
    std::string bytes;
    char buffer[4096];
    ssize_t n;
    // Read to the hang-up: the run's last close of the terminal.
    while ((n = read(master, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0)
            bytes.append(buffer, static_cast<std::size_t>(n));
    close(master);
    int wait_status = 0;
    waitpid(child, &wait_status, 0);
    status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
    return bytes;
}

TEST(DumbTerminal, GetsTheReportAsPlainLines)
{
    const TerminalNameCase cases[] = {{nullptr, false}, {"", false}, {"dumb", false}, {"xterm", true}};
    const std::string plain_report =
        "\r\n"
        "KESTREL - Kestrel, the activity log archiver. (C) 1994 by Ada Quill.\r\n"
        "\r\n"
        "From The Rookery BBS, Fernhollow, (555) 010-4477. Kestrel is freeware.\r\n"
        "\r\n"
        "If Kestrel is useful to you, please send the author a donation at:\r\n"
        "\r\n"
        "Ada Quill\r\n"
        "1 Example Lane\r\n"
        "Fernhollow, ZZ 00000\r\n"
        "\r\n"
        "Donations encourage the author to write more free programs.\r\n"
        "\r\n"
        "Source file name         > LOG.TXT\r\n"
        "Today's date is          > MM-DD-YYYY\r\n"
        "\r\n"
        "File not found in module KESTREL  at address SSSS:OOOO\r\n";
    for (const TerminalNameCase& c : cases) {
        ScratchFolder folder;
        int status = -1;
        std::string bytes = run_on_own_terminal(folder, c.term, status);
        std::string name = c.term ? c.term : "unset";
        EXPECT_EQ(status, 53) << name;
        if (c.draws)
            EXPECT_NE(bytes.find("\x1b["), std::string::npos) << "the terminal should be drawn on";
        else
            EXPECT_EQ(with_placeholders(bytes), plain_report) << name;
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
        std::remove(folder.file("exit-status").c_str());
        std::remove(folder.file("modes-after").c_str());
        TmuxPane pane(folder.path, around_kestrel("\"$(printf 'ab\\tcd')\" < /dev/null"), c.width, 25, environment());
        ASSERT_TRUE(pane.started());
        ASSERT_EQ(exit_status(), 0) << c.width << " columns";
        if (!c.rows.empty()) {
            std::vector<std::string> rows = pane.rows();
            for (std::string& row : rows)
                row = std::regex_replace(row, std::regex("[0-9]"), "#");
            EXPECT_EQ(rows, c.rows) << c.width << " columns";
        }
        expect_put_back(pane, 25, "23", "0");
        EXPECT_TRUE(modes_as_found());
    }
}

struct KeyCase {
    std::vector<std::string> keys;  // as tmux sends them
    const char* name;
};

TEST_F(TerminalTest, KeyWaitTakesTheWholeKey)
{
    const KeyCase cases[] = {
        {{"Up"}, "an arrow key"},
        {{"F5"}, "a function key"},
        {{"C-Left"}, "an arrow with a modifier"},
        {{"M-x"}, "Alt with a letter"},
        {{"-l", "\xc3\xa9"}, "a UTF-8 character"},
    };
    for (const KeyCase& c : cases) {
        ScratchFolder run_folder;
        write_file(run_folder.file("LOG.TXT"), "board activity\r\n");
        // What is left once the run ends is read by the shell, waiting 0.2 s for more.
        std::string line = "{ \"$KESTREL\" log.txt; echo $? > exit-status; } 2>/dev/null; "
                           "stty -icanon -echo min 0 time 2; cat > left-over; touch read; exec sleep 600";
        TmuxPane pane(run_folder.path, line, 80, 25, environment());
        ASSERT_TRUE(pane.started());
        pid_t kestrel = -1;
        ASSERT_TRUE(wait_until([&] { return (kestrel = child_process_named(pane.shell_pid(), "kestrel")) > 0; }));
        if (!system_calls_visible(kestrel))
            GTEST_SKIP() << "/proc/PID/syscall cannot be read here (run as root)";
        ASSERT_TRUE(wait_until([&] { return reading_standard_input(kestrel); }));
        pane.keys(c.keys);
        ASSERT_TRUE(wait_until([&] { return file_exists(run_folder.file("read")); })) << c.name;
        EXPECT_EQ(std::atoi(read_file(run_folder.file("exit-status")).c_str()), 53) << c.name;
        EXPECT_EQ(read_file(run_folder.file("left-over")), "") << c.name;
    }
}

}  // namespace
