#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "run.h"
#include "test_support.h"

namespace {

constexpr int screen_rows = 25;

// Runs a tool found on PATH and gives its standard output; status -1 when it could not run.
std::string run_tool(const std::vector<std::string>& arguments, int* status = nullptr)
{
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0)
        return "";
    pid_t child = fork();
    if (child == 0) {
        int null_device = open("/dev/null", O_RDWR);
        dup2(null_device, 0);
        dup2(pipe_ends[1], 1);
        dup2(null_device, 2);
        close(pipe_ends[0]);
        close(pipe_ends[1]);
        setenv("LANG", "C.UTF-8", 1);
        unsetenv("LC_ALL");
        std::vector<char*> argv;
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(pipe_ends[1]);
    std::string output;
    char buffer[4096];
    ssize_t n;
    while ((n = read(pipe_ends[0], buffer, sizeof buffer)) > 0)
        output.append(buffer, static_cast<std::size_t>(n));
    close(pipe_ends[0]);
    int wait_status = 0;
    waitpid(child, &wait_status, 0);
    if (status)
        *status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
    return output;
}

// Polls a condition for up to a few seconds.
bool eventually(const std::function<bool()>& condition, int milliseconds = 5000)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::string quoted(const std::string& word)
{
    std::string text = "'";
    for (char c : word)
        text += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return text + "'";
}

// A program started by the given process, found through /proc.
pid_t child_named(pid_t parent, const std::string& name)
{
    DIR* processes = opendir("/proc");
    if (!processes)
        return -1;
    pid_t found = -1;
    while (dirent* entry = readdir(processes)) {
        std::string stat = read_file(std::string("/proc/") + entry->d_name + "/stat");
        std::size_t open_paren = stat.find('(');
        std::size_t close_paren = stat.rfind(')');
        if (open_paren == std::string::npos || close_paren == std::string::npos)
            continue;
        std::istringstream fields(stat.substr(close_paren + 2));
        char state;
        pid_t ppid = 0;
        fields >> state >> ppid;
        if (ppid == parent && stat.substr(open_paren + 1, close_paren - open_paren - 1) == name) {
            found = static_cast<pid_t>(std::atoi(entry->d_name));
            break;
        }
    }
    closedir(processes);
    return found;
}

// One 80 x 25 terminal under a private tmux server, running a shell line in the scratch
// folder. The shell survives Ctrl-C and Ctrl-\ (a trap that a program it starts does not
// inherit), records the exit status in a file and keeps the terminal open afterwards.
class Terminal {
public:
    Terminal(const ScratchFolder& folder, const std::string& command) : folder_(folder)
    {
        static int sessions = 0;
        socket_ = "kestrel-test-" + std::to_string(getpid()) + "-" + std::to_string(++sessions);
        // The shell's own messages ("Terminated") must not move the cursor: standard
        // error goes nowhere (Kestrel writes nothing there).
        std::string script =
            "trap : INT QUIT; { " + command + "; echo $? > exit-status; } 2>/dev/null; exec sleep 600";
        int status = -1;
        run_tool({"tmux", "-L", socket_, "-f", "/dev/null", "new-session", "-d", "-x", "80", "-y",
                  std::to_string(screen_rows), "-c", folder.path, "-e", "LANG=C.UTF-8", "-e", "LC_ALL=", "-e",
                  "LC_CTYPE=", "-e", "COMSPEC=" + kestrel_command_binary(), "sh", "-c", script},
                 &status);
        started_ = status == 0;
    }
    ~Terminal() { tmux({"kill-server"}); }

    bool started() const { return started_; }

    std::string tmux(std::vector<std::string> arguments) const
    {
        arguments.insert(arguments.begin(), {"tmux", "-L", socket_});
        return run_tool(arguments);
    }

    // The 25 rows as shown, without trailing blanks.
    std::vector<std::string> rows() const
    {
        std::vector<std::string> shown;
        std::istringstream lines(tmux({"capture-pane", "-p"}));
        std::string line;
        while (std::getline(lines, line))
            shown.push_back(line.substr(0, line.find_last_not_of(' ') + 1));
        shown.resize(screen_rows);
        return shown;
    }
    std::string row(int number) const { return rows()[static_cast<std::size_t>(number - 1)]; }
    bool shows(int number, const std::string& text) const { return row(number) == text; }
    bool shows_anywhere(const std::string& text) const
    {
        for (const std::string& line : rows())
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }

