// The POSIX host: files, names, the clock and child processes. The file guards are in
// files_posix.cpp, the terminal and the signals in host_terminal.cpp, the key wait in
// key_wait.cpp.
#include "host.h"
#include "posix_command.h"
#include "posix_files.h"
#include "posix_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

// The one table from host errors to the MS-DOS conditions.
HostCondition posix_condition_of(int error)
{
    switch (error) {
    case 0:
        return HostCondition::none;
    case ENOENT:
        return HostCondition::file_not_found;
    case ENOTDIR:
    case ELOOP:
        return HostCondition::path_not_found;
    case EACCES:
    case EPERM:
    case EISDIR:
        return HostCondition::access_denied;
    case EBUSY:
    case ETXTBSY:
    case EAGAIN:
        return HostCondition::sharing_violation;
    case EROFS:
        return HostCondition::write_protected;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return HostCondition::disk_full;
    case ENOMEDIUM:
        return HostCondition::drive_not_ready;
    case EMEDIUMTYPE:
        return HostCondition::media_unknown;
    case ENXIO:
    case ENODEV:
        return HostCondition::no_such_unit;
    case EMFILE:
    case ENFILE:
        return HostCondition::too_many_open_files;
    case ENOMEM:
        return HostCondition::out_of_memory;
    case EIO:
        return HostCondition::input_output_error;
    default:
        return HostCondition::general_failure;
    }
}

namespace {

// The arguments joined by blanks, as host_command_tail gives them.
Text command_tail;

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

bool host_start(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            command_tail += ' ';
        command_tail += argv[i];
    }
    return start_process_hygiene() && take_over_signals();
}

Text host_command_tail()
{
    return command_tail;
}

bool host_environment_value(const char* name, Text& value)
{
    // The C library's lookup: the first entry that begins exactly with the name and "=".
    const char* found = std::getenv(name);
    if (found)
        value = found;
    return found != nullptr;
}

void host_exit(int status)
{
    release_held_folders();
    _exit(status);
}

bool host_is_terminal(int handle)
{
    return isatty(handle) == 1;
}

void host_write_standard_output(const Text& bytes)
{
    write_all(1, bytes.data(), bytes.size());
}

HostCondition host_current_directory(Text& directory)
{
    std::vector<char> buffer(256);
    for (;;) {
        if (getcwd(buffer.data(), buffer.size())) {
            directory = buffer.data();
            return HostCondition::none;
        }
        if (errno != ERANGE)
            return posix_condition_of(errno);
        buffer.resize(buffer.size() * 2);
    }
}

HostCondition host_drive_root(Text& name, Text& root)
{
    root.assign(1, '/');
    // There are no drive letters here: "A:" names a drive that this host does not have.
    return name.size() >= 2 && name[1] == ':' ? HostCondition::no_such_unit : HostCondition::none;
}

HostCondition host_current_directory_on(const Text&, Text& directory)
{
    return host_current_directory(directory);
}

char host_separator()
{
    return '/';
}

bool host_file_system_matches_case()
{
    return false;
}

EntryKind host_entry_kind(const Text& path)
{
    struct stat status {};
    if (stat(path.c_str(), &status) != 0)
        return lstat(path.c_str(), &status) == 0 ? EntryKind::other : EntryKind::missing;
    if (S_ISREG(status.st_mode))
        return EntryKind::file;
    if (S_ISDIR(status.st_mode))
        return EntryKind::directory;
    return EntryKind::other;
}

EntryKind host_entry_kind_unfollowed(const Text& path)
{
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0)
        return EntryKind::missing;
    if (S_ISLNK(status.st_mode))
        return EntryKind::link;
    if (S_ISREG(status.st_mode))
        return EntryKind::file;
    if (S_ISDIR(status.st_mode))
        return EntryKind::directory;
    return EntryKind::other;
}

HostCondition host_list_directory(const Text& path, std::vector<Text>& names)
{
    // getdents64 straight into one buffer: opendir would also fstat the folder, and
    // readdir copy every entry once more.
    int directory = open_retrying(path.c_str(), O_RDONLY | O_DIRECTORY);
    if (directory < 0)
        return errno == ENOENT ? HostCondition::path_not_found : posix_condition_of(errno);
    alignas(8) char entries[16384];
    ssize_t length;
    while ((length = getdents64(directory, entries, sizeof entries)) > 0) {
        for (ssize_t at = 0; at < length;) {
            const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                names.emplace_back(entry->d_name);
            at += entry->d_reclen;
        }
    }
    ::close(directory);
    return HostCondition::none;
}

