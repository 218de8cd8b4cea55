// The tests' one support layer: scratch folders and files, running programs, the program's
// logic run as a program, matching reports and records, and a real terminal under tmux.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "shared/shared_cases.h"

// Files and folders.

// A fresh folder under the temporary folder, removed with all it holds (whatever its modes) at the end.
struct ScratchFolder {
    std::string path;
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    std::string file(const std::string& name) const { return path + "/" + name; }
};

// The whole file as bytes; "" when it cannot be read.
std::string read_file(const std::string& path);
// Replaces the file's bytes, creating it with mode 0644 (less the umask); throws when it cannot.
void write_file(const std::string& path, const std::string& bytes);
// Writes the file (a script, usually "#!/bin/sh\n...") and makes it executable (0755).
void write_executable(const std::string& path, const std::string& bytes);
// Whether the name exists (a dangling symbolic link does not).
bool file_exists(const std::string& path);
// Every name under a folder, sorted: a subfolder as "SUB/", followed by its entries as "SUB/NAME".
std::set<std::string> folder_listing(const std::string& folder);
// The first executable NAME in a folder of PATH (/usr/sbin:/usr/bin:/sbin:/bin without one); "" when none.
std::string find_on_path(const std::string& name);

// Running programs.

struct RunResult {
    int status = -1;     // exit status, or 128 + the signal that ended it
    std::string output;  // standard output
    std::string errors;  // standard error
};

// What a program finds at its start besides: signals ignored (every other at its default),
// standard handles closed, a file-size limit in bytes (none when negative), and a terminal
// (none when empty) as its controlling terminal and its standard output.
struct StartConditions {
    std::vector<int> ignored_signals;
    std::vector<int> closed_handles;
    long file_size_limit = -1;
    std::string terminal;
};

// The test's own environment without COMSPEC (in any case) and without the names that the
// entries set, then the entries (NAME=VALUE): what a run sees unless a test says otherwise.
std::vector<std::string> environment_with(const std::vector<std::string>& entries);

// Runs a program (a path, or a name on PATH) in a folder and waits: input from /dev/null, both
// outputs captured, no controlling terminal (as under cron), the environment given as NAME=VALUE
// entries (the test's own when empty), under the start conditions given.
RunResult run_program_in(const std::string& folder, const std::vector<std::string>& arguments,
                         const std::vector<std::string>& environment = {}, const StartConditions& conditions = {});
// Runs a program as run_program_in does, with standard error the same open pipe as standard
// output (as 2>&1 makes it): both streams in output, errors empty.
RunResult run_program_joined(const std::string& folder, const std::vector<std::string>& arguments,
                             const std::vector<std::string>& environment = {});
// Starts a program as run_program_in does, without waiting; its standard output (unless the
// conditions give it a terminal) and standard error go to /dev/null.
pid_t start_program_in(const std::string& folder, const std::vector<std::string>& arguments,
                       const std::vector<std::string>& environment = {}, const StartConditions& conditions = {});
// Waits for a program that start_program_in started: its exit status, or 128 + the signal.
int wait_for_program(pid_t child);

// The built programs' paths.
std::string kestrel_binary();
std::string kestrel_command_binary();
// Whether a program is started through the dynamic loader (its ELF file names one): such a
// program needs descriptors of its own before main, to open its libraries.
bool started_by_the_loader(const std::string& program);
// Why a test cannot run kestrel as root against a board user here (not root, no setpriv);
// empty when it can.
std::string root_refusal();
// Runs the built kestrel in a folder with the tail's words as its arguments, as run_program_in does.
RunResult run_kestrel(const std::string& folder, const std::vector<std::string>& tail,
                      const std::vector<std::string>& environment = {});

// Runs the body as the program's own logic (through run_program) in the folder, standard output
// going to the file named: the process ends with 0, or with the number of the run-time error raised.
// For the inside of EXPECT_EXIT.
[[noreturn]] void run_as_program(const std::string& folder, std::function<void()> body,
                                 const std::string& output_path = "/dev/null");

// Expected reports and records, written out.

// The thirteen banner lines as the redirected report writes them, each ended by CR LF.
extern const char banner_report[];
// The thirteen banner lines as the screen shows them, trailing blanks left out, then the rows given.
std::vector<std::string> banner_rows(const std::vector<std::string>& after = {});
// The five-line archive record, CR LF ended, as a pattern for matches(): deleted says which
// second line; the archive name and date text default to their placeholders.
std::string record_pattern(const std::string& log_path, const std::string& program, bool deleted,
                           const std::string& archive_name = "{name}", const std::string& date_text = "{date}");
