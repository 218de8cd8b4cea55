// The POSIX host's file guards: opening without blocking, creating a file in its final
// form, identities, real paths, root's checks and the flush of a whole file system. The
// folders that a run holds and locks are in folders_posix.cpp.
#include "host.h"
#include "posix_files.h"
#include "posix_process.h"
#include "posix_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// What host_open_file learned of each descriptor it opened: its kind, which cannot change
// while it is open, and its status as opened, which stands for the file's identity and size
// until something is written through the descriptor. host_close forgets both.
constexpr int remembered_descriptors = 64;
struct Opened {
    bool known = false;
    bool status_current = false;
    FileKind kind = FileKind::disk;
    struct stat status;
};
Opened opened[remembered_descriptors];

// The status that host_open_file took of the descriptor, while it still holds.
const struct stat* opened_status(int descriptor)
{
    if (descriptor < 0 || descriptor >= remembered_descriptors || !opened[descriptor].status_current)
        return nullptr;
    return &opened[descriptor].status;
}

// A file's identity from its status, its time in nanoseconds: two writes in one second differ.
FileIdentity identity_of(const struct stat& status)
{
    std::int64_t modified = static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
    return {status.st_dev, status.st_ino, status.st_mode, status.st_uid, status.st_gid,
            static_cast<std::uint64_t>(status.st_size), modified};
}

// The folder of a path: "." without a "/", "/" for a file in the root.
Text parent_directory(const Text& path)
{
    std::size_t slash = path.find_last_of('/');
    if (slash == Text::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Whether a file's mode lets someone open it so, as root is to honour it.
bool mode_permits(mode_t file_mode, OpenMode mode)
{
    // Root may open any file: so that a log that nobody may write is read-only to it, and a
    // kestrel.cfg that nobody may read refused, as they are to the board's user.
    bool readable = (file_mode & (S_IRUSR | S_IRGRP | S_IROTH)) != 0;
    bool writable = (file_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
    return mode == OpenMode::reading ? readable : mode == OpenMode::appending ? readable && writable : writable;
}

// A folder for a flush: the held one's descriptor, else one of its own (owned); -1 with errno.
int folder_for_flush(const Text& folder, int flags, bool& owned)
{
    int held = readable_held_folder(folder);
    owned = held < 0;
    return owned ? open_retrying(folder.c_str(), flags) : held;
}

// Pushes the entries of a path's folder to the disk.
void sync_folder_of(const Text& path)
{
    // The new name itself must survive a crash, not only the bytes written later.
    bool owned = false;
    int directory = folder_for_flush(parent_directory(path), O_RDONLY | O_DIRECTORY, owned);
    if (directory >= 0) {
        fsync(directory);
        if (owned)
            ::close(directory);
    }
}

// Gives a created file the model's owner (as root) and mode, before anyone can open it.
bool shape_like(int descriptor, const FileIdentity& model)
{
    if (running_as_root() && fchown(descriptor, model.owner, model.group) != 0)
        return false;
    return fchmod(descriptor, model.mode & 0777) == 0;
}

// Creates a file shaped like the model before it has its name; -1 with errno where it cannot.
int create_shaped(const Text& path, const FileIdentity& model)
{
    // A board opening the log meanwhile finds no file (and makes its own) or the finished
    // one, never one that refuses it.
    const char* entry = path.c_str();
    int folder = held_folder_of(path, entry);
    int descriptor = folder >= 0 ? openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600)
                                 : open_retrying(parent_directory(path).c_str(), O_TMPFILE | O_WRONLY, 0600);
    if (descriptor < 0)
        return -1;
    DescriptorName link_name(descriptor);
    int result = shape_like(descriptor, model)
                     ? linkat(AT_FDCWD, link_name.text, folder >= 0 ? folder : AT_FDCWD, entry, AT_SYMLINK_FOLLOW)
                     : -1;
    int saved = errno;
    ::close(descriptor);
    errno = saved;
    return result;
}

}  // namespace

bool running_as_root()
{
    // Asked once: Kestrel never changes its user.
    static const bool root = geteuid() == 0;
    return root;
}

HostCondition host_open_file(const Text& path, OpenMode mode, int& descriptor)
{
    int flags = mode == OpenMode::reading     ? O_RDONLY
                : mode == OpenMode::appending ? O_RDWR | O_APPEND
                                              : O_WRONLY | O_APPEND;
    // O_NONBLOCK: opening a FIFO that has no writer would otherwise wait for ever.
    descriptor = open_in_folder(path, flags | O_NONBLOCK);
    if (descriptor < 0)
        return errno == ELOOP && running_as_root() ? HostCondition::access_denied : posix_condition_of(errno);
    struct stat status {};
    if (fstat(descriptor, &status) != 0 || S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode)) {
        ::close(descriptor);
        return HostCondition::no_such_unit;
    }
    if (running_as_root() && S_ISREG(status.st_mode) && !mode_permits(status.st_mode, mode)) {
        ::close(descriptor);
        return HostCondition::access_denied;
    }
    FileKind kind = S_ISREG(status.st_mode)   ? FileKind::disk
                    : S_ISDIR(status.st_mode) ? FileKind::directory
                                              : FileKind::device;
    // A read or a write of a disk file or a folder never waits, O_NONBLOCK or not; a
    // device's must. Only the status flags can change here, and O_APPEND is the one of
    // them to keep.
    if (kind == FileKind::device)
        fcntl(descriptor, F_SETFL, flags & O_APPEND);
    if (descriptor < remembered_descriptors)
        opened[descriptor] = {true, true, kind, status};
    return HostCondition::none;
}

