// Shared helpers of the tests: scratch folders, files as bytes, and running the programs.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

struct ScratchFolder {
    std::string path;
    ScratchFolder();
    ~ScratchFolder();
    std::string file(const std::string& name) const { return path + "/" + name; }
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);
bool file_exists(const std::string& path);

struct RunResult {
    int status = -1;  // exit status, or 128 + signal
    std::string output;  // standard output
};

// Runs a program in a folder with the given arguments and environment (as NAME=VALUE
// entries; the current environment when empty), standard input from /dev/null and
// standard output captured.
RunResult run_program_in(const std::string& folder, const std::vector<std::string>& arguments,
                         const std::vector<std::string>& environment = {});

std::string kestrel_binary();
std::string kestrel_command_binary();

// Runs a tool found on PATH, standard input and error on /dev/null, and gives its standard
// output; status (when given) is its exit status, or -1 when it could not run.
std::string run_tool_output(const std::vector<std::string>& arguments, int* status = nullptr);

// Polls a condition every 10 ms for up to the given time; true once it holds.
bool wait_until(const std::function<bool()>& condition, int milliseconds = 5000);

// The first child of a process with the given command name, found through /proc; -1 if none.
pid_t child_process_named(pid_t parent, const std::string& name);

// How a program is started: signals ignored, standard handles closed, a file-size limit
// in bytes (none when negative).
struct StartConditions {
    std::vector<int> ignored_signals;
    std::vector<int> closed_handles;
    long file_size_limit = -1;
};

// run_program_in, started under the given conditions.
RunResult run_program_started(const std::string& folder, const std::vector<std::string>& arguments,
                              const std::vector<std::string>& environment, const StartConditions& conditions);

// One terminal of a private tmux server (columns x rows, LANG=C.UTF-8), running a shell
// line in a folder; the server is killed with the object.
class TmuxPane {
public:
    TmuxPane(const std::string& folder, const std::string& shell_line, int columns = 80, int rows = 25,
             const std::vector<std::string>& environment = {});
    ~TmuxPane();
    TmuxPane(const TmuxPane&) = delete;
    TmuxPane& operator=(const TmuxPane&) = delete;

    bool started() const { return started_; }
    std::string tmux(std::vector<std::string> arguments) const;
    // Every row as shown, without trailing blanks.
    std::vector<std::string> rows() const;
    // A value of the pane's format: cursor_flag, wrap_flag, scroll_region_lower, ...
    std::string value(const std::string& name) const;
    void keys(const std::vector<std::string>& keys) const;
    pid_t shell_pid() const;

private:
    std::string socket_;
    int rows_;
    bool started_ = false;
};

// True when tmux runs on this machine.
bool tmux_available();
