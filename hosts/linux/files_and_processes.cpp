// The C functions of files and processes that the POSIX host's code calls (errno with them),
// for a program linked without the C library on Linux (x86-64): each a system call, or the
// little that the C library adds to one. Only what the POSIX host calls is here, and only as
// far as it calls it.
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "kernel_functions.h"
#include "system_call.h"
#include "text.h"

extern "C" {

// errno: the program has one thread. The name is also the one that vfork below sets.
int kestrel_errno = 0;

// The errno macro of the C library's headers calls this function, so code compiled against them
// reads and writes kestrel_errno through the pointer.
int* __errno_location() noexcept
{
    return &kestrel_errno;
}

}  // extern "C"

extern "C" {

void _exit(int status)
{
    for (;;)
        system_call(SYS_exit_group, status);
}

int close(int descriptor)
{
    return static_cast<int>(c_result(system_call(SYS_close, descriptor)));
}

// Nothing is retried, here or in write: an interrupted call gives -1 with EINTR, and a short count
// is returned as it is. A caller that needs the whole amount has to loop.
ssize_t read(int descriptor, void* buffer, size_t count)
{
    return c_result(system_call(SYS_read, descriptor, argument(buffer), argument(count)));
}

ssize_t write(int descriptor, const void* buffer, size_t count)
{
    return c_result(system_call(SYS_write, descriptor, argument(buffer), argument(count)));
}

int open(const char* path, int flags, ...)
{
    long mode = 0;
    // Without one of these flags the caller passes no third argument, so mode stays 0 and the
    // variable arguments are not touched.
    if (flags & (O_CREAT | __O_TMPFILE)) {
        va_list rest;
        va_start(rest, flags);
        mode = va_arg(rest, int);
        va_end(rest);
    }
    return static_cast<int>(c_result(system_call(SYS_openat, AT_FDCWD, argument(path), flags, mode)));
}

int openat(int folder, const char* path, int flags, ...)
{
    long mode = 0;
    if (flags & (O_CREAT | __O_TMPFILE)) {
        va_list rest;
        va_start(rest, flags);
        mode = va_arg(rest, int);
        va_end(rest);
    }
    return static_cast<int>(c_result(system_call(SYS_openat, folder, argument(path), flags, mode)));
}

int fstatat(int folder, const char* path, struct stat* status, int flags)
{
    return static_cast<int>(c_result(system_call(SYS_newfstatat, folder, argument(path), argument(status), flags)));
}

int unlinkat(int folder, const char* path, int flags)
{
    return static_cast<int>(c_result(system_call(SYS_unlinkat, folder, argument(path), flags)));
}

int fcntl(int descriptor, int command, ...)
{
    va_list rest;
    va_start(rest, command);
    // A long is as wide as a pointer on x86-64, so one fetch serves commands that take a number
    // and those that take an address.
    long value = va_arg(rest, long);
    va_end(rest);
    return static_cast<int>(c_result(system_call(SYS_fcntl, descriptor, command, value)));
}

int dup2(int from, int to)
{
    return static_cast<int>(c_result(system_call(SYS_dup2, from, to)));
}

// Returns only on failure. In a child made by vfork, the errno set here is also the parent's,
// because the two share memory until the child execs or exits.
int execve(const char* path, char* const argv[], char* const envp[])
{
    return static_cast<int>(c_result(system_call(SYS_execve, argument(path), argument(argv), argument(envp))));
}

pid_t waitpid(pid_t child, int* status, int options)
{
    // The final 0 is wait4's pointer for resource usage: none is asked for, which makes the call a
    // waitpid.
    return static_cast<pid_t>(c_result(system_call(SYS_wait4, child, argument(status), options, 0)));
}

int unlink(const char* path)
{
    return static_cast<int>(c_result(system_call(SYS_unlink, argument(path))));
}

ssize_t readlink(const char* path, char* buffer, size_t size)
{
    return c_result(system_call(SYS_readlink, argument(path), argument(buffer), argument(size)));
}

int stat(const char* path, struct stat* status)
{
    // Flags of 0 follow a symbolic link at the end of the path. lstat differs only in
    // AT_SYMLINK_NOFOLLOW, without which realpath would not see links.
    return static_cast<int>(c_result(system_call(SYS_newfstatat, AT_FDCWD, argument(path), argument(status), 0)));
}

int lstat(const char* path, struct stat* status)
{
    return static_cast<int>(
        c_result(system_call(SYS_newfstatat, AT_FDCWD, argument(path), argument(status), AT_SYMLINK_NOFOLLOW)));
}

int fstat(int descriptor, struct stat* status)
{
    return static_cast<int>(c_result(system_call(SYS_fstat, descriptor, argument(status))));
}

int fchmod(int descriptor, mode_t mode)
{
    return static_cast<int>(c_result(system_call(SYS_fchmod, descriptor, mode)));
}

int fchown(int descriptor, uid_t owner, gid_t group)
{
    return static_cast<int>(c_result(system_call(SYS_fchown, descriptor, owner, group)));
}

int flock(int descriptor, int operation)
{
    return static_cast<int>(c_result(system_call(SYS_flock, descriptor, operation)));
}

int fsync(int descriptor)
{
    return static_cast<int>(c_result(system_call(SYS_fsync, descriptor)));
}

int syncfs(int descriptor)
{
    return static_cast<int>(c_result(system_call(SYS_syncfs, descriptor)));
}

int linkat(int from_folder, const char* from, int to_folder, const char* to, int flags)
{
    return static_cast<int>(
        c_result(system_call(SYS_linkat, from_folder, argument(from), to_folder, argument(to), flags)));
}

off_t lseek(int descriptor, off_t offset, int whence)
{
    return c_result(system_call(SYS_lseek, descriptor, offset, whence));
}

ssize_t pread(int descriptor, void* buffer, size_t count, off_t offset)
{
    return c_result(system_call(SYS_pread64, descriptor, argument(buffer), argument(count), offset));
}

int ioctl(int descriptor, unsigned long request, ...)
{
    va_list rest;
    va_start(rest, request);
    long value = va_arg(rest, long);
    va_end(rest);
    return static_cast<int>(c_result(system_call(SYS_ioctl, descriptor, argument(request), value)));
}

uid_t geteuid()
{
    // This call cannot fail, so the result skips c_result and errno is left alone.
    return static_cast<uid_t>(system_call(SYS_geteuid));
}

ssize_t getdents64(int descriptor, void* buffer, size_t size)
{
    return c_result(system_call(SYS_getdents64, descriptor, argument(buffer), argument(size)));
}

char* getcwd(char* buffer, size_t size)
{
    if (c_result(system_call(SYS_getcwd, argument(buffer), argument(size))) < 0)
        return nullptr;
    return buffer;
}

int poll(struct pollfd* entries, nfds_t count, int milliseconds)
{
    return static_cast<int>(c_result(system_call(SYS_poll, argument(entries), argument(count), milliseconds)));
}

// Through the kernel's own function where it maps one: no system call.
int clock_gettime(clockid_t clock, struct timespec* time)
{
    using ClockFunction = int (*)(clockid_t, struct timespec*);
    static ClockFunction in_kernel_image = nullptr;
    // Kept apart from the pointer so that a failed lookup is remembered too: the search runs once,
    // and later calls go straight to the system call.
    static bool looked = false;
    if (!looked) {
        looked = true;
        in_kernel_image = reinterpret_cast<ClockFunction>(kernel_function("__vdso_clock_gettime"));
    }
    if (in_kernel_image) {
        int result = in_kernel_image(clock, time);
        // The kernel's function returns a negative error number and knows nothing of errno, so its
        // result goes through c_result like that of a system call: -22 becomes EINVAL and -1.
        return static_cast<int>(c_result(result));
    }
    return static_cast<int>(c_result(system_call(SYS_clock_gettime, clock, argument(time))));
}

pid_t getpgrp()
{
    return static_cast<pid_t>(system_call(SYS_getpgrp));
}

int raise(int number)
{
    // Both ids are asked of the kernel at each call and not kept, so a child process signals
    // itself and not its parent. tgkill then aims at the calling thread.
    long process = system_call(SYS_getpid);
    long thread = system_call(SYS_gettid);
    return static_cast<int>(c_result(system_call(SYS_tgkill, process, thread, number)));
}

// Without /proc, where the host asks for it: each component looked up in turn, symbolic
// links followed (at most 40), "." and ".." taken as the kernel takes them.
char* realpath(const char* path, char* resolved)
{
    Text rest = path;
    // Holds the resolved path without a trailing slash. Empty means the root, so joining with "/"
    // and a name works there too.
    Text real;
    if (rest.empty() || rest[0] != '/') {
        char here[PATH_MAX];
        if (!getcwd(here, sizeof here))
            return nullptr;
        rest = Text(here) + "/" + rest;
    }
    int links = 0;
    std::size_t at = 0;
    while (at < rest.size()) {
        std::size_t end = rest.find('/', at);
        if (end == Text::npos)
            end = rest.size();
        Text component = rest.substr(at, end - at);
        // Steps over the slash. After the last component this is one past the end: for "/a", end
        // is 2 and at is 3, which stops the loop and tells the checks below that nothing follows.
        at = end + 1;
        if (component.empty() || component == ".")
            continue;
        if (component == "..") {
            std::size_t slash = real.find_last_of('/');
            real.erase(slash == Text::npos ? 0 : slash);
            continue;
        }
        Text candidate = real + "/" + component;
        struct stat status;
        if (lstat(candidate.c_str(), &status) != 0)
            return nullptr;
        if (S_ISLNK(status.st_mode)) {
            char target[PATH_MAX];
            ssize_t length = readlink(candidate.c_str(), target, sizeof target);
            if (length < 0)
                return nullptr;
            // A cycle of links would otherwise never end, as each link followed restarts the scan.
            if (++links > 40 || static_cast<std::size_t>(length) >= sizeof target) {
                kestrel_errno = ELOOP;
                return nullptr;
            }
            Text remaining = at < rest.size() ? rest.substr(at) : Text();
            // What is left of the path goes behind the target, so the target's own links and ".."
            // are resolved before it.
            rest = Text(target, static_cast<std::size_t>(length)) + "/" + remaining;
            at = 0;
            if (target[0] == '/')
                real.clear();
            continue;
        }
        if (at < rest.size() && !S_ISDIR(status.st_mode)) {
            kestrel_errno = ENOTDIR;
            return nullptr;
        }
        real = candidate;
    }
    if (real.empty())
        real.push_back('/');
    // The limit is strict so that the terminator also fits in a caller's buffer of PATH_MAX bytes.
    if (real.size() >= PATH_MAX) {
        kestrel_errno = ENAMETOOLONG;
        return nullptr;
    }
    // When resolved is null, the result comes from malloc and the caller has to free it.
    char* out = resolved ? resolved : static_cast<char*>(malloc(real.size() + 1));
    if (!out) {
        kestrel_errno = ENOMEM;
        return nullptr;
    }
    std::memcpy(out, real.c_str(), real.size() + 1);
    return out;
}

}  // extern "C"

// vfork: the child borrows the parent's memory and stack until it calls execve or _exit,
// so the call must not keep its return address on the stack that the child would
// overwrite: it is held in a register across the system call.
asm(R"(
    .text
    .globl vfork
    .type vfork, @function
vfork:
    pop %rdx
    mov $58, %eax
    syscall
    push %rdx
    cmp $-4095, %rax
    jae 1f
    ret
1:
    neg %eax
    mov %eax, kestrel_errno(%rip)
    mov $-1, %rax
    ret
)");