FileKind host_file_kind(int descriptor)
{
    if (descriptor >= 0 && descriptor < remembered_descriptors && opened[descriptor].known)
        return opened[descriptor].kind;
    struct stat status {};
    if (fstat(descriptor, &status) != 0 || S_ISREG(status.st_mode))
        return FileKind::disk;
    return S_ISDIR(status.st_mode) ? FileKind::directory : FileKind::device;
}

void forget_opened_kind(int descriptor)
{
    if (descriptor >= 0 && descriptor < remembered_descriptors)
        opened[descriptor].known = opened[descriptor].status_current = false;
}

void forget_opened_status(int descriptor)
{
    if (descriptor >= 0 && descriptor < remembered_descriptors)
        opened[descriptor].status_current = false;
}

HostCondition host_file_size(int descriptor, std::uint64_t& size)
{
    struct stat status {};
    const struct stat* known = opened_status(descriptor);
    if (!known && fstat(descriptor, &status) != 0)
        return posix_condition_of(errno);
    size = static_cast<std::uint64_t>((known ? *known : status).st_size);
    return HostCondition::none;
}

HostCondition host_create_file(const Text& path, const FileIdentity* model)
{
    int created = model ? create_shaped(path, *model) : -1;
    if (created != 0 && (!model || errno != EEXIST)) {
        // O_EXCL: a log that another program created in the meantime is not touched here.
        int descriptor = open_in_folder(path, O_WRONLY | O_CREAT | O_EXCL, model ? 0600 : 0666);
        if (descriptor >= 0 && model)
            shape_like(descriptor, *model);
        if (descriptor >= 0)
            ::close(descriptor);
        created = descriptor >= 0 ? 0 : -1;
    }
    if (created != 0) {
        if (errno == EEXIST)
            return HostCondition::none;
        if (errno == ENOSPC || errno == EDQUOT)
            return HostCondition::directory_full;
        return posix_condition_of(errno);
    }
    sync_folder_of(path);
    return HostCondition::none;
}

HostCondition host_file_identity(int descriptor, FileIdentity& identity)
{
    if (const struct stat* known = opened_status(descriptor)) {
        identity = identity_of(*known);
        return HostCondition::none;
    }
    struct stat status {};
    if (fstat(descriptor, &status) != 0)
        return posix_condition_of(errno);
    identity = identity_of(status);
    return HostCondition::none;
}

bool host_path_identity(const Text& path, FileIdentity& identity)
{
    struct stat status {};
    const char* entry = nullptr;
    int folder = held_folder_of(path, entry);
    if ((folder >= 0 ? fstatat(folder, entry, &status, 0) : stat(path.c_str(), &status)) != 0)
        return false;
    identity = identity_of(status);
    return true;
}

bool host_descriptor_is_terminal(int descriptor, bool& utf8)
{
    if (isatty(descriptor) != 1)
        return false;
    utf8 = host_locale_is_utf8();
    return true;
}

// Another program resolves ".." after a link, and a name's case, as the kernel does.
bool host_names_resolve_alike()
{
    return false;
}

HostCondition host_real_path(const Text& path, Text& real)
{
    // The kernel names what it opened: three calls, where realpath reads every component
    // of the path as a link. Where /proc is missing, or the file went away in between
    // (its name then ends in " (deleted)"), realpath answers.
    int descriptor = open_retrying(path.c_str(), O_PATH);
    if (descriptor < 0)
        return posix_condition_of(errno);
    char target[PATH_MAX];
    ssize_t length = readlink(DescriptorName(descriptor).text, target, sizeof target);
    ::close(descriptor);
    constexpr char deleted[] = " (deleted)";
    constexpr std::size_t deleted_length = sizeof deleted - 1;
    if (length > 0 && target[0] == '/' && static_cast<std::size_t>(length) < sizeof target &&
        !(static_cast<std::size_t>(length) >= deleted_length &&
          std::memcmp(target + length - deleted_length, deleted, deleted_length) == 0)) {
        real.assign(target, static_cast<std::size_t>(length));
        return HostCondition::none;
    }
    char* resolved = realpath(path.c_str(), nullptr);
    if (!resolved)
        return posix_condition_of(errno);
    real = resolved;
    std::free(resolved);
    return HostCondition::none;
}

bool host_refused_in_command(char)
{
    return false;
}

bool host_keeps_deleted_files_open()
{
    return true;
}

bool host_deleted_name_waits_for_close()
{
    return false;
}

