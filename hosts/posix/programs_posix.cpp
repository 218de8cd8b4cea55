// The POSIX host's child processes: the search for a program as execvp makes it (never
// through /bin/sh), its start in a vfork child, and the wait for its status.
#include "host.h"
#include "posix_command.h"
#include "posix_files.h"
#include "posix_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace {

// Written by a vfork child that could not run its program, read by the parent when it
// runs again.
int child_start_error = 0;

// A program to start, made ready before any child exists: a vfork child runs in its
// parent's memory and must not allocate.
struct ProgramStart {
    const Text& path;
    std::vector<Text> candidates;  // the paths to try in turn; none: the path as it stands
    std::vector<char*> argv;
    const int* standard_handles;   // replacements for 0, 1 and 2 (-1: kept), or null
};

// The paths to try for a program, as execvp tries them but never through /bin/sh.
std::vector<Text> program_candidates(const Text& name, bool search_path)
{
    // A name with a "/" stands as it is; "" among the folders is the current folder.
    std::vector<Text> candidates;
    if (!search_path || name.empty() || name.find('/') != Text::npos)
        return candidates;
    bool from_path = false;
    Text folders = host_program_folders(from_path);
    for (std::size_t start = 0;;) {
        std::size_t end = folders.find(':', start);
        Text folder = folders.substr(start, end == Text::npos ? Text::npos : end - start);
        candidates.push_back(folder.empty() ? name : folder + "/" + name);
        if (end == Text::npos)
            return candidates;
        start = end + 1;
    }
}

// Whether the search for a program goes on after a candidate's answer, as execvp's does.
bool search_goes_on(int answer, int& error)
{
    // Missing, on a path through a file, or not to be run (EACCES kept as the answer).
    if (answer == EACCES)
        error = EACCES;
    return answer == EACCES || answer == ENOENT || answer == ENOTDIR;
}

// What execve would answer for the path, asked without running it; 0 for a file it may run.
int start_answer(const Text& path)
{
    // Whether the file is a program at all shows only when it is started.
    struct stat status {};
    if (stat(path.c_str(), &status) != 0)
        return errno;
    if (!S_ISREG(status.st_mode))
        return EACCES;
    return faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) == 0 ? 0 : errno;
}

// A program's start made ready: its candidates and its argv.
ProgramStart prepare_start(const Text& path, const std::vector<Text>& arguments, const int* standard_handles,
                           bool search_path)
{
    ProgramStart start{path, program_candidates(path, search_path), {}, standard_handles};
    start.argv.reserve(arguments.size() + 1);
    for (const Text& argument : arguments)
        start.argv.push_back(const_cast<char*>(argument.c_str()));
    start.argv.push_back(nullptr);
    return start;
}

// The replacements put in place of 0, 1 and 2, which stay open across the exec.
bool put_standard_handles(const int* standard_handles)
{
    for (int handle = 0; standard_handles && handle < 3; ++handle) {
        int replacement = standard_handles[handle];
        if (replacement < 0)
            continue;
        if (replacement == handle ? fcntl(handle, F_SETFD, 0) != 0 : dup2(replacement, handle) < 0)
            return false;
    }
    return true;
}

// Runs the program in this process; gives the error when no candidate could be run.
int exec_program(const ProgramStart& start, const sigset_t* found_mask)
{
    // Safe in a vfork child: it neither allocates nor changes anything but the kernel's state.
    // found_mask, when given, is put back once the dispositions are those found at start.
    if (!put_standard_handles(start.standard_handles))
        return errno;
    restore_found_dispositions();
    if (found_mask)
        sigprocmask(SIG_SETMASK, found_mask, nullptr);
    if (start.candidates.empty()) {
        execve(start.path.c_str(), start.argv.data(), environ);
        return errno;
    }
    int error = ENOENT;
    for (const Text& candidate : start.candidates) {
        execve(candidate.c_str(), start.argv.data(), environ);
        if (!search_goes_on(errno, error))
            return errno;
    }
    return error;
}

// The vfork child, in a frame of its own so that nothing it does touches the parent's.
[[noreturn, gnu::noinline]] void start_in_child(const ProgramStart& start, const sigset_t& found_mask)
{
    child_start_error = exec_program(start, &found_mask);
    _exit(127);
}

}  // namespace

std::size_t host_longest_command() { return 124; }

bool host_reports_command_status() { return true; }

HostCondition host_run_program(const Text& path, const std::vector<Text>& arguments, int& status,
                               const int* standard_handles, bool search_path)
{
    ProgramStart start = prepare_start(path, arguments, standard_handles, search_path);
    // Until it execs, the child runs in this process's memory: every signal waits until the
    // child has the dispositions found at start. A real-time signal in the moment before
    // the exec still meets the run's handler, which there only ends the child as the
    // signal's default would.
    sigset_t all, found_mask;
    sigfillset(&all);
    sigprocmask(SIG_SETMASK, &all, &found_mask);
    child_start_error = 0;
    pid_t child = vfork();
    if (child == 0)
        start_in_child(start, found_mask);
    int error = child < 0 ? errno : child_start_error;
    sigprocmask(SIG_SETMASK, &found_mask, nullptr);
    if (child < 0)
        return posix_condition_of(error);

    int wait_status = 0;
    while (waitpid(child, &wait_status, 0) < 0) {
        if (errno != EINTR)
            return posix_condition_of(errno);
    }
    if (error != 0)
        return posix_condition_of(error);
    status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
    return HostCondition::none;
}

Text host_program_folders(bool& from_path)
{
    Text folders;
    from_path = host_environment_value("PATH", folders);
    return from_path ? folders : Text("/bin:/usr/bin");
}

HostCondition host_find_program(const Text& name, Text& path)
{
    std::vector<Text> candidates = program_candidates(name, true);
    path.clear();
    if (candidates.empty()) {
        path = name;
        return posix_condition_of(start_answer(name));
    }
    int error = ENOENT;
    for (const Text& candidate : candidates) {
        int answer = start_answer(candidate);
        if (!search_goes_on(answer, error)) {
            path = candidate;
            return posix_condition_of(answer);
        }
    }
    return posix_condition_of(error);
}

HostCondition host_exec_program(const Text& path, const std::vector<Text>& arguments,
                                const int* standard_handles, bool search_path)
{
    ProgramStart start = prepare_start(path, arguments, standard_handles, search_path);
    return posix_condition_of(exec_program(start, nullptr));
}

