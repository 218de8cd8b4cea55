// The POSIX host's folders of a run: each opened once and held, checked from the root down
// for a run as root, and locked through a lock file that only the run's user can open.
#include "host.h"
#include "posix_files.h"
#include "posix_process.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

// The lock file of a folder: anyone who may read a folder could flock the folder itself,
// while this file, of mode 0600, only the run's user (and root) can open.
constexpr char lock_name[] = ".KESTREL.LCK";

// A folder held for the run, and its lock once taken.
struct HeldFolder {
    Text path;
    int descriptor = -1;
    bool readable = false;   // opened for reading (fsync, syncfs), not only as a path
    int lock = -1;           // the lock file, open and locked; -1 when none is taken
    dev_t lock_device = 0;
    ino_t lock_inode = 0;
};
constexpr int most_held = 4;
HeldFolder held[most_held];
int held_count = 0;

// The held folder of a path given by its first length bytes; nullptr for none.
HeldFolder* held_named(const char* path, std::size_t length)
{
    for (int i = 0; i < held_count; ++i)
        if (held[i].path.size() == length && held[i].path.compare(0, length, path, length) == 0)
            return &held[i];
    return nullptr;
}

// openat(2) with close-on-exec and no controlling terminal, retried on EINTR.
int open_at(int folder, const char* name, int flags, mode_t mode = 0)
{
    int descriptor;
    do
        descriptor = ::openat(folder, name, flags | O_CLOEXEC | O_NOCTTY, mode);
    while (descriptor < 0 && errno == EINTR);
    return descriptor;
}

