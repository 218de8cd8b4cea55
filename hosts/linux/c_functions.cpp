// The C functions that the POSIX host's code calls, for a program linked without the C
// library on Linux (x86-64): each a system call, or the little that the C library adds to
// one (errno, the layouts of struct sigaction and struct termios, the formats of the few
// texts the host formats and parses). Only what the host calls is here, and only as far as
// it calls it.
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstddef>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "local_time.h"
#include "system_call.h"
#include "text.h"

extern "C" {

// errno: the program has one thread. The name is also the one that vfork below sets.
int kestrel_errno = 0;

int* __errno_location() noexcept
{
    return &kestrel_errno;
}

}  // extern "C"

namespace {

// A system call's result as the C library gives it: -1 with errno for -errno.
long c_result(long result)
{
    // The kernel reports errors as -4095 to -1, so a result outside that range passes through
    // unchanged, even a negative one. A result of -2 becomes errno 2 (ENOENT) and a return of -1;
    // success leaves errno as it was.
    if (result < 0 && result > -4096) {
        kestrel_errno = static_cast<int>(-result);
        return -1;
    }
    return result;
}

}  // namespace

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
    // The mode argument is passed only when a file may be created, so it is fetched only then. The
    // test uses __O_TMPFILE because O_TMPFILE also contains O_DIRECTORY: with that, a plain open
    // of a folder would read an argument that was not passed.
    if (flags & (O_CREAT | __O_TMPFILE)) {
        va_list rest;
        va_start(rest, flags);
        mode = va_arg(rest, int);
        va_end(rest);
    }
    return static_cast<int>(c_result(system_call(SYS_openat, AT_FDCWD, argument(path), flags, mode)));
}

int fcntl(int descriptor, int command, ...)
{
    va_list rest;
    va_start(rest, command);
    long value = va_arg(rest, long);
    va_end(rest);
    return static_cast<int>(c_result(system_call(SYS_fcntl, descriptor, command, value)));
}

int dup2(int from, int to)
{
    return static_cast<int>(c_result(system_call(SYS_dup2, from, to)));
}

int execve(const char* path, char* const argv[], char* const envp[])
{
    return static_cast<int>(c_result(system_call(SYS_execve, argument(path), argument(argv), argument(envp))));
}

pid_t waitpid(pid_t child, int* status, int options)
{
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
    return static_cast<uid_t>(system_call(SYS_geteuid));
}

ssize_t getdents64(int descriptor, void* buffer, size_t size)
{
    return c_result(system_call(SYS_getdents64, descriptor, argument(buffer), argument(size)));
}

char* getcwd(char* buffer, size_t size)
{
    // The kernel returns the length of the path and not its address, hence the separate return of
    // buffer. A buffer that is too small fails with ERANGE; none is allocated here.
    if (c_result(system_call(SYS_getcwd, argument(buffer), argument(size))) < 0)
        return nullptr;
    return buffer;
}

int poll(struct pollfd* entries, nfds_t count, int milliseconds)
{
    return static_cast<int>(c_result(system_call(SYS_poll, argument(entries), argument(count), milliseconds)));
}

int clock_gettime(clockid_t clock, struct timespec* time)
{
    return static_cast<int>(c_result(system_call(SYS_clock_gettime, clock, argument(time))));
}

pid_t getpgrp()
{
    return static_cast<pid_t>(system_call(SYS_getpgrp));
}

int raise(int number)
{
    long process = system_call(SYS_getpid);
    long thread = system_call(SYS_gettid);
    return static_cast<int>(c_result(system_call(SYS_tgkill, process, thread, number)));
}

char* getenv(const char* name)
{
    std::size_t length = std::strlen(name);
    // The '=' check stops a name from matching a longer one: "TZ" agrees with the first two
    // characters of "TZDIR=/x", but the next is 'D'. The pointer returned leads into the
    // environment itself, so the caller must not free it.
    for (char** entry = environ; entry && *entry; ++entry)
        if (std::strncmp(*entry, name, length) == 0 && (*entry)[length] == '=')
            return *entry + length + 1;
    return nullptr;
}

// The zone is read at the first call: TZ does not change during a run.
struct tm* localtime_r(const time_t* moment, struct tm* local)
{
    // The zone is built once and kept until the process ends. The null start value is a constant,
    // so this static needs no guard from the C++ runtime.
    static const LocalZone* zone = nullptr;
    if (!zone)
        zone = new LocalZone(getenv("TZ"));
    *local = zone->local_time(*moment);
    return local;
}