std::size_t host_longest_component()
{
    return NAME_MAX;
}

std::size_t host_longest_path()
{
    return PATH_MAX - 1;
}

HostCondition host_remove_file(const Text& path)
{
    const char* entry = nullptr;
    int folder = held_folder_of(path, entry);
    int result = folder >= 0 ? ::unlinkat(folder, entry, 0) : ::unlink(path.c_str());
    return result == 0 ? HostCondition::none : posix_condition_of(errno);
}

HostCondition host_read_at(int descriptor, std::uint64_t offset, char* buffer, std::size_t count,
                           std::size_t& delivered)
{
    ssize_t n;
    do
        n = ::pread(descriptor, buffer, count, static_cast<off_t>(offset));
    while (n < 0 && errno == EINTR);
    if (n < 0)
        return posix_condition_of(errno);
    delivered = static_cast<std::size_t>(n);
    return HostCondition::none;
}

HostCondition host_read(int descriptor, char* buffer, std::size_t count, std::size_t& delivered)
{
    ssize_t n;
    do
        n = ::read(descriptor, buffer, count);
    while (n < 0 && errno == EINTR);
    if (n < 0)
        return posix_condition_of(errno);
    delivered = static_cast<std::size_t>(n);
    return HostCondition::none;
}

HostCondition host_set_write_position(int descriptor, std::uint64_t offset)
{
    forget_opened_status(descriptor);
    int flags = fcntl(descriptor, F_GETFL);
    if (flags < 0)
        return posix_condition_of(errno);
    // An append-only file refuses this: its text can only grow at the end.
    if ((flags & O_APPEND) && fcntl(descriptor, F_SETFL, flags & ~O_APPEND) != 0)
        return posix_condition_of(errno);
    if (lseek(descriptor, static_cast<off_t>(offset), SEEK_SET) < 0)
        return posix_condition_of(errno);
    return HostCondition::none;
}

HostCondition host_write(int descriptor, const char* buffer, std::size_t count, std::size_t& written)
{
    forget_opened_status(descriptor);
    ssize_t n;
    do
        n = ::write(descriptor, buffer, count);
    while (n < 0 && errno == EINTR);
    if (n < 0) {
        written = 0;
        return posix_condition_of(errno);
    }
    written = static_cast<std::size_t>(n);
    return HostCondition::none;
}

HostCondition host_flush_to_disk(int descriptor)
{
    int result;
    do
        result = fsync(descriptor);
    while (result < 0 && errno == EINTR);
    if (result < 0 && errno != EINVAL && errno != EROFS)
        return posix_condition_of(errno);
    return HostCondition::none;
}

HostCondition host_close(int descriptor)
{
    forget_opened_kind(descriptor);
    // Linux frees the descriptor even when close is interrupted: never close it twice.
    if (::close(descriptor) != 0 && errno != EINTR)
        return posix_condition_of(errno);
    return HostCondition::none;
}

HostCondition host_open_for_redirection(const Text& path, bool append, bool input, int& descriptor)
{
    int flags = input ? O_RDONLY : O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC);
    descriptor = open_retrying(path.c_str(), flags, 0666);
    return descriptor >= 0 ? HostCondition::none : posix_condition_of(errno);
}

ClockReading host_read_clock()
{
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    // The calendar of one second in one time zone is converted once: a run reads the clock
    // several times within the same second. The zone is TZ as the C library reads it.
    static time_t converted_second = 0;
    static bool converted = false;
    static bool zone_named = false;
    static Text converted_zone;
    static tm local {};
    Text zone;
    bool named = host_environment_value("TZ", zone);
    if (!converted || now.tv_sec != converted_second || zone_named != named || converted_zone != zone) {
        localtime_r(&now.tv_sec, &local);
        converted_second = now.tv_sec;
        converted = true;
        zone_named = named;
        converted_zone = zone;
    }
    return ClockReading{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                        local.tm_min,         local.tm_sec,     now.tv_nsec};
}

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

void host_write_host_line(int handle, const Text& line)
{
    Text bytes = line + '\n';
    write_all(handle, bytes.data(), bytes.size());
}

bool host_error_output_is_standard_output()
{
    struct stat output {}, error {};
    if (fstat(1, &output) != 0 || fstat(2, &error) != 0)
        return true;
    // Two opens of one terminal are different open files but one screen.
    if (S_ISCHR(output.st_mode) && S_ISCHR(error.st_mode) && output.st_rdev == error.st_rdev)
        return true;
    return output.st_dev == error.st_dev && output.st_ino == error.st_ino;
}

bool host_shape_component(Text&)
{
    return true;
}