// Whether someone other than root can change the folder: another user's, or writable by them.
bool folder_of_others(const struct stat& status, bool last)
{
    // The sticky bit excuses a folder on the way only, not the last, where the run creates
    // and deletes.
    if (status.st_uid != 0)
        return true;
    bool writable = (status.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    return writable && (last || !(status.st_mode & S_ISVTX));
}

// The folder opened and checked from the root down, no link followed; -1 with the condition.
int open_checked(const Text& folder, Text& refused, HostCondition& condition)
{
    // access_denied, with refused set, for a folder that someone else can change or a link
    // that took a folder's place.
    int current = open_at(AT_FDCWD, "/", O_RDONLY | O_DIRECTORY);
    // What is open and checked is the folder's first end characters ("/" for 0).
    for (std::size_t end = 0;;) {
        struct stat status {};
        if (current < 0 || fstat(current, &status) != 0) {
            condition = posix_condition_of(errno);
            break;
        }
        std::size_t begin = end + 1;
        bool last = begin >= folder.size();
        if (folder_of_others(status, last)) {
            refused = end == 0 ? Text("/") : folder.substr(0, end);
            condition = HostCondition::access_denied;
            break;
        }
        if (last)
            return current;
        std::size_t next_end = folder.find('/', begin);
        if (next_end == Text::npos)
            next_end = folder.size();
        int next = open_at(current, folder.substr(begin, next_end - begin).c_str(),
                           O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
        int error = errno;
        ::close(current);
        current = next;
        if (current < 0) {
            // A link or a file where the resolution found a folder: put there since.
            if (error == ELOOP || error == ENOTDIR) {
                refused = folder.substr(0, next_end);
                condition = HostCondition::access_denied;
            } else {
                condition = error == ENOENT ? HostCondition::path_not_found : posix_condition_of(error);
            }
            return -1;
        }
        end = next_end;
    }
    if (current >= 0)
        ::close(current);
    return -1;
}

// Removes the lock file where it is still the one this run locked.
void remove_own_lock_file(const HeldFolder& folder)
{
    struct stat status {};
    if (fstatat(folder.descriptor, lock_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
        status.st_dev == folder.lock_device && status.st_ino == folder.lock_inode)
        unlinkat(folder.descriptor, lock_name, 0);
}

// The lock file opened for locking, the run's user's alone (else made anew); -1 with errno.
int open_lock_file(int folder)
{
    for (int attempt = 0; attempt < 4; ++attempt) {
        int lock = open_at(folder, lock_name, O_RDWR | O_NOFOLLOW | O_NONBLOCK);
        if (lock < 0 && errno == ENOENT)
            lock = open_at(folder, lock_name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK, 0600);
        if (lock < 0 && errno == EEXIST)
            continue;
        struct stat status {};
        bool own = lock >= 0 && fstat(lock, &status) == 0 && S_ISREG(status.st_mode) &&
                   status.st_uid == geteuid() && status.st_nlink == 1 &&
                   ((status.st_mode & 077) == 0 || fchmod(lock, 0600) == 0);
        if (own)
            return lock;
        int error = lock >= 0 ? EACCES : errno;
        if (lock >= 0)
            ::close(lock);
        // Another user's file, a link or a second name in its place: taken away, where the
        // folder lets this user do that.
        if ((error != EACCES && error != EPERM && error != ELOOP) || unlinkat(folder, lock_name, 0) != 0) {
            errno = error;
            return -1;
        }
    }
    errno = EAGAIN;
    return -1;
}

}  // namespace

HostCondition host_hold_folder(const Text& folder, bool checked, Text& refused)
{
    if (held_named(folder.data(), folder.size()) || held_count == most_held)
        return HostCondition::none;
    HostCondition condition = HostCondition::none;
    bool readable = true;
    int descriptor = -1;
    if (checked) {
        descriptor = open_checked(folder, refused, condition);
    } else {
        descriptor = open_at(AT_FDCWD, folder.c_str(), O_RDONLY | O_DIRECTORY);
        // A folder that may be searched but not listed is still a folder to open files in.
        if (descriptor < 0 && errno == EACCES) {
            readable = false;
            descriptor = open_at(AT_FDCWD, folder.c_str(), O_PATH | O_DIRECTORY);
        }
        if (descriptor < 0)
            condition = posix_condition_of(errno);
    }
    if (descriptor < 0)
        return condition;
    HeldFolder& entry = held[held_count++];
    entry.path = folder;
    entry.descriptor = descriptor;
    entry.readable = readable;
    return HostCondition::none;
}

int held_folder_of(const Text& path, const char*& entry)
{
    std::size_t slash = path.find_last_of('/');
    if (slash == Text::npos || slash + 1 == path.size())
        return -1;
    HeldFolder* folder = held_named(path.data(), slash == 0 ? 1 : slash);
    if (!folder)
        return -1;
    entry = path.c_str() + slash + 1;
    return folder->descriptor;
}

int readable_held_folder(const Text& folder)
{
    HeldFolder* entry = held_named(folder.data(), folder.size());
    return entry && entry->readable ? entry->descriptor : -1;
}

int open_in_folder(const Text& path, int flags, mode_t mode)
{
    const char* entry = nullptr;
    int folder = held_folder_of(path, entry);
    if (folder < 0)
        return open_retrying(path.c_str(), flags, mode);
    // As root, the entry itself is never a link: the name was resolved with its links
    // followed, so a link there now was put there since.
    return open_at(folder, entry, flags | (running_as_root() ? O_NOFOLLOW : 0), mode);
}

HostCondition host_lock_folder(const Text& folder, int& descriptor)
{
    descriptor = -1;
    Text refused;
    HostCondition condition = host_hold_folder(folder, false, refused);
    HeldFolder* entry = held_named(folder.data(), folder.size());
    if (condition != HostCondition::none || !entry)
        return condition;
    if (entry->lock >= 0)
        return HostCondition::none;
    for (int attempt = 0; attempt < 4; ++attempt) {
        int lock = open_lock_file(entry->descriptor);
        // A folder that this user cannot write to (or a read-only disk) is one that the run
        // writes nothing in: there is nothing to keep another run from.
        if (lock < 0 && (errno == EACCES || errno == EPERM || errno == EROFS))
            return HostCondition::none;
        if (lock < 0)
            return errno == ENOSPC || errno == EDQUOT ? HostCondition::directory_full : posix_condition_of(errno);
        int result;
        do
            result = flock(lock, LOCK_EX | LOCK_NB);
        while (result != 0 && errno == EINTR);
        struct stat opened {}, named {};
        if (result == 0 && fstat(lock, &opened) == 0 &&
            fstatat(entry->descriptor, lock_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            opened.st_dev == named.st_dev && opened.st_ino == named.st_ino) {
            entry->lock = lock;
            entry->lock_device = opened.st_dev;
            entry->lock_inode = opened.st_ino;
            descriptor = lock;
            return HostCondition::none;
        }
        int error = errno;
        ::close(lock);
        if (result != 0) {
            // NFS without a lock manager: such a file system runs without the lock rather
            // than not at all.
            if (error == ENOLCK || error == EOPNOTSUPP || error == EINVAL || error == EBADF)
                return HostCondition::none;
            return error == EWOULDBLOCK ? HostCondition::sharing_violation : posix_condition_of(error);
        }
        // Locked, but the run that held it removed it at its end meanwhile: once more.
    }
    return HostCondition::sharing_violation;
}

HostCondition host_folder_locked(const Text& folder, bool& locked)
{
    locked = false;
    const char* entry = nullptr;
    Text path = folder + (folder.size() > 1 ? "/" : "") + lock_name;
    int in = held_folder_of(path, entry);
    int lock = in >= 0 ? open_at(in, entry, O_RDONLY | O_NOFOLLOW | O_NONBLOCK)
                       : open_retrying(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    if (lock < 0) {
        // No lock file: no run holds the folder. One that this user cannot open is another's.
        locked = errno != ENOENT;
        return errno == ENOENT || errno == EACCES || errno == ELOOP ? HostCondition::none
                                                                    : posix_condition_of(errno);
    }
    // A shared lock, let go at once: it changes nothing on the disk.
    int result;
    do
        result = flock(lock, LOCK_SH | LOCK_NB);
    while (result != 0 && errno == EINTR);
    locked = result != 0 && errno == EWOULDBLOCK;
    ::close(lock);
    return HostCondition::none;
}

void release_held_folders()
{
    for (int i = 0; i < held_count; ++i) {
        if (held[i].lock < 0)
            continue;
        // Removed before the lock is let go: a run that opened it meanwhile finds, once it
        // has the lock, that the name no longer leads to it, and takes a new one.
        remove_own_lock_file(held[i]);
        ::close(held[i].lock);
        held[i].lock = -1;
    }
}
