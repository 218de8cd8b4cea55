// The POSIX host: files, names and the clock. The file guards are in files_posix.cpp,
// child processes in programs_posix.cpp, the terminal and the signals in host_terminal.cpp,
// the key wait in key_wait.cpp.
#include "host.h"
#include "posix_command.h"
#include "posix_files.h"
#include "posix_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

// Answers questions about arguments, environment, files, folders and the clock through direct
// system calls. Failures reported as a HostCondition go through posix_condition_of, which must see
// errno before another call changes it. host_start runs first: it fills the command tail that
// host_command_tail returns, and prepares the standard handles and signals. Reads, writes and
// flushes work on bare descriptors and repeat a call that a signal interrupted. Only the command
// tail and the clock's last conversion are kept here between calls.
extern char** environ;

// The one table from host errors to the MS-DOS conditions.
HostCondition posix_condition_of(int error)
{
    // An error without a case of its own ends as general_failure. EPIPE is one: it comes back from
    // a write to a closed pipe because host_start has SIGPIPE ignored.
    switch (error) {
    case 0:
        return HostCondition::none;
    // ENOENT also comes when a folder in the middle of the path is missing, so this answer does
    // not prove that the folder exists.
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

}  // namespace

bool host_start(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        // The blank goes before every argument but the first: "a", "b" gives "a b". An empty
        // argument still gets its blank, so "a", "", "b" gives two blanks between a and b.
        if (i > 1)
            command_tail += ' ';
        command_tail += argv[i];
    }
    // The standard handles are filled first; if that fails, the signals are left alone.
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
    // An unset name leaves value untouched, while a name set to nothing gives true and an empty
    // text.
    if (found)
        value = found;
    return found != nullptr;
}

void host_exit(int status)
{
    // _exit runs no atexit handlers and no static destructors, so the folders must be released by
    // hand before it.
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
        // The buffer must also hold the closing null: a path of 700 bytes fails at 256 and 512
        // with ERANGE and fits at 1024. On any other error directory keeps its old value.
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
    // The root is set even when the answer is no_such_unit.
    root.assign(1, '/');
    // There are no drive letters here: "A:" names a drive that this host does not have.
    return name.size() >= 2 && name[1] == ':' ? HostCondition::no_such_unit : HostCondition::none;
}

HostCondition host_current_directory_on(const Text&, Text& directory)
{
    // With no drive letters there is one current directory, whatever name is asked about.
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
    // stat follows links, so a link whose target is gone fails there but is found by lstat: it
    // counts as other, not missing.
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
    // Only the last component is left unfollowed. A link to a folder is a link here and a
    // directory in host_entry_kind.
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
    // For a listing, the missing name is itself the folder, hence path_not_found. A plain file
    // gives the same through O_DIRECTORY and ENOTDIR.
    if (directory < 0)
        return errno == ENOENT ? HostCondition::path_not_found : posix_condition_of(errno);
    // The records are read in place as dirent64, whose 64-bit fields need this alignment.
    alignas(8) char entries[16384];
    ssize_t length;
    while ((length = getdents64(directory, entries, sizeof entries)) > 0) {
        for (ssize_t at = 0; at < length;) {
            const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                names.emplace_back(entry->d_name);
            // Records differ in length: with two of 24 and 32 bytes, at goes 0, 24, 56 and stops
            // at the length of 56.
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
    // PATH_MAX counts the closing null and NAME_MAX does not, hence the one taken off here only.
    return PATH_MAX - 1;
}

HostCondition host_remove_file(const Text& path)
{
    const char* entry = nullptr;
    int folder = held_folder_of(path, entry);
    // With a held folder only the entry's name is resolved, relative to that folder; otherwise the
    // whole path is. The flags of 0 make unlinkat refuse a directory, as unlink does.
    int result = folder >= 0 ? ::unlinkat(folder, entry, 0) : ::unlink(path.c_str());
    return result == 0 ? HostCondition::none : posix_condition_of(errno);
}

HostCondition host_read_at(int descriptor, std::uint64_t offset, char* buffer, std::size_t count,
                           std::size_t& delivered)
{
    // pread leaves the descriptor's own position alone, so host_read carries on where it was.
    // Success with 0 delivered means the end of the file; on failure delivered is not set.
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
    // While O_APPEND is set, each write goes to the end whatever lseek says, so the flag must go
    // first. A refusal then leaves the position unmoved.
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
    // This may be less than count; the caller has to write the remainder itself.
    written = static_cast<std::size_t>(n);
    return HostCondition::none;
}

HostCondition host_flush_to_disk(int descriptor)
{
    int result;
    do
        result = fsync(descriptor);
    while (result < 0 && errno == EINTR);
    // EINVAL comes from descriptors that cannot be synced, such as a pipe or a terminal, and
    // counts as success.
    if (result < 0 && errno != EINVAL && errno != EROFS)
        return posix_condition_of(errno);
    return HostCondition::none;
}

HostCondition host_close(int descriptor)
{
    // This comes before the close because the next open may be given the same number.
    forget_opened_kind(descriptor);
    // Linux frees the descriptor even when close is interrupted: never close it twice.
    if (::close(descriptor) != 0 && errno != EINTR)
        return posix_condition_of(errno);
    return HostCondition::none;
}

HostCondition host_open_for_redirection(const Text& path, bool append, bool input, int& descriptor)
{
    // input wins over append. For output, an existing file is emptied by the open itself unless
    // append is set.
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
    // An unset TZ and an empty one both leave zone empty but can mean different zones, so being
    // set is compared as well.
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
    // The C library counts years from 1900 and months from 0: 124 and 0 become 2024 and 1. The
    // nanoseconds come from this reading, never from the kept one.
    return ClockReading{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                        local.tm_min,         local.tm_sec,     now.tv_nsec};
}

void host_write_host_line(int handle, const Text& line)
{
    // Joined first, the line and its end go out in one write when the handle takes them whole.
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
    // Device and inode together identify a file, so both handles sent to one file match, and two
    // separate pipes do not.
    return output.st_dev == error.st_dev && output.st_ino == error.st_ino;
}

bool host_shape_component(Text&)
{
    return true;
}