bool host_line_feed_ends_line()
{
    return true;
}

bool host_is_privileged()
{
    return running_as_root();
}

bool host_changeable_by_others(const Text& path, bool folder)
{
    struct stat status {};
    if (stat(path.c_str(), &status) != 0)
        return false;
    if (status.st_uid != 0)
        return true;
    // Writing to a device (/dev/zero, a terminal) changes nothing that a later read gives.
    bool writable = (status.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    if (folder)
        return writable && !(status.st_mode & S_ISVTX);
    return writable && S_ISREG(status.st_mode);
}

bool host_open_file_changeable_by_others(int descriptor, bool owner_too, unsigned own_links)
{
    struct stat status {};
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode))
        return false;
    if (owner_too)
        return status.st_uid != 0 || (status.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    // A second name of the file may lie in a folder that another user can change.
    return status.st_nlink > 1 + own_links;
}

bool host_link_of_others(const Text& path)
{
    struct stat status {}, folder {};
    if (lstat(path.c_str(), &status) != 0 || status.st_uid == 0)
        return false;
    if (S_ISLNK(status.st_mode))
        return true;
    // In a folder that others may write to (sticky or not), the owner may replace the entry.
    return stat(parent_directory(path).c_str(), &folder) == 0 && (folder.st_mode & (S_IWGRP | S_IWOTH));
}

HostCondition host_flush_file_system(const Text& path)
{
    bool owned = false;
    int descriptor = folder_for_flush(path, O_RDONLY | O_NONBLOCK, owned);
    if (descriptor < 0)
        return posix_condition_of(errno);
    int result = syncfs(descriptor);
    int saved = errno;
    if (owned)
        ::close(descriptor);
    return result == 0 ? HostCondition::none : posix_condition_of(saved);
}

HostCondition host_flush_path(const Text& path)
{
    bool owned = false;
    int descriptor = folder_for_flush(path, O_RDONLY | O_NONBLOCK, owned);
    if (descriptor < 0)
        return posix_condition_of(errno);
    int result = fsync(descriptor);
    int saved = errno;
    if (owned)
        ::close(descriptor);
    // A file system that cannot flush what it holds has nothing to flush (EINVAL).
    return result == 0 || saved == EINVAL ? HostCondition::none : posix_condition_of(saved);
}

HostCondition host_create_unnamed_file(const Text& folder, const FileIdentity& model, int& descriptor)
{
    descriptor = open_retrying(folder.c_str(), O_TMPFILE | O_RDWR | O_APPEND, 0600);
    if (descriptor < 0)
        return errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL ? HostCondition::no_such_unit
                                                                         : posix_condition_of(errno);
    if (!shape_like(descriptor, model)) {
        int saved = errno;
        ::close(descriptor);
        descriptor = -1;
        return posix_condition_of(saved);
    }
    return HostCondition::none;
}

HostCondition host_link_open_file(int descriptor, const Text& path, bool& existed)
{
    existed = false;
    // The kernel's name of the descriptor, followed: the file itself, named or not.
    if (linkat(AT_FDCWD, DescriptorName(descriptor).text, AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return HostCondition::none;
    existed = errno == EEXIST;
    if (errno == ENOSPC || errno == EDQUOT)
        return HostCondition::directory_full;
    return posix_condition_of(errno);
}

HostCondition host_duplicate(int descriptor, int& copy)
{
    copy = fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
    return copy >= 0 ? HostCondition::none : posix_condition_of(errno);
}

namespace {

// Whether another program holds the file open for writing, as a read lease tells it.
enum class Writers { none, some, unknown };
Writers other_writers(int descriptor)
{
    // Linux grants one only then; it is let go at once. unknown where the kernel will not say
    // (a file of another user, a file system without leases).
    if (fcntl(descriptor, F_SETLEASE, F_RDLCK) == 0) {
        fcntl(descriptor, F_SETLEASE, F_UNLCK);
        return Writers::none;
    }
    return errno == EAGAIN || errno == EBUSY ? Writers::some : Writers::unknown;
}

// The monotonic clock in milliseconds.
long milliseconds_now()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

void host_wait_for_writers(int descriptor, int milliseconds)
{
    constexpr long still_time = 100, poll_time = 5;
    long start = milliseconds_now(), still_since = start;
    struct stat last {};
    bool stat_known = fstat(descriptor, &last) == 0;
    for (long now = start; now - start < milliseconds; now = milliseconds_now()) {
        Writers writers = other_writers(descriptor);
        if (writers == Writers::none)
            return;
        if (writers == Writers::unknown) {
            struct stat status {};
            if (!stat_known || fstat(descriptor, &status) != 0)
                return;
            bool changed = status.st_size != last.st_size || status.st_mtim.tv_sec != last.st_mtim.tv_sec ||
                           status.st_mtim.tv_nsec != last.st_mtim.tv_nsec;
            if (changed)
                still_since = now, last = status;
            else if (now - still_since >= still_time)
                return;
        }
        poll(nullptr, 0, poll_time);
    }
}
