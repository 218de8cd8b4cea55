// The POSIX host: files, the terminal, signals, the clock and child processes.
#include "host.h"
#include "posix_terminal.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace {

Text command_tail;

// The signals whose dispositions the run changes, and what it found for each.
constexpr int handled_signals[] = {SIGINT, SIGQUIT, SIGPIPE, SIGTERM, SIGHUP};
bool found_default[sizeof handled_signals / sizeof handled_signals[0]];

int screen_descriptor = -1;
int answer_descriptor = -1;  // where the terminal's answers to queries arrive
bool modes_found = false;
termios found_modes;
volatile sig_atomic_t screen_taken = 0;
const char* volatile screen_restore_sequence = nullptr;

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

void write_all(int descriptor, const char* bytes, std::size_t count)
{
    while (count > 0) {
        ssize_t n = ::write(descriptor, bytes, count);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        bytes += n;
        count -= static_cast<std::size_t>(n);
    }
}

// SIGTERM and SIGHUP: the terminal is put back before the signal ends the program.
void on_terminating_signal(int number)
{
    int saved_errno = errno;
    if (screen_taken && screen_descriptor >= 0) {
        const char* sequence = screen_restore_sequence;
        if (sequence)
            write_all(screen_descriptor, sequence, std::strlen(sequence));
        if (modes_found)
            tcsetattr(screen_descriptor, TCSANOW, &found_modes);
    }
    signal(number, SIG_DFL);
    raise(number);
    errno = saved_errno;
}

bool set_disposition(int number, void (*handler)(int))
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    return sigaction(number, &action, nullptr) == 0;
}

int open_retrying(const char* path, int flags, mode_t mode = 0)
{
    int descriptor;
    do
        descriptor = ::open(path, flags | O_CLOEXEC | O_NOCTTY, mode);
    while (descriptor < 0 && errno == EINTR);
    return descriptor;
}