// Decimal only, as the host reads numbers.
long strtol(const char* text, char** end, int)
{
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;
    const char* digits = p;
    unsigned long value = 0;
    bool overflow = false;
    for (; *p >= '0' && *p <= '9'; ++p) {
        unsigned long digit = static_cast<unsigned long>(*p - '0');
        // The test comes before the multiplication, so value never passes LONG_MAX + 1, the
        // magnitude of LONG_MIN. After 922337203685477580 a digit 8 is still taken, while a 9 sets
        // overflow. The scan then goes on, so that end lands after the last digit.
        if (value > (static_cast<unsigned long>(LONG_MAX) + 1 - digit) / 10)
            overflow = true;
        else
            value = value * 10 + digit;
    }
    // Without digits, end is the start of text, even if blanks or a sign were passed over;
    // __isoc99_sscanf recognises a failed %d by this.
    if (end)
        *end = const_cast<char*>(p == digits ? text : p);
    // The loop admits 9223372036854775808 for either sign; only a negative number may keep it.
    // Anything out of range is clamped to the nearest limit, with ERANGE.
    if (overflow || value > static_cast<unsigned long>(LONG_MAX) + (negative ? 1 : 0)) {
        kestrel_errno = ERANGE;
        return negative ? LONG_MIN : LONG_MAX;
    }
    // Unsigned negation avoids signed overflow for LONG_MIN: 0 - 2^63 is 2^63 again, which
    // converts to LONG_MIN.
    return negative ? static_cast<long>(0 - value) : static_cast<long>(value);
}

// atoi: the C library's header defines it inline in an optimised build; an unoptimised one
// calls it by this name.
int atoi_when_not_inline(const char* text) asm("atoi");
int atoi_when_not_inline(const char* text)
{
    return static_cast<int>(strtol(text, nullptr, 10));
}

// Signals. The kernel's struct sigaction has a mask of one word and needs the restorer,
// the code that a handler returns to.
void kestrel_restore_signal();
// The kernel enters a handler with this address as its return address. Call 15, rt_sigreturn,
// restores the interrupted registers and signal mask from the frame at the stack pointer, so this
// has to be bare assembly: a compiled function's prologue could move the stack pointer.
asm(R"(
    .text
    .globl kestrel_restore_signal
    .type kestrel_restore_signal, @function
kestrel_restore_signal:
    mov $15, %eax
    syscall
)");

struct KernelSigaction {
    void* handler;
    unsigned long flags;
    void (*restorer)();
    unsigned long mask;
};
// Tells the kernel that the restorer field is filled in. sigaction adds it on the way in and
// strips it on the way out, so callers do not see it.
constexpr unsigned long restorer_flag = 0x04000000;

int sigaction(int number, const struct sigaction* action, struct sigaction* found)
{
    KernelSigaction given{};
    KernelSigaction before{};
    if (action) {
        // sa_handler shares its storage with sa_sigaction, so a three-argument handler installed
        // with SA_SIGINFO passes through the same copy.
        given.handler = reinterpret_cast<void*>(action->sa_handler);
        given.flags = static_cast<unsigned long>(action->sa_flags) | restorer_flag;
        given.restorer = kestrel_restore_signal;
        std::memcpy(&given.mask, &action->sa_mask, sizeof given.mask);
    }
    // The last argument is the size of the kernel's mask, 8 bytes; another size is refused with
    // EINVAL. A null action only asks for the present one.
    long result = c_result(system_call(SYS_rt_sigaction, number, action ? argument(&given) : 0,
                                       found ? argument(&before) : 0, sizeof(unsigned long)));
    // found is written only after action has been copied into given and the call has succeeded, so
    // both may point to the same object.
    if (result == 0 && found) {
        std::memset(found, 0, sizeof *found);
        found->sa_handler = reinterpret_cast<void (*)(int)>(before.handler);
        found->sa_flags = static_cast<int>(before.flags & ~restorer_flag);
        std::memcpy(&found->sa_mask, &before.mask, sizeof before.mask);
    }
    return static_cast<int>(result);
}

int sigprocmask(int how, const sigset_t* set, sigset_t* found)
{
    return static_cast<int>(
        c_result(system_call(SYS_rt_sigprocmask, how, argument(set), argument(found), sizeof(unsigned long))));
}