    // A value of the pane: cursor_flag, scroll_region_lower, ...
    std::string value(const std::string& name) const
    {
        std::string shown = tmux({"display-message", "-p", "#{" + name + "}"});
        return shown.substr(0, shown.find('\n'));
    }

    void keys(const std::string& keys) const { tmux({"send-keys", keys}); }
    // One more round trip to the server, by which the keys sent have reached the terminal.
    void settle() const { tmux({"display-message", "-p", ""}); }

    bool ended() const { return file_exists(folder_.file("exit-status")); }
    int exit_status() const
    {
        if (!eventually([&] { return read_file(folder_.file("exit-status")).find('\n') != std::string::npos; }))
            return -1;
        return std::atoi(read_file(folder_.file("exit-status")).c_str());
    }

    // Kestrel, while it runs as the shell's child.
    pid_t kestrel_pid() const
    {
        pid_t shell = static_cast<pid_t>(std::atoi(value("pane_pid").c_str()));
        pid_t kestrel = -1;
        eventually([&] { return (kestrel = child_named(shell, "kestrel")) > 0; });
        return kestrel;
    }

    // The key wait reads once the type-ahead is discarded; a key that came before
    // that is discarded too, so the key is sent again until the run ends.
    bool press_key_until_end(const std::string& key) const
    {
        for (int attempt = 0; attempt < 10; ++attempt) {
            keys(key);
            if (eventually([&] { return ended(); }, 300))
                return true;
        }
        return false;
    }

private:
    const ScratchFolder& folder_;
    std::string socket_;
    bool started_ = false;
};

std::string kestrel_line(const std::string& arguments)
{
    return quoted(kestrel_binary()) + " " + arguments;
}

// The banner's thirteen rows, from row 1.
std::vector<std::string> banner_rows()
{
    return std::vector<std::string>(std::begin(banner_lines), std::end(banner_lines));
}

const std::regex date_row("Today's date is          > [0-9]{2}-[0-9]{2}-[0-9]{4}");
const std::regex report_row("(File not found|Input past end of file) in module KESTREL  at address "
                            "[0-9A-F]{4}:[0-9A-F]{4}");

// The rows with the date and the call address, which vary, written as placeholders.
std::vector<std::string> with_placeholders(std::vector<std::string> rows)
{
    for (std::string& row : rows) {
        if (std::regex_match(row, date_row))
            row = "Today's date is          > MM-DD-YYYY";
        if (std::regex_match(row, report_row))
            row = row.substr(0, row.size() - 9) + "SSSS:OOOO";
    }
    return rows;
}

void expect_terminal_put_back(const Terminal& terminal, const std::string& cursor_row)
{
    EXPECT_EQ(terminal.value("cursor_flag"), "1");
    EXPECT_EQ(terminal.value("scroll_region_upper"), "0");
    EXPECT_EQ(terminal.value("scroll_region_lower"), std::to_string(screen_rows - 1));
    EXPECT_EQ(terminal.value("wrap_flag"), "1");
    EXPECT_EQ(terminal.value("cursor_y"), cursor_row);
    EXPECT_EQ(terminal.value("cursor_x"), "0");
}

// The screen of a run that ends at the missing kestrel.cfg, without the key wait's rows.
std::vector<std::string> missing_configuration_rows()
{
    std::vector<std::string> rows = banner_rows();
    rows.insert(rows.end(), {"Source file name         > LOG.TXT", "Today's date is          > MM-DD-YYYY", "",
                             "File not found in module KESTREL  at address SSSS:OOOO"});
    return rows;
}

std::vector<std::string> padded(std::vector<std::string> rows)
{
    rows.resize(screen_rows);
    return rows;
}

// An archive program: a shell script, to be named on kestrel.cfg's first line.
std::string write_archive_script(const ScratchFolder& folder, const std::string& body)
{
    std::string path = folder.file("pack.sh");
    write_file(path, "#!/bin/sh\n" + body);
    chmod(path.c_str(), 0755);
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
        int status = -1;
        run_tool({"tmux", "-V"}, &status);
        if (status != 0)
            GTEST_SKIP() << "tmux is not installed";
    }
};