Text parent_directory(const Text& path)
{
    std::size_t slash = path.find_last_of('/');
    if (slash == Text::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

bool host_start(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            command_tail += ' ';
        command_tail += argv[i];
    }
    for (std::size_t i = 0; i < sizeof handled_signals / sizeof handled_signals[0]; ++i) {
        struct sigaction found {};
        if (sigaction(handled_signals[i], nullptr, &found) != 0)
            return false;
        found_default[i] = found.sa_handler != SIG_IGN;
        int number = handled_signals[i];
        bool terminating = number == SIGTERM || number == SIGHUP;
        if (terminating && !found_default[i])
            continue;  // started with it ignored (nohup): it stays ignored
        if (!set_disposition(number, terminating ? on_terminating_signal : SIG_IGN))
            return false;
    }
    return true;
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

bool host_open_screen(bool full)
{
    if (full) {
        screen_descriptor = 1;
        answer_descriptor = open_retrying("/dev/tty", O_RDONLY | O_NONBLOCK);
        if (answer_descriptor < 0 && isatty(0))
            answer_descriptor = 0;
    } else {
        screen_descriptor = open_retrying("/dev/tty", O_WRONLY);
    }
    return screen_descriptor >= 0;
}

void host_screen_size(int& columns, int& rows)
{
    winsize size {};
    if (ioctl(screen_descriptor, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
        columns = size.ws_col;
        rows = size.ws_row;
    }
}

bool host_locale_is_utf8()
{
    const char* name = nullptr;
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        name = std::getenv(variable);
        if (name && *name)
            break;
    }
    if (!name)
        return false;
    Text lowered;
    for (const char* p = name; *p; ++p)
        lowered += static_cast<char>(*p >= 'A' && *p <= 'Z' ? *p + 0x20 : *p);
    return lowered.find("utf-8") != Text::npos || lowered.find("utf8") != Text::npos;
}

void host_screen_write(const std::string& bytes)
{
    write_all(screen_descriptor, bytes.data(), bytes.size());
}

void host_screen_take_over(const char* restore_sequence)
{
    if (!modes_found && tcgetattr(screen_descriptor, &found_modes) == 0)
        modes_found = true;
    if (modes_found) {
        // Keys typed during the run wait unechoed, as type-ahead, instead of
        // landing in the middle of the report.
        termios run_modes = found_modes;
        run_modes.c_lflag &= static_cast<tcflag_t>(~(ECHO | ICANON));
        run_modes.c_cc[VMIN] = 1;
        run_modes.c_cc[VTIME] = 0;
        tcsetattr(screen_descriptor, TCSADRAIN, &run_modes);
    }
    screen_restore_sequence = restore_sequence;
    screen_taken = 1;
}

void host_screen_give_back()
{
    screen_taken = 0;
    if (modes_found)
        tcsetattr(screen_descriptor, TCSADRAIN, &found_modes);
}

bool host_screen_query_cursor(int& row, int& column)
{
    if (answer_descriptor < 0)
        return false;
    termios before {};
    bool have_modes = tcgetattr(answer_descriptor, &before) == 0;
    if (have_modes) {
        termios query = before;
        query.c_lflag &= static_cast<tcflag_t>(~(ECHO | ICANON));
        query.c_cc[VMIN] = 0;
        query.c_cc[VTIME] = 0;
        tcsetattr(answer_descriptor, TCSANOW, &query);
    }
    write_all(screen_descriptor, "\x1b[6n", 4);
    std::string answer;
    bool found = false;
    timespec start {};
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        timespec now {};
        clock_gettime(CLOCK_MONOTONIC, &now);
        long waited = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
        if (waited >= 500)
            break;
        pollfd poll_entry {answer_descriptor, POLLIN, 0};
        if (poll(&poll_entry, 1, static_cast<int>(500 - waited)) <= 0)
            continue;
        char byte;
        ssize_t n = ::read(answer_descriptor, &byte, 1);
        if (n <= 0)
            continue;
        answer += byte;
        if (byte != 'R')
            continue;
        std::size_t start_of_answer = answer.rfind("\x1b[");
        int r = 0, c = 0;
        if (start_of_answer != std::string::npos &&
            std::sscanf(answer.c_str() + start_of_answer, "\x1b[%d;%dR", &r, &c) == 2) {
            row = r;
            column = c;
            found = true;
            break;
        }
    }
    if (have_modes)
        tcsetattr(answer_descriptor, TCSANOW, &before);
    return found;
}

void host_wait_for_key()
{
    termios before {};
    bool have_modes = tcgetattr(0, &before) == 0;
    tcflush(0, TCIFLUSH);
    if (have_modes) {
        termios key = before;
        key.c_lflag &= static_cast<tcflag_t>(~(ECHO | ICANON | ISIG));
        key.c_cc[VMIN] = 1;
        key.c_cc[VTIME] = 0;
        tcsetattr(0, TCSANOW, &key);
    }
    char byte;
    while (::read(0, &byte, 1) < 0 && errno == EINTR) {
    }
    if (have_modes)
        tcsetattr(0, TCSANOW, &before);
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

HostCondition host_open_file(const Text& path, OpenMode mode, int& descriptor)
{
    int flags = mode == OpenMode::reading     ? O_RDONLY
                : mode == OpenMode::appending ? O_RDWR | O_APPEND
                                              : O_WRONLY | O_APPEND;
    descriptor = open_retrying(path.c_str(), flags);
    return descriptor >= 0 ? HostCondition::none : condition_of(errno);
}

HostCondition host_create_file(const Text& path)
{
    // O_EXCL: a log that another program created in the meantime is not touched here.
    int descriptor = open_retrying(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (descriptor < 0) {
        if (errno == EEXIST)
            return HostCondition::none;
        if (errno == ENOSPC || errno == EDQUOT)
            return HostCondition::directory_full;
        return condition_of(errno);
    }
    ::close(descriptor);
    // The new name itself must survive a crash, not only the bytes written later.
    int directory = open_retrying(parent_directory(path).c_str(), O_RDONLY | O_DIRECTORY);
    if (directory >= 0) {
        fsync(directory);
        ::close(directory);
    }
    return HostCondition::none;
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

bool host_shape_component(Text&)
{
    return true;
}