int sigemptyset(sigset_t* set)
{
    std::memset(set, 0, sizeof *set);
    return 0;
}

int sigfillset(sigset_t* set)
{
    std::memset(set, 0xFF, sizeof *set);
    return 0;
}

int sigaddset(sigset_t* set, int number)
{
    // Signal n is bit n - 1: SIGINT, which is 2, sets 0x2, and 64 takes the top bit. The range is
    // checked first because a shift by a negative count, or by 64 or more, is undefined.
    if (number < 1 || number > 64) {
        kestrel_errno = EINVAL;
        return -1;
    }
    set->__val[0] |= 1UL << (number - 1);
    return 0;
}

int sigdelset(sigset_t* set, int number)
{
    if (number < 1 || number > 64) {
        kestrel_errno = EINVAL;
        return -1;
    }
    set->__val[0] &= ~(1UL << (number - 1));
    return 0;
}

// The terminal. The kernel's struct termios ends after 19 control characters; the C
// library's has 32 and the speeds, which this host never sets.
struct KernelTermios {
    tcflag_t input;
    tcflag_t output;
    tcflag_t control;
    tcflag_t local;
    cc_t line;
    // Four flag words of 4 bytes, the line byte and these 19 characters make the 36 bytes that
    // TCGETS writes. With a shorter array the kernel would write past the end of the object.
    cc_t characters[19];
};

int tcgetattr(int descriptor, struct termios* modes)
{
    KernelTermios found{};
    if (c_result(system_call(SYS_ioctl, descriptor, TCGETS, argument(&found))) < 0)
        return -1;
    // Clears what the kernel does not supply: control characters 19 to 31 and the speeds. When the
    // ioctl fails, modes is left untouched.
    std::memset(modes, 0, sizeof *modes);
    modes->c_iflag = found.input;
    modes->c_oflag = found.output;
    modes->c_cflag = found.control;
    modes->c_lflag = found.local;
    modes->c_line = found.line;
    std::memcpy(modes->c_cc, found.characters, sizeof found.characters);
    return 0;
}

int tcsetattr(int descriptor, int when, const struct termios* modes)
{
    // The three requests apply the modes at once, after pending output has drained, or after
    // draining and discarding unread input. 0 marks an unknown value, refused before the kernel is
    // asked.
    unsigned long request = when == TCSANOW ? TCSETS : when == TCSADRAIN ? TCSETSW : when == TCSAFLUSH ? TCSETSF : 0;
    if (!request) {
        kestrel_errno = EINVAL;
        return -1;
    }
    KernelTermios given{modes->c_iflag, modes->c_oflag, modes->c_cflag, modes->c_lflag, modes->c_line, {}};
    std::memcpy(given.characters, modes->c_cc, sizeof given.characters);
    return static_cast<int>(c_result(system_call(SYS_ioctl, descriptor, argument(request), argument(&given))));
}

int tcflush(int descriptor, int queue)
{
    return static_cast<int>(c_result(system_call(SYS_ioctl, descriptor, TCFLSH, queue)));
}

pid_t tcgetpgrp(int descriptor)
{
    pid_t group = 0;
    if (c_result(system_call(SYS_ioctl, descriptor, TIOCGPGRP, argument(&group))) < 0)
        return -1;
    return group;
}

int isatty(int descriptor)
{
    KernelTermios found{};
    // TCGETS succeeds only on a terminal, so its answer is the test and the modes are dropped. On
    // failure ENOTTY replaces the errno that c_result set.
    if (c_result(system_call(SYS_ioctl, descriptor, TCGETS, argument(&found))) < 0) {
        kestrel_errno = ENOTTY;
        return 0;
    }
    return 1;
}

}  // extern "C"

namespace {

// The output of snprintf, cut at the buffer's end but counted whole.
struct Output {
    char* buffer;
    std::size_t size;
    std::size_t length = 0;
    void put(char c)
    {
        // Keeps the last byte free for the terminator. With size 0 nothing is stored, so buffer
        // may then be null.
        if (length + 1 < size)
            buffer[length] = c;
        ++length;
    }
};

void put_decimal(Output& out, long value)
{
    // Unsigned subtraction gives the magnitude of LONG_MIN, which has no positive counterpart as a
    // long.
    unsigned long magnitude = value < 0 ? 0UL - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
    if (value < 0)
        out.put('-');
    char digits[24];
    int count = 0;
    // Digits come out lowest first and are put in reverse: 305 is held as '5', '0', '3'. A do loop
    // makes 0 print as "0", and 24 places are enough for the 19 digits of the largest magnitude.
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    while (count)
        out.put(digits[--count]);
}

}  // namespace