TEST_F(ScreenTest, MissingConfigurationReportWaitsForAKey)
{
    Terminal terminal(folder, kestrel_line("log.txt"));
    ASSERT_TRUE(terminal.started());
    ASSERT_TRUE(eventually([&] { return terminal.shows(19, "Hit any key to return to system"); }))
        << ::testing::PrintToString(terminal.rows());

    std::vector<std::string> expected = missing_configuration_rows();
    expected.insert(expected.end(), {"", "Hit any key to return to system"});
    EXPECT_EQ(with_placeholders(terminal.rows()), padded(expected));
    EXPECT_EQ(terminal.value("cursor_flag"), "0");
    EXPECT_EQ(terminal.value("scroll_region_lower"), std::to_string(screen_rows - 2));
    EXPECT_FALSE(terminal.ended());

    ASSERT_TRUE(terminal.press_key_until_end("x"));
    EXPECT_EQ(terminal.exit_status(), 53);
    EXPECT_EQ(with_placeholders(terminal.rows()), padded(expected));
    expect_terminal_put_back(terminal, "19");
}

TEST_F(ScreenTest, TypeAheadDoesNotEndTheKeyWait)
{
    ASSERT_TRUE(make_configuration_pipe(folder));
    Terminal terminal(folder, kestrel_line("log.txt"));
    ASSERT_TRUE(terminal.started());
    ASSERT_TRUE(eventually([&] { return std::regex_match(terminal.row(15), date_row); }));
    // Typed while the run waits at kestrel.cfg; the run reads no key until the key wait.
    terminal.keys("abc");
    terminal.settle();
    write_configuration_pipe(folder, "");
    ASSERT_TRUE(eventually([&] { return terminal.shows(19, "Hit any key to return to system"); }))
        << ::testing::PrintToString(terminal.rows());
    // Nothing of the typing shows: the run's terminal modes do not echo.
    std::vector<std::string> expected = banner_rows();
    expected.insert(expected.end(), {"Source file name         > LOG.TXT", "Today's date is          > MM-DD-YYYY", "",
                                     "Input past end of file in module KESTREL  at address SSSS:OOOO", "",
                                     "Hit any key to return to system"});
    EXPECT_EQ(with_placeholders(terminal.rows()), padded(expected));
    EXPECT_FALSE(eventually([&] { return terminal.ended(); }, 500)) << "the type-ahead ended the key wait";

    // Ctrl-C is a key there.
    ASSERT_TRUE(terminal.press_key_until_end("C-c"));
    EXPECT_EQ(terminal.exit_status(), 62);
    expect_terminal_put_back(terminal, "19");
}

TEST_F(ScreenTest, NoKeyWaitWithInputFromNullDevice)
{
    Terminal terminal(folder, kestrel_line("log.txt < /dev/null"));
    ASSERT_TRUE(terminal.started());
    EXPECT_EQ(terminal.exit_status(), 53);
    EXPECT_EQ(with_placeholders(terminal.rows()), padded(missing_configuration_rows()));
    expect_terminal_put_back(terminal, "17");
}

struct CommandOutputCase {
    int lines;      // printed by the archive program
    int first_row;  // of the rows compared
    std::vector<std::string> rows;  // from first_row to the last row
    const char* cursor_y;  // the row after the last line, counted from 0
};