// The fatal report's two lines, "\r\n" MESSAGE " in module KESTREL  at address {address}\r\n".
std::string fatal_report(const std::string& message);
// The message of the fatal report that ends a redirected report; "" when it does not end with one.
std::string fatal_message(const std::string& report);
// The SSSS:OOOO of the fatal report that ends a redirected report; "" when it does not end with one.
std::string fatal_address(const std::string& report);

// Whether bytes match a pattern, as matches_pattern() has it (the shared cases' matcher):
// literal but for {date}, {time}, {name}, {address} and {any}.
::testing::AssertionResult matches(const std::string& bytes, const std::string& pattern);
// Whether bytes are the first bytes of some text that matches the pattern (as for a short write).
::testing::AssertionResult matches_prefix(const std::string& bytes, const std::string& pattern);
// The pattern repeated count times.
std::string repeated(const std::string& pattern, int count);

// The output of the date tool for a format ("+%m-%d-%Y"): today as the host's own tool tells it.
std::string date_tool(const std::string& format);
// Today's archive name, MMDDYY, by the test's own clock.
std::string today_archive_name();
// The name of the first file in a folder named with six digits, as a day's archive is; "" when none.
std::string archive_in(const std::string& folder);

// Boards for whole runs under faults.

// The exit status by which a board's script says that the machine refused its setup (no
// loop device, no FUSE, no chattr): the test is skipped, not failed.
constexpr int setup_refused = 200;

// A board's folder (0755): kestrel.cfg naming the archive program. Its scripts and runs see
// PATH, COMSPEC (comspec), KESTREL, KESTREL_COMMAND, WORK (the folder), TODAY (today's archive
// name), then the extra entries.
struct Board {
    ScratchFolder folder;
    std::string comspec;
    std::vector<std::string> extra_environment;

    explicit Board(const std::string& archive_program = "tar -cf");
    std::string file(const std::string& name) const { return folder.file(name); }
    std::vector<std::string> environment() const;
    // Runs a shell script in the folder (sh -u); with private_mounts, in a mount namespace of its own.
    RunResult shell(const std::string& script, bool private_mounts = false) const;
    // Runs the built kestrel in the folder with the tail's words as its arguments.
    RunResult kestrel(const std::vector<std::string>& tail) const;
};

// Why mounts in a private mount namespace cannot be had here (not root, no unshare, a tmpfs
// refused), or "" when they can.
std::string mount_namespace_refusal();
// The same for a loop-mounted ext4 image (no mkfs.ext4, no loop device).
std::string loop_mount_refusal();
// Skips the test where loop_mount_refusal names a reason, with "WHAT skipped: " before it.
#define SKIP_WITHOUT_LOOP_MOUNTS(what)                                   \
    if (std::string refusal = loop_mount_refusal(); !refusal.empty()) \
    GTEST_SKIP() << what " skipped: " << refusal

// A writer process, as a board is: appends numbered lines (line(0), line(1), ...) to the
// log, each with one write, over and over until finish(). With reopening, it opens the log
// for each line and waits a millisecond after it; otherwise it keeps one descriptor open.
class LogWriter {
public:
    LogWriter(const std::string& log, std::function<std::string(long)> line, bool reopening);
    ~LogWriter();
    LogWriter(const LogWriter&) = delete;
    LogWriter& operator=(const LogWriter&) = delete;
    bool started() const { return pid_ > 0; }
    // Stops the writer: the number of lines it wrote, -1 when a write of it failed.
    long finish();

private:
    int stop_[2] = {-1, -1};
    int count_[2] = {-1, -1};
    pid_t pid_ = -1;
};

// A real terminal.

// Polls a condition every 20 ms until it holds (true) or the time is up (false).
bool eventually(const std::function<bool()>& condition, int milliseconds = 5000);
// The word quoted for sh: 'word', with each ' written as '\''.
std::string shell_quoted(const std::string& word);
// The first process that the parent started with the given command name (from /proc); -1 when none.
pid_t child_named(pid_t parent, const std::string& name);
// Why a terminal cannot be had here ("tmux is not installed"), or "" when it can.
std::string tmux_refusal();

// A test on a real terminal, in a fresh folder: skipped where tmux cannot be had.
class TerminalFixture : public ::testing::Test {
protected:
    ScratchFolder folder;
    void SetUp() override
    {
        if (!tmux_refusal().empty())
            GTEST_SKIP() << tmux_refusal();
    }
};