extern "C" {

// The conversions %d, %ld, %u, %s, %c and %% (all that the host formats).
int snprintf(char* buffer, size_t size, const char* format, ...)
{
    va_list values;
    va_start(values, format);
    Output out{buffer, size};
    for (const char* p = format; *p; ++p) {
        if (*p != '%') {
            out.put(*p);
            continue;
        }
        bool is_long = p[1] == 'l';
        if (is_long)
            ++p;
        switch (*++p) {
        case 'd':
            put_decimal(out, is_long ? va_arg(values, long) : va_arg(values, int));
            break;
        case 'u':
            put_decimal(out, static_cast<long>(is_long ? va_arg(values, unsigned long) : va_arg(values, unsigned)));
            break;
        case 's':
            for (const char* s = va_arg(values, const char*); *s; ++s)
                out.put(*s);
            break;
        case 'c':
            out.put(static_cast<char>(va_arg(values, int)));
            break;
        case '%':
            out.put('%');
            break;
        default:
            va_end(values);
            kestrel_errno = EINVAL;
            return -1;
        }
        if (!*p)
            break;
    }
    // With size 4 and the text "hello", put has stored "hel", the terminator goes to index 3 and
    // the result is 5. A result of size or more therefore means that the text was cut.
    if (size)
        buffer[out.length < size ? out.length : size - 1] = '\0';
    va_end(values);
    return static_cast<int>(out.length);
}

// Literal characters and %d (all that the host parses): the number of values stored.
int __isoc99_sscanf(const char* text, const char* format, ...)
{
    va_list places;
    va_start(places, format);
    int stored = 0;
    for (const char* f = format; *f; ++f) {
        if (*f == '%' && f[1] == 'd') {
            ++f;
            char* end = nullptr;
            long value = strtol(text, &end, 10);
            // No number here ends the parse with the count so far: "%d.%d" on "4.x" stores 4 and
            // returns 1.
            if (end == text)
                break;
            *va_arg(places, int*) = static_cast<int>(value);
            ++stored;
            text = end;
        } else if (*f == *text) {
            ++text;
        } else {
            break;
        }
    }
    va_end(places);
    return stored;
}

// Without /proc, where the host asks for it: each component looked up in turn, symbolic
// links followed (at most 40), "." and ".." taken as the kernel takes them.
char* realpath(const char* path, char* resolved)
{
    Text rest = path;
    // The part resolved so far, free of links and without a trailing slash; empty stands for the
    // root. It grows only by components that lstat has found.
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
        at = end + 1;
        if (component.empty() || component == ".")
            continue;
        if (component == "..") {
            // "/a/b" becomes "/a", "/a" becomes empty, and ".." at the root stays there. Links in
            // real are already resolved, so ".." after a link leaves the link's target, not the
            // folder that holds the link.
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
            // The count ends a cycle of links. readlink adds no terminator and does not report a
            // cut, so a target that fills the buffer counts as too long.
            if (++links > 40 || static_cast<std::size_t>(length) >= sizeof target) {
                kestrel_errno = ELOOP;
                return nullptr;
            }
            Text remaining = at < rest.size() ? rest.substr(at) : Text();
            // The link is replaced by its target and the scan starts again: for "/a/x" with a
            // linking to "b/c", rest becomes "b/c/x". real was not advanced, so a relative target
            // is resolved from the folder that holds the link; an absolute one clears real first.
            rest = Text(target, static_cast<std::size_t>(length)) + "/" + remaining;
            at = 0;
            if (target[0] == '/')
                real.clear();
            continue;
        }
        // Only a component with more text after it must be a folder. The slash added after a
        // link's target does not count as more: for "b/" at is 2 and so is the size, so a link may
        // lead to a plain file.
        if (at < rest.size() && !S_ISDIR(status.st_mode)) {
            kestrel_errno = ENOTDIR;
            return nullptr;
        }
        real = candidate;
    }
    if (real.empty())
        real.push_back('/');
    if (real.size() >= PATH_MAX) {
        kestrel_errno = ENAMETOOLONG;
        return nullptr;
    }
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