TEST_F(ScreenTest, RunContinuesBelowTheArchiveProgramsOutput)
{
    const CommandOutputCase cases[] = {
        {3, 16,
         {"Archive program used     > SCRIPT", "Activity log archived to > MMDDYY",
          "packing LOG.TXT as MMDDYY, line 1", "packing LOG.TXT as MMDDYY, line 2",
          "packing LOG.TXT as MMDDYY, line 3", "Deleting                 > LOG.TXT", "", "", "", ""},
         "21"},
        // The output scrolls the whole screen; the run's lines still follow it, and the
        // last row is blank at the end.
        {40, 21,
         {"packing LOG.TXT as MMDDYY, line 39", "packing LOG.TXT as MMDDYY, line 40",
          "Deleting                 > LOG.TXT", "", ""},
         "23"},
    };
    for (const CommandOutputCase& c : cases) {
        ScratchFolder run_folder;
        std::string script = write_archive_script(
            run_folder, "i=1\nwhile [ $i -le " + std::to_string(c.lines) +
                            " ]; do echo \"packing $2 as $1, line $i\"; i=$((i + 1)); done\n");
        write_file(run_folder.file("kestrel.cfg"), script + "\r\n");
        write_file(run_folder.file("LOG.TXT"), "board activity\r\n");
        Terminal terminal(run_folder, kestrel_line("log.txt"));
        ASSERT_TRUE(terminal.started());
        ASSERT_EQ(terminal.exit_status(), 0) << ::testing::PrintToString(terminal.rows());

        std::vector<std::string> rows = terminal.rows();
        std::vector<std::string> compared;
        for (std::size_t row = static_cast<std::size_t>(c.first_row - 1); row < rows.size(); ++row) {
            std::string shown = rows[row] == "Archive program used     > " + script
                                    ? "Archive program used     > SCRIPT"
                                    : rows[row];
            shown = std::regex_replace(shown, std::regex("(archived to > |as )[0-9]{6}"), "$1MMDDYY");
            compared.push_back(shown);
        }
        EXPECT_EQ(compared, c.rows) << c.lines << " lines";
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

        Terminal terminal(run_folder, kestrel_line("log.txt"));
        ASSERT_TRUE(terminal.started());
        if (c.during_command) {
            ASSERT_TRUE(eventually([&] { return terminal.shows(18, "archiving"); }));
        } else {
            ASSERT_TRUE(eventually([&] { return std::regex_match(terminal.row(15), date_row); }));
            EXPECT_EQ(terminal.value("cursor_flag"), "0");
            EXPECT_EQ(terminal.value("scroll_region_lower"), std::to_string(screen_rows - 2));
        }
        pid_t kestrel = terminal.kestrel_pid();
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
    Terminal terminal(folder, kestrel_line("log.txt"));
    ASSERT_TRUE(terminal.started());
    ASSERT_TRUE(eventually([&] { return std::regex_match(terminal.row(15), date_row); }));
    terminal.keys("C-c");
    terminal.keys("C-\\");
    terminal.settle();
    write_configuration_pipe(folder, script + "\r\n");

    // The archive program gets the dispositions found at start: Ctrl-C ends it, and
    // the run goes on to report that.
    ASSERT_TRUE(eventually([&] { return terminal.shows(18, "archiving"); })) << ::testing::PrintToString(terminal.rows());
    terminal.keys("C-c");
    EXPECT_EQ(terminal.exit_status(), 1);
    EXPECT_TRUE(terminal.shows_anywhere("Archive program failed (exit status 130), activity log not deleted."))
        << ::testing::PrintToString(terminal.rows());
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
    Terminal terminal(folder, "{ while [ ! -e closed ]; do sleep 0.01; done; " + kestrel_line("log.txt") +
                                  "; echo $? > kestrel-status; } | { exec 0<&-; touch closed; }; echo next");
    ASSERT_TRUE(terminal.started());
    ASSERT_EQ(terminal.exit_status(), 0);
    EXPECT_EQ(read_file(folder.file("kestrel-status")), "0\n");

    std::string log = read_file(folder.file("LOG.TXT"));
    EXPECT_TRUE(std::regex_match(log, std::regex("LOG.TXT archived to [0-9]{6} with .*\r\n"
                                                 "LOG.TXT was DELETED.\r\n"
                                                 "[^\r\n]+\r\n[^\r\n]+\r\n\r\n")))
        << log;
    // Only cleared: nothing of the report is shown on the terminal, and what comes after
    // the run is written with the terminal's own attributes again.
    EXPECT_EQ(terminal.rows(), padded({"next"}));
    EXPECT_EQ(terminal.tmux({"capture-pane", "-p", "-e", "-E", "0"}), "next\n");
}

}  // namespace