// A pseudo-terminal of the test's own (0600): raw, every byte passes as written, else lines
// arrive as typed (canonical, no echo, no CR translation); held, the test keeps it open past
// every program, else it hangs up when the last one that opened it closes it.
class PseudoTerminal {
public:
    explicit PseudoTerminal(bool raw, bool held = true);
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    // Whether the terminal is open and set up.
    bool ready() const { return ready_; }
    // The terminal's path, for a program to open.
    const std::string& path() const { return path_; }
    // Types the bytes; "" types Ctrl-D on an empty line, the end of a file.
    void type(const std::string& bytes) const;
    // Every byte shown until none has come for the quiet time given.
    std::string shown(int quiet_milliseconds = 200) const;
    // Every byte shown until the terminal hangs up (not held).
    std::string shown_to_hang_up() const;

private:
    int master_ = -1;
    int held_ = -1;
    std::string path_;
    bool ready_ = false;
};

// kestrel.cfg in a folder as a typed-lines terminal: a run reading it waits for each line.
class HeldConfiguration {
public:
    explicit HeldConfiguration(const ScratchFolder& folder);
    // Whether the terminal is in place as kestrel.cfg.
    bool ready() const { return ready_; }
    // Types the bytes; "" types Ctrl-D on an empty line, the end of the file.
    void type(const std::string& bytes) const { terminal_.type(bytes); }

private:
    PseudoTerminal terminal_;
    bool ready_ = false;
};

// The rows given, blank rows added up to the terminal's count, in the form of TmuxTerminal::screen().
std::string screen_of(std::vector<std::string> rows, int row_count = 25);

struct TerminalOptions {
    int columns = 80;
    int rows = 25;
    std::vector<std::string> environment;  // NAME=VALUE entries added to the pane's
    bool whole_line = false;               // the line is run by sh -c as it stands, none of the below
};

// A terminal under a private tmux server running a shell line in a folder (LANG=C.UTF-8, COMSPEC
// kestrel-command), its standard error nowhere; the shell survives Ctrl-C, records the modes
// before and after ("modes-before", "modes-after") and the status ("exit-status"), and stays.
class TmuxTerminal {
public:
    TmuxTerminal(const std::string& folder, const std::string& command, const TerminalOptions& options = {});
    ~TmuxTerminal();
    TmuxTerminal(const TmuxTerminal&) = delete;
    TmuxTerminal& operator=(const TmuxTerminal&) = delete;

    // Whether the tmux server and its session started.
    bool started() const { return started_; }
    // Runs a tmux command on this terminal's server; its standard output.
    std::string tmux(std::vector<std::string> arguments) const;
    // Every row as shown, trailing blanks left out.
    std::vector<std::string> rows() const;
    // Row number (from 1) as shown.
    std::string row(int number) const;
    // Every row as shown, each followed by a line feed: the screen as one text for matches().
    std::string screen() const;
    bool shows(int number, const std::string& text) const { return row(number) == text; }
    // Whether row number comes to match the pattern (as matches() does) within 5 s.
    bool comes_to_show(int number, const std::string& pattern) const;
    bool shows_anywhere(const std::string& text) const;
    // A value of the pane ("cursor_flag", "scroll_region_lower", "cursor_y", ...).
    std::string value(const std::string& name) const;
    // Sends keys as tmux send-keys names them ({"x"}, {"C-c"}, {"-l", "text"}).
    void keys(const std::vector<std::string>& keys) const;
    // One more round trip to the server, by which the keys sent have reached the terminal.
    void settle() const;
    // Whether the shell line has ended.
    bool ended() const;
    // The shell line's exit status, waiting up to 5 s for it; -1 when it does not end.
    int exit_status() const;
    // Whether the terminal is as a run found it: cursor shown, autowrap on, no scrolling region,
    // the cursor at the row and column given (counted from 0).
    ::testing::AssertionResult put_back(int cursor_row, int cursor_column) const;
    // Whether the run holds the terminal: cursor hidden, autowrap off, the last row outside the
    // scrolling region.
    ::testing::AssertionResult taken() const;
    // Whether the modes after the line are those found before it, waiting up to 5 s for them.
    bool modes_as_found() const;
    // The program of that name that the shell started, waiting up to 5 s for it; -1 when none.
    pid_t child_pid(const std::string& name) const;
    // Sends the key until the line ends (a key wait may discard the first): whether it ended.
    bool press_key_until_end(const std::string& key) const;

private:
    std::string folder_;
    std::string socket_;
    int rows_;
    bool started_ = false;
};

// Shell lines for a Board's script with private mounts: ROOT, a root of the test's own with the
// machine's /usr, /dev, /proc and top folders bound in and the programs as /kestrel and
// /kestrel-command; `in_root FOLDER COMMAND...` runs chrooted there with PATH and COMSPEC alone.
extern const char* const private_root_setup;
