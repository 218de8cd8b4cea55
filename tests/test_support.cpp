#include "test_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

ScratchFolder::ScratchFolder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "kestrel-test-XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data()))
        throw std::runtime_error("mkdtemp failed");
    path = buffer.data();
}

ScratchFolder::~ScratchFolder()
{
    std::error_code ignored;
    std::filesystem::permissions(path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 ignored);
    std::filesystem::remove_all(path, ignored);
}

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void write_file(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

bool file_exists(const std::string& path)
{
    return access(path.c_str(), F_OK) == 0;
}

RunResult run_program_in(const std::string& folder, const std::vector<std::string>& arguments,
                         const std::vector<std::string>& environment)
{
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0)
        throw std::runtime_error("pipe failed");
    pid_t child = fork();
    if (child == 0) {
        int null_input = open("/dev/null", O_RDONLY);
        dup2(null_input, 0);
        dup2(pipe_ends[1], 1);
        close(pipe_ends[0]);
        close(pipe_ends[1]);
        // No controlling terminal: the run has no screen, as under cron.
        setsid();
        if (chdir(folder.c_str()) != 0)
            _exit(126);
        std::vector<char*> argv;
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (const std::string& entry : environment)
            envp.push_back(const_cast<char*>(entry.c_str()));
        envp.push_back(nullptr);
        execve(argv[0], argv.data(), environment.empty() ? environ : envp.data());
        _exit(127);
    }
    close(pipe_ends[1]);
    RunResult result;
    char buffer[4096];
    ssize_t n;
    while ((n = read(pipe_ends[0], buffer, sizeof buffer)) > 0)
        result.output.append(buffer, static_cast<std::size_t>(n));
    close(pipe_ends[0]);
    int status = 0;
    waitpid(child, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

std::string kestrel_binary()
{
    return KESTREL_BINARY;
}

std::string kestrel_command_binary()
{
    return KESTREL_COMMAND_BINARY;
}

std::string run_tool_output(const std::vector<std::string>& arguments, int* status)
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
        *status = WIFEXITED(wait_status) && WEXITSTATUS(wait_status) != 127 ? WEXITSTATUS(wait_status) : -1;
    return output;
}

bool wait_until(const std::function<bool()>& condition, int milliseconds)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

pid_t child_process_named(pid_t parent, const std::string& name)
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

RunResult run_program_started(const std::string& folder, const std::vector<std::string>& arguments,
                              const std::vector<std::string>& environment, const StartConditions& conditions)
{
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0)
        throw std::runtime_error("pipe failed");
    pid_t child = fork();
    if (child == 0) {
        int null_input = open("/dev/null", O_RDONLY);
        dup2(null_input, 0);
        dup2(pipe_ends[1], 1);
        close(null_input);
        close(pipe_ends[0]);
        close(pipe_ends[1]);
        setsid();
        if (chdir(folder.c_str()) != 0)
            _exit(126);
        for (int number : conditions.ignored_signals)
            signal(number, SIG_IGN);
        if (conditions.file_size_limit >= 0) {
            rlimit limit {static_cast<rlim_t>(conditions.file_size_limit), static_cast<rlim_t>(conditions.file_size_limit)};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        for (int handle : conditions.closed_handles)
            close(handle);
        std::vector<char*> argv;
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (const std::string& entry : environment)
            envp.push_back(const_cast<char*>(entry.c_str()));
        envp.push_back(nullptr);
        execve(argv[0], argv.data(), environment.empty() ? environ : envp.data());
        _exit(127);
    }
    close(pipe_ends[1]);
    RunResult result;
    char buffer[4096];
    ssize_t n;
    while ((n = read(pipe_ends[0], buffer, sizeof buffer)) > 0)
        result.output.append(buffer, static_cast<std::size_t>(n));
    close(pipe_ends[0]);
    int status = 0;
    waitpid(child, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

TmuxPane::TmuxPane(const std::string& folder, const std::string& shell_line, int columns, int rows,
                   const std::vector<std::string>& environment)
    : rows_(rows)
{
    static int panes = 0;
    socket_ = "kestrel-pane-" + std::to_string(getpid()) + "-" + std::to_string(++panes);
    std::vector<std::string> arguments = {"tmux", "-L", socket_, "-f", "/dev/null", "new-session", "-d",
                                          "-x", std::to_string(columns), "-y", std::to_string(rows),
                                          "-c", folder, "-e", "LANG=C.UTF-8", "-e", "LC_ALL=", "-e", "LC_CTYPE="};
    for (const std::string& entry : environment)
        arguments.insert(arguments.end(), {"-e", entry});
    arguments.insert(arguments.end(), {"sh", "-c", shell_line});
    int status = -1;
    run_tool_output(arguments, &status);
    started_ = status == 0;
}

TmuxPane::~TmuxPane()
{
    tmux({"kill-server"});
}

std::string TmuxPane::tmux(std::vector<std::string> arguments) const
{
    arguments.insert(arguments.begin(), {"tmux", "-L", socket_});
    return run_tool_output(arguments);
}

std::vector<std::string> TmuxPane::rows() const
{
    std::vector<std::string> shown;
    std::istringstream lines(tmux({"capture-pane", "-p"}));
    std::string line;
    while (std::getline(lines, line))
        shown.push_back(line.substr(0, line.find_last_not_of(' ') + 1));
    shown.resize(static_cast<std::size_t>(rows_));
    return shown;
}

std::string TmuxPane::value(const std::string& name) const
{
    std::string shown = tmux({"display-message", "-p", "#{" + name + "}"});
    return shown.substr(0, shown.find('\n'));
}

void TmuxPane::keys(const std::vector<std::string>& keys) const
{
    std::vector<std::string> arguments = {"send-keys"};
    arguments.insert(arguments.end(), keys.begin(), keys.end());
    tmux(arguments);
}

pid_t TmuxPane::shell_pid() const
{
    return static_cast<pid_t>(std::atoi(value("pane_pid").c_str()));
}

bool tmux_available()
{
    int status = -1;
    run_tool_output({"tmux", "-V"}, &status);
    return status == 0;
}
