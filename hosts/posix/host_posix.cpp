// The POSIX host: files, names, the clock and child processes. The terminal, the key
// wait and the signals are in host_terminal.cpp.
#include "host.h"
#include "posix_files.h"
#include "posix_terminal.h"
#include "posix_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace {

Text command_tail;

// The one table from host errors to the MS-DOS conditions.
HostCondition condition_of(int error)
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
    default:
        return HostCondition::general_failure;
    }
}

Text parent_directory(const Text& path)
{
    std::size_t slash = path.find_last_of('/');
    if (slash == Text::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

HostCondition posix_condition_of(int error)
{
    return condition_of(error);
}

int posix_open(const char* path, int flags, unsigned mode)
{
    return open_retrying(path, flags, static_cast<mode_t>(mode));
}

Text posix_parent_directory(const Text& path)
{
    return parent_directory(path);
}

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

std::vector<Text> host_environment()
{
    std::vector<Text> entries;
    for (char** entry = environ; entry && *entry; ++entry)
        entries.emplace_back(*entry);
    return entries;
}

void host_exit(int status)
{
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
            return condition_of(errno);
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

HostCondition host_list_directory(const Text& path, std::vector<Text>& names)
{
    DIR* directory = opendir(path.c_str());
    if (!directory)
        return errno == ENOENT ? HostCondition::path_not_found : condition_of(errno);
    while (dirent* entry = readdir(directory)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    }
    closedir(directory);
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
    return ::unlink(path.c_str()) == 0 ? HostCondition::none : condition_of(errno);
}

FileKind host_file_kind(int descriptor)
{
    struct stat status {};
    if (fstat(descriptor, &status) != 0 || S_ISREG(status.st_mode))
        return FileKind::disk;
    return S_ISDIR(status.st_mode) ? FileKind::directory : FileKind::device;
}

HostCondition host_file_size(int descriptor, std::uint64_t& size)
{
    struct stat status {};
    if (fstat(descriptor, &status) != 0)
        return condition_of(errno);
    size = static_cast<std::uint64_t>(status.st_size);
    return HostCondition::none;
}

HostCondition host_read_at(int descriptor, std::uint64_t offset, char* buffer, std::size_t count,
                           std::size_t& delivered)
{
    ssize_t n;
    do
        n = ::pread(descriptor, buffer, count, static_cast<off_t>(offset));
    while (n < 0 && errno == EINTR);
    if (n < 0)
        return condition_of(errno);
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
        return condition_of(errno);
    delivered = static_cast<std::size_t>(n);
    return HostCondition::none;
}

HostCondition host_set_write_position(int descriptor, std::uint64_t offset)
{
    int flags = fcntl(descriptor, F_GETFL);
    if (flags < 0)
        return condition_of(errno);
    // An append-only file refuses this: its text can only grow at the end.
    if ((flags & O_APPEND) && fcntl(descriptor, F_SETFL, flags & ~O_APPEND) != 0)
        return condition_of(errno);
    if (lseek(descriptor, static_cast<off_t>(offset), SEEK_SET) < 0)
        return condition_of(errno);
    return HostCondition::none;
}

HostCondition host_write(int descriptor, const char* buffer, std::size_t count, std::size_t& written)
{
    ssize_t n;
    do
        n = ::write(descriptor, buffer, count);
    while (n < 0 && errno == EINTR);
    if (n < 0) {
        written = 0;
        return condition_of(errno);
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
        return condition_of(errno);
    return HostCondition::none;
}

HostCondition host_close(int descriptor)
{
    // Linux frees the descriptor even when close is interrupted: never close it twice.
    if (::close(descriptor) != 0 && errno != EINTR)
        return condition_of(errno);
    return HostCondition::none;
}

HostCondition host_open_for_redirection(const Text& path, bool append, bool input, int& descriptor)
{
    int flags = input ? O_RDONLY : O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC);
    descriptor = open_retrying(path.c_str(), flags, 0666);
    return descriptor >= 0 ? HostCondition::none : condition_of(errno);
}

ClockReading host_read_clock()
{
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local {};
    localtime_r(&now.tv_sec, &local);
    return ClockReading{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                        local.tm_min,         local.tm_sec,     now.tv_nsec};
}

HostCondition host_run_program(const Text& path, const std::vector<Text>& arguments, int& status,
                               const int* standard_handles, bool search_path)
{
    std::vector<char*> argv;
    for (const Text& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (std::size_t i = 0; i < sizeof handled_signals / sizeof handled_signals[0]; ++i)
        if (found_default[i])
            sigaddset(&defaults, handled_signals[i]);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (standard_handles)
        for (int handle = 0; handle < 3; ++handle)
            if (standard_handles[handle] >= 0)
                posix_spawn_file_actions_adddup2(&actions, standard_handles[handle], handle);

    pid_t child;
    int error = search_path ? posix_spawnp(&child, path.c_str(), &actions, &attributes, argv.data(), environ)
                            : posix_spawn(&child, path.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error != 0)
        return condition_of(error);

    int wait_status = 0;
    while (waitpid(child, &wait_status, 0) < 0) {
        if (errno != EINTR)
            return condition_of(errno);
    }
    status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
    return HostCondition::none;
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
