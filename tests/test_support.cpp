/*
 * Runs programs as children of a test, in chosen folders, environments and terminals, and gives
 * back their output and exit status. Programs started this way pass through exec_in after a fork:
 * run_capturing collects the streams and waits, while start_program_in leaves the caller a pid to
 * hand to wait_for_program. Board adds a scratch folder and a fixed environment to that path, and
 * TmuxTerminal drives a pane by running one tmux command per request; PseudoTerminal and LogWriter
 * work on descriptors of their own. The refusal functions return an empty string when a test can
 * run, otherwise the reason to skip it.
 */
#include "test_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "program.h"

extern char** environ;

ScratchFolder::ScratchFolder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "kestrel-test-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in place, so it needs a writable,
    // null-terminated copy. The path is read back from that same buffer.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data()))
        throw std::runtime_error("mkdtemp failed");
    path = buffer.data();
}

ScratchFolder::~ScratchFolder()
{
    // Tests leave folders without write or search permission; each is opened up before removal.
    std::error_code ignored;
    // A failed step turns the iterator into the end iterator and stops the walk, so a second pass
    // goes again over what the first one opened up.
    for (int pass = 0; pass < 2; ++pass) {
        std::filesystem::permissions(path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                     ignored);
        // A folder gets its permissions before the increment that descends into it. Links are
        // passed over, because a change made through one would land on a target outside the
        // scratch folder.
        for (auto it = std::filesystem::recursive_directory_iterator(path, ignored);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ignored))
            if (it->is_directory(ignored) && !it->is_symlink(ignored))
                std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                             std::filesystem::perm_options::add, ignored);
    }
    // The overload with an error code keeps the destructor from throwing when something can't be
    // removed.
    std::filesystem::remove_all(path, ignored);
}

// A file that can't be read gives an empty string, just as an empty file does. The polling callers
// below count on this: they read files that may not exist yet.
std::string read_file(const std::string& path)
{
    std::string bytes;
    return read_bytes(path, bytes) ? bytes : std::string();
}

void write_file(const std::string& path, const std::string& bytes)
{
    write_bytes(path, bytes);
}

// The mode is set after the file is written and by chmod, which the umask does not reduce, so it
// is exactly 0755.
void write_executable(const std::string& path, const std::string& bytes)
{
    write_file(path, bytes);
    chmod(path.c_str(), 0755);
}

bool file_exists(const std::string& path)
{
    return access(path.c_str(), F_OK) == 0;
}

// Lists a tree by recursion, with names relative to the folder. A folder "a" holding "b" gives
// "a/" and "a/b", so an empty folder still shows up, by its slash.
std::set<std::string> folder_listing(const std::string& folder)
{
    std::set<std::string> names;
    std::error_code ignored;
    for (const std::string& name : names_in_folder(folder)) {
        std::string path = folder + "/" + name;
        // symlink_status looks at the link itself. A link to a folder is thus listed as a plain
        // name and not entered, which also keeps a loop of links from recursing forever.
        if (!std::filesystem::is_directory(std::filesystem::symlink_status(path, ignored))) {
            names.insert(name);
            continue;
        }
        names.insert(name + "/");
        for (const std::string& inner : folder_listing(path))
            names.insert(name + "/" + inner);
    }
    return names;
}

// Searches the calling process's own PATH, or a fixed list when it has none. An empty element
// means the current folder, as it does for a shell. The result is an empty string when nothing
// executable is found.
std::string find_on_path(const std::string& name)
{
    const char* search = std::getenv("PATH");
    std::stringstream folders(search ? search : "/usr/sbin:/usr/bin:/sbin:/bin");
    for (std::string folder; std::getline(folders, folder, ':');) {
        std::string path = (folder.empty() ? "." : folder) + "/" + name;
        if (access(path.c_str(), X_OK) == 0)
            return path;
    }
    return {};
}

// Copies the test's environment, leaving out each variable that the entries set, then appends the
// entries. This way a name given by the caller doesn't also appear with its inherited value.
std::vector<std::string> environment_with(const std::vector<std::string>& entries)
{
    auto set_by_entries = [&entries](const char* entry) {
        const char* equals = std::strchr(entry, '=');
        // The compared length takes in the equals sign, so a name can't match a longer one. For
        // "TERM=xterm" it is 5, and only a given entry that starts with "TERM=" replaces it.
        std::size_t length = equals ? static_cast<std::size_t>(equals - entry) + 1 : std::strlen(entry);
        for (const std::string& given : entries)
            if (given.compare(0, length, entry, length) == 0)
                return true;
        return false;
    };
    // Never empty: an empty list would hand the child the test's own environment.
    std::vector<std::string> environment = {"KESTREL_TEST_RUN=1"};
    // COMSPEC is dropped in any mix of upper and lower case, so the child sees one only if the
    // entries supply it.
    for (char** entry = environ; *entry; ++entry)
        if (strncasecmp(*entry, "COMSPEC=", 8) != 0 && !set_by_entries(*entry))
            environment.push_back(*entry);
    environment.insert(environment.end(), entries.begin(), entries.end());
    return environment;
}

namespace {

// The start conditions, in the child after its standard handles are set up.
void apply(const StartConditions& conditions)
{
    // Ignored signals stay ignored across execve, so whatever the test inherited would reach the
    // program. The reset has to come before the chosen signals are ignored, or it would undo them.
    for (int number = 1; number < NSIG; ++number)
        signal(number, SIG_DFL);
    for (int number : conditions.ignored_signals)
        signal(number, SIG_IGN);
    // A negative limit means none is set, while 0 is a real limit that forbids a file to grow at
    // all. Soft and hard limit are equal, so an unprivileged program can't raise its own.
    if (conditions.file_size_limit >= 0) {
        rlim_t bytes = static_cast<rlim_t>(conditions.file_size_limit);
        rlimit limit {bytes, bytes};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Closing comes after the standard handles are in place, so 0, 1 or 2 can be among those
    // closed and stay closed at the exec.
    for (int handle : conditions.closed_handles)
        close(handle);
}

// The child's side of run_program_in and start_program_in: never returns.
[[noreturn]] void exec_in(const std::string& folder, const std::vector<std::string>& arguments,
                          const std::vector<std::string>& environment, int output, int errors,
                          const StartConditions& conditions)
{
    // A new session cuts the child off from the test's controlling terminal, so /dev/tty can't
    // lead back to it.
    setsid();
    // Opened by the leader of a session that has none, the terminal becomes its controlling one.
    if (!conditions.terminal.empty())
        output = open(conditions.terminal.c_str(), O_RDWR | O_CLOEXEC);
    // Only 0, 1 and 2 reach the program: every other descriptor of the test is close-on-exec.
    int null_device = open("/dev/null", O_RDWR | O_CLOEXEC);
    // dup2 clears close-on-exec on the copy, which is why these three survive the exec while their
    // sources don't. Standard input is the null device even when a terminal is given, and a
    // negative output or errors descriptor selects the null device too.
    dup2(null_device, 0);
    dup2(output >= 0 ? output : null_device, 1);
    dup2(errors >= 0 ? errors : null_device, 2);
    // Status 126 tells of a folder that couldn't be entered and 127 of a program that couldn't be
    // executed. Both leave through _exit, so the child doesn't flush the test's buffered output a
    // second time or run its exit handlers.
    if (chdir(folder.c_str()) != 0)
        _exit(126);
    apply(conditions);
    // A name without a slash is looked up on the test's PATH, not on the one in the given
    // environment. The folder has already changed, so relative PATH elements and relative program
    // paths count from the new folder.
    std::string program = arguments.at(0).find('/') == std::string::npos ? find_on_path(arguments[0]) : arguments[0];
    // The pointers borrow from the strings of arguments and environment, which must stay unchanged
    // until execve has taken its copies.
    std::vector<char*> argv, envp;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    for (const std::string& entry : environment)
        envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    // An empty environment list means that the program inherits the test's environment, not that
    // it gets none.
    execve(program.c_str(), argv.data(), environment.empty() ? environ : envp.data());
    _exit(127);
}

// Every byte that a descriptor gives until its end.
std::string read_all(int descriptor)
{
    std::string bytes;
    char buffer[4096];
    ssize_t n;
    while ((n = read(descriptor, buffer, sizeof buffer)) > 0)
        bytes.append(buffer, static_cast<std::size_t>(n));
    return bytes;
}

}  // namespace

namespace {

// Runs a program and captures its outputs, standard error in standard output's pipe when joined.
RunResult run_capturing(const std::string& folder, const std::vector<std::string>& arguments,
                        const std::vector<std::string>& environment, bool joined, const StartConditions& conditions)
{
    int pipe_ends[2];
    if (pipe2(pipe_ends, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    // Standard error goes to a file, so that a full pipe of one stream never blocks the other.
    std::FILE* errors = std::tmpfile();
    // tmpfile doesn't promise a close-on-exec descriptor, so the flag is added before the fork.
    if (!errors || fcntl(fileno(errors), F_SETFD, FD_CLOEXEC) != 0)
        throw std::runtime_error("tmpfile failed");
    pid_t child = fork();
    if (child == 0)
        exec_in(folder, arguments, environment, pipe_ends[1], joined ? pipe_ends[1] : fileno(errors), conditions);
    // The parent must give up its writing end, or read_all would never see the end of the pipe.
    // The end also waits for any descendant of the program that still holds standard output.
    close(pipe_ends[1]);
    RunResult result;
    // Output is drained before the wait. In the other order, a program that fills the pipe would
    // block on its write while the test blocked on its exit.
    result.output = read_all(pipe_ends[0]);
    close(pipe_ends[0]);
    result.status = wait_for_program(child);
    // The fork shares one file offset between parent and child, so the offset stands where the
    // program's writes left it and has to go back to the start before reading.
    lseek(fileno(errors), 0, SEEK_SET);
    result.errors = read_all(fileno(errors));
    std::fclose(errors);
    return result;
}

}  // namespace

RunResult run_program_in(const std::string& folder, const std::vector<std::string>& arguments,
                         const std::vector<std::string>& environment, const StartConditions& conditions)
{
    return run_capturing(folder, arguments, environment, false, conditions);
}

// With both streams in one pipe, output holds them in the order they were written and errors stays
// empty.
RunResult run_program_joined(const std::string& folder, const std::vector<std::string>& arguments,
                             const std::vector<std::string>& environment)
{
    return run_capturing(folder, arguments, environment, true, {});
}

// Returns without waiting. Both streams go to the null device unless the conditions name a
// terminal, which then takes standard output. The caller owns the pid and has to reap it with
// wait_for_program.
pid_t start_program_in(const std::string& folder, const std::vector<std::string>& arguments,
                       const std::vector<std::string>& environment, const StartConditions& conditions)
{
    pid_t child = fork();
    if (child == 0)
        exec_in(folder, arguments, environment, -1, -1, conditions);
    return child;
}

// Reaps the child, taking up the wait again when a signal interrupts it. Death by a signal is
// reported as a shell does it, 128 plus the number: SIGKILL, which is 9, gives 137.
int wait_for_program(pid_t child)
{
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string kestrel_binary()
{
    return KESTREL_BINARY;
}

std::string kestrel_command_binary()
{
    return KESTREL_COMMAND_BINARY;
}

std::string root_refusal()
{
    if (geteuid() != 0)
        return "needs root to run kestrel as root against a board user";
    if (find_on_path("setpriv").empty())
        return "needs setpriv (util-linux) to run the board user";
    return {};
}

bool started_by_the_loader(const std::string& program)
{
    // A 64-bit ELF file: its program headers, each of 56 bytes, from e_phoff (offset 32),
    // e_phnum of them (offset 56); PT_INTERP (3) names the loader.
    std::string bytes = read_file(program);
    // Reads a little-endian number of the given size; bytes past the end of the file count as
    // zero. The two bytes 38 00 in hex, for example, give 56.
    auto number = [&](std::size_t at, std::size_t size) {
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < size && at + i < bytes.size(); ++i)
            value |= std::uint64_t(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
        return value;
    };
    // The literal is in two pieces because E is a hex digit and would otherwise be taken into the
    // \x7f escape. The size test guarantees a whole header, and a 2 in byte 4 marks the 64-bit
    // class.
    if (bytes.compare(0, 4, "\x7f" "ELF") != 0 || bytes.size() < 64 || bytes[4] != 2)
        return false;
    std::uint64_t headers = number(32, 8), count = number(56, 2);
    // The type is the first four bytes of a program header. With headers at 64, the third one (i =
    // 2) is read at 64 + 112 = 176.
    for (std::uint64_t i = 0; i < count; ++i)
        if (number(headers + i * 56, 4) == 3)
            return true;
    return false;
}

RunResult run_kestrel(const std::string& folder, const std::vector<std::string>& tail,
                      const std::vector<std::string>& environment)
{
    std::vector<std::string> arguments = {kestrel_binary()};
    arguments.insert(arguments.end(), tail.begin(), tail.end());
    return run_program_in(folder, arguments, environment);
}

namespace {

// The body that run_as_program runs as the program's logic.
std::function<void()> program_body;

}  // namespace

// Works on the calling process itself: it changes the folder and replaces standard output for
// good. It therefore belongs in a process that can be given up, such as a forked child.
void run_as_program(const std::string& folder, std::function<void()> body, const std::string& output_path)
{
    program_body = std::move(body);
    if (chdir(folder.c_str()) != 0)
        _exit(126);
    // Opened after the chdir, so a relative output path lies inside the folder.
    int output = open(output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(output, 1);
    close(output);
    static char name[] = "kestrel";
    static char* argv[] = {name, nullptr};
    // The lambda captures nothing and reaches the body through program_body, which therefore has
    // to be set before this call.
    run_program(1, argv, [] { program_body(); });
}

const char banner_report[] =
    "\r\n"
    "KESTREL - Kestrel, the activity log archiver. (C) 1994 by Ada Quill.\r\n"
    "\r\n"
    "From The Rookery BBS, Fernhollow, (555) 010-4477. Kestrel is freeware.\r\n"
    "\r\n"
    "If Kestrel is useful to you, please send the author a donation at:\r\n"
    "\r\n"
    "Ada Quill\r\n"
    "1 Example Lane\r\n"
    "Fernhollow, ZZ 00000\r\n"
    "\r\n"
    "Donations encourage the author to write more free programs.\r\n"
    "\r\n";

// Splits the banner at each CR LF, so a blank line becomes an empty row, then adds the caller's
// rows. "\r\nA\r\n" would give an empty row and "A"; text after the last CR LF would be left out.
std::vector<std::string> banner_rows(const std::vector<std::string>& after)
{
    std::vector<std::string> rows;
    std::string bytes = banner_report;
    for (std::size_t at = 0, end; (end = bytes.find("\r\n", at)) != std::string::npos; at = end + 2)
        rows.push_back(bytes.substr(at, end - at));
    rows.insert(rows.end(), after.begin(), after.end());
    return rows;
}

// The result is a pattern for matches, not literal bytes: {time} stays in it as a placeholder,
// while names and date are filled in here.
std::string record_pattern(const std::string& log_path, const std::string& program, bool deleted,
                           const std::string& archive_name, const std::string& date_text)
{
    return log_path + " archived to " + archive_name + " with " + program + " " + date_text + " {time}\r\n" +
           log_path + (deleted ? " was DELETED.\r\n" : " was NOT deleted.\r\n") +
           "Kestrel V1.0, the activity log archiver by Ada Quill\r\n"
           "* The Rookery BBS, Fernhollow, (555) 010-4477 *\r\n"
           "\r\n";
}

// A pattern as well, with {address} left open. fatal_message and fatal_address take the actual
// bytes of such a report apart.
std::string fatal_report(const std::string& message)
{
    return "\r\n" + message + " in module KESTREL  at address {address}\r\n";
}

// Returns the message of a fatal report that closes the given bytes, or an empty string if they
// don't end in one. Other output may come before it, because both searches run backwards.
std::string fatal_message(const std::string& report)
{
    const std::string middle = " in module KESTREL  at address ";
    std::size_t at = report.rfind(middle);
    // The 11 is an address of 9 characters plus the closing CR LF. A shorter or longer tail means
    // that the report isn't the last thing in the bytes.
    if (at == std::string::npos || report.size() != at + middle.size() + 11 || report.compare(report.size() - 2, 2, "\r\n"))
        return {};
    std::size_t start = report.rfind("\r\n", at);
    return start == std::string::npos ? std::string() : report.substr(start + 2, at - start - 2);
}

// Relies on fatal_message to have checked the form. The address then starts 11 characters before
// the end and runs for 9, which leaves off the CR LF.
std::string fatal_address(const std::string& report)
{
    return fatal_message(report).empty() ? std::string() : report.substr(report.size() - 11, 9);
}

namespace {

// Whether bytes match a pattern (prefix: begin to), both shown visibly when they do not.
::testing::AssertionResult match_result(const std::string& bytes, const std::string& pattern, bool prefix)
{
    if (matches_pattern(bytes, pattern, prefix))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "bytes:\n"
                                         << visible_bytes(bytes) << "\ndo not " << (prefix ? "begin " : "") << "match:\n"
                                         << visible_bytes(pattern);
}

}  // namespace

::testing::AssertionResult matches(const std::string& bytes, const std::string& pattern)
{
    return match_result(bytes, pattern, false);
}

::testing::AssertionResult matches_prefix(const std::string& bytes, const std::string& pattern)
{
    return match_result(bytes, pattern, true);
}

std::string repeated(const std::string& pattern, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += pattern;
    return text;
}

// The format is passed to date as its single argument, so the caller supplies the leading plus
// sign. Only the first line is kept, without its line feed.
std::string date_tool(const std::string& format)
{
    ScratchFolder folder;
    std::string shown = run_program_in(folder.path, {"date", format}).output;
    return shown.substr(0, shown.find('\n'));
}

// Month, day and year take two digits each in local time; the six digits and the null fit in the
// eight bytes.
std::string today_archive_name()
{
    std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    char name[8];
    std::strftime(name, sizeof name, "%m%d%y", &local);
    return name;
}

// The listing is a sorted set, so with several matches the first in byte order is returned, and
// with none an empty string.
std::string archive_in(const std::string& folder)
{
    for (const std::string& name : folder_listing(folder))
        if (matches_pattern(name, "{name}"))
            return name;
    return {};
}

Board::Board(const std::string& archive_program) : comspec(kestrel_command_binary())
{
    // mkdtemp makes a folder that only its owner can enter; this opens it to other users, such as
    // a board user that a test run by root switches to.
    chmod(folder.path.c_str(), 0755);
    write_file(file("kestrel.cfg"), archive_program + "\r\n");
}

// Gives the complete environment of a board's programs: nothing else of the test's own gets in. It
// is built anew at each call, so changes to comspec or extra_environment take effect on the next
// run. The upper-case names are what shell scripts use to find the folder and the programs.
std::vector<std::string> Board::environment() const
{
    const char* path = std::getenv("PATH");
    std::vector<std::string> entries = {
        "PATH=" + std::string(path ? path : "/usr/sbin:/usr/bin:/sbin:/bin"),
        "COMSPEC=" + comspec,
        "KESTREL=" + kestrel_binary(),
        "KESTREL_COMMAND=" + kestrel_command_binary(),
        "WORK=" + folder.path,
        "TODAY=" + today_archive_name(),
    };
    entries.insert(entries.end(), extra_environment.begin(), extra_environment.end());
    return entries;
}

RunResult Board::shell(const std::string& script, bool private_mounts) const
{
    // The -u option makes a misspelled variable stop the script instead of expanding to nothing.
    std::vector<std::string> arguments = {find_on_path("sh"), "-uc", "cd \"$WORK\" && " + script};
    // Put in front, unshare runs the shell in a mount namespace of its own. Mounts made by the
    // script don't spread to the machine and vanish with the last process of the namespace, so no
    // unmounting is needed.
    if (private_mounts)
        arguments.insert(arguments.begin(), {find_on_path("unshare"), "-m", "--propagation", "private"});
    return run_program_in(folder.path, arguments, environment());
}

RunResult Board::kestrel(const std::vector<std::string>& tail) const
{
    return run_kestrel(folder.path, tail, environment());
}

std::string mount_namespace_refusal()
{
    // The static makes the probe run once per process, later calls returning the stored answer. A
    // real mount is tried because even root can be denied one, as in a container.
    static const std::string refusal = [] {
        if (geteuid() != 0)
            return std::string("needs root for mount namespaces and mounts");
        if (find_on_path("unshare").empty())
            return std::string("unshare (util-linux) is not installed");
        Board probe;
        if (probe.shell("mkdir MNT && mount -t tmpfs -o size=64k tmpfs MNT", true).status != 0)
            return std::string("this machine refuses unshare -m or a tmpfs mount");
        return std::string();
    }();
    return refusal;
}

std::string loop_mount_refusal()
{
    static const std::string refusal = [] {
        // A loop mount needs everything the plain one does, so that reason is passed on first and
        // the costlier probe runs only if there is none.
        std::string namespaces = mount_namespace_refusal();
        if (!namespaces.empty())
            return namespaces;
        if (find_on_path("mkfs.ext4").empty())
            return std::string("mkfs.ext4 (e2fsprogs) is not installed");
        Board probe;
        if (probe.shell("truncate -s 8M IMAGE && mkfs.ext4 -q -F IMAGE && mkdir MNT && mount -o loop IMAGE MNT", true)
                .status != 0)
            return std::string("this machine refuses a loop-mounted ext4 image");
        return std::string();
    }();
    return refusal;
}

// Forks a child that appends lines to the log until told to stop. The parent closing its end of
// the stop pipe is the signal, and the child answers with its line count through the second pipe.
// When a pipe or the fork fails, no writer exists.
LogWriter::LogWriter(const std::string& log, std::function<std::string(long)> line, bool reopening)
{
    if (pipe2(stop_, O_CLOEXEC) != 0 || pipe2(count_, O_CLOEXEC) != 0)
        return;
    pid_ = fork();
    if (pid_ != 0)
        return;
    // The child has to drop its own copy of the writing end, or the pipe would stay open after
    // finish closes the other and poll would never report the hang-up.
    close(stop_[1]);
    // A kept descriptor goes on writing to the same file even after it is renamed or deleted;
    // reopening follows the name and creates the file again. O_APPEND puts each write at the
    // current end in both cases.
    int kept = reopening ? -1 : open(log.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    long written = 0;
    pollfd told {stop_[0], POLLIN, 0};
    while (poll(&told, 1, 0) == 0) {
        // The function runs in the child, so changes it makes to variables aren't seen by the
        // test. Its argument counts from zero.
        std::string text = line(written);
        int descriptor = reopening ? open(log.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666) : kept;
        // A short write counts as a failure too. The nonzero status makes finish return -1.
        if (descriptor < 0 || write(descriptor, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
            _exit(1);
        ++written;
        if (reopening) {
            close(descriptor);
            usleep(1000);
        }
    }
    if (write(count_[1], &written, sizeof written) != sizeof written)
        _exit(1);
    _exit(0);
}

LogWriter::~LogWriter()
{
    if (pid_ > 0)
        finish();
}

// Stops the writer and returns how many lines it wrote, or -1 if it failed or was already
// finished. Setting pid_ to -1 makes a second call, including the destructor's, harmless to the
// closed descriptors.
long LogWriter::finish()
{
    if (pid_ <= 0)
        return -1;
    close(stop_[1]);
    // With the parent's writing end closed, a child that died before sending its count makes the
    // read return at once with nothing instead of blocking.
    close(count_[1]);
    long written = -1;
    if (read(count_[0], &written, sizeof written) != static_cast<ssize_t>(sizeof written))
        written = -1;
    close(count_[0]);
    close(stop_[0]);
    int status = wait_for_program(pid_);
    pid_ = -1;
    return status == 0 ? written : -1;
}

// Tests the condition at least once, even with a time of zero, and once more after the last sleep.
// The wait can thus run past the deadline by one 20 ms pause and the time the condition takes.
bool eventually(const std::function<bool()>& condition, int milliseconds)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Inside single quotes a shell treats every character but the quote itself literally. That one
// closes the quotes, adds an escaped quote and opens them again: it's becomes 'it'\''s'.
std::string shell_quoted(const std::string& word)
{
    std::string text = "'";
    for (char c : word)
        text += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return text + "'";
}

// Scans /proc for a process with this parent and name, and returns -1 if there is none. Entries
// without a readable stat file, such as a process that has just ended, read as empty and are
// passed over.
pid_t child_named(pid_t parent, const std::string& name)
{
    DIR* processes = opendir("/proc");
    if (!processes)
        return -1;
    pid_t found = -1;
    while (dirent* entry = readdir(processes)) {
        std::string stat = read_file(std::string("/proc/") + entry->d_name + "/stat");
        std::size_t open_paren = stat.find('(');
        // The line looks like "1234 (name) S 1200". A name can itself hold blanks and parentheses,
        // so its end is the last closing one; two characters further on come the state and the
        // parent's pid.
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

std::string tmux_refusal()
{
    static const std::string refusal = [] {
        ScratchFolder folder;
        return run_program_in(folder.path, {"tmux", "-V"}).status == 0 ? std::string() : "tmux is not installed";
    }();
    return refusal;
}

TmuxTerminal::TmuxTerminal(const std::string& folder, const std::string& command, const TerminalOptions& options)
    : folder_(folder), rows_(options.rows)
{
    static int sessions = 0;
    // Process id and counter give each object its own socket and so its own tmux server, apart
    // from those of other tests and of the user.
    socket_ = "kestrel-test-" + std::to_string(getpid()) + "-" + std::to_string(++sessions);
    // The trap keeps the shell alive when a key sends INT or QUIT, yet the command still gets the
    // default action, since a trapped signal is reset in children and an ignored one is not. The
    // files record modes and exit status for the methods below, and the sleep keeps the pane open
    // for reading. With whole_line the command stands alone and none of those files are written.
    std::string script = options.whole_line ? command
                                            : "trap : INT QUIT; stty -g > modes-before; { " + command +
                                                  "; echo $? > exit-status; } 2>/dev/null; stty -g > modes-after; "
                                                  "exec sleep 600";
    // The null device as configuration keeps the user's tmux settings out. LC_ALL and LC_CTYPE are
    // emptied because either would otherwise override LANG.
    std::vector<std::string> arguments = {"tmux", "-L", socket_, "-f", "/dev/null", "new-session", "-d",
                                          "-x", std::to_string(options.columns), "-y", std::to_string(options.rows),
                                          "-c", folder, "-e", "LANG=C.UTF-8", "-e", "LC_ALL=", "-e", "LC_CTYPE=",
                                          "-e", "COMSPEC=" + kestrel_command_binary()};
    for (const std::string& entry : options.environment)
        arguments.insert(arguments.end(), {"-e", entry});
    arguments.insert(arguments.end(), {"sh", "-c", script});
    started_ = run_program_in(folder, arguments, environment_with({"LANG=C.UTF-8", "LC_ALL="})).status == 0;
}

// Ends this object's server alone, and with it the pane and the sleep that holds it open.
TmuxTerminal::~TmuxTerminal()
{
    tmux({"kill-server"});
}

std::string TmuxTerminal::tmux(std::vector<std::string> arguments) const
{
    arguments.insert(arguments.begin(), {"tmux", "-L", socket_});
    return run_program_in(folder_, arguments, environment_with({"LANG=C.UTF-8", "LC_ALL="})).output;
}

// Captures the pane afresh at each call, without trailing blanks. For a blank line the search
// gives npos, and adding 1 wraps to 0, which leaves an empty string. The resize makes the result
// exactly rows_ long.
std::vector<std::string> TmuxTerminal::rows() const
{
    std::vector<std::string> shown;
    std::istringstream lines(tmux({"capture-pane", "-p"}));
    for (std::string line; std::getline(lines, line);)
        shown.push_back(line.substr(0, line.find_last_not_of(' ') + 1));
    shown.resize(static_cast<std::size_t>(rows_));
    return shown;
}

// Rows count from 1 here, and at() throws for a number outside the screen.
std::string TmuxTerminal::row(int number) const
{
    return rows().at(static_cast<std::size_t>(number - 1));
}

std::string TmuxTerminal::screen() const
{
    return screen_of(rows(), rows_);
}

// Pads or cuts the rows to the screen's height, so that a short list of expected rows can be
// compared with screen().
std::string screen_of(std::vector<std::string> rows, int row_count)
{
    rows.resize(static_cast<std::size_t>(row_count));
    std::string text;
    for (const std::string& row : rows)
        text += row + "\n";
    return text;
}

bool TmuxTerminal::shows_anywhere(const std::string& text) const
{
    for (const std::string& line : rows())
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

std::string TmuxTerminal::value(const std::string& name) const
{
    std::string shown = tmux({"display-message", "-p", "#{" + name + "}"});
    return shown.substr(0, shown.find('\n'));
}

void TmuxTerminal::keys(const std::vector<std::string>& keys) const
{
    std::vector<std::string> arguments = {"send-keys"};
    arguments.insert(arguments.end(), keys.begin(), keys.end());
    tmux(arguments);
}

// A round trip to the server: the call returns once the tmux client has its answer and has ended.
void TmuxTerminal::settle() const
{
    tmux({"display-message", "-p", ""});
}

// The redirection creates the file before echo fills it, so this can be true a moment before the
// status can be read.
bool TmuxTerminal::ended() const
{
    return file_exists(folder_ + "/exit-status");
}

// Waits for the line feed, which shows that the whole number has been written. Gives -1 if it
// doesn't come in time.
int TmuxTerminal::exit_status() const
{
    std::string path = folder_ + "/exit-status";
    if (!eventually([&] { return read_file(path).find('\n') != std::string::npos; }))
        return -1;
    return std::atoi(read_file(path).c_str());
}

bool TmuxTerminal::comes_to_show(int number, const std::string& pattern) const
{
    return eventually([&] { return matches(row(number), pattern); });
}

namespace {

// The pane's values named, each as NAME=VALUE, one blank between.
std::string values_of(const TmuxTerminal& terminal, const std::vector<std::string>& names)
{
    std::string shown;
    for (const std::string& name : names)
        shown += (shown.empty() ? "" : " ") + name + "=" + terminal.value(name);
    return shown;
}

::testing::AssertionResult same_values(const std::string& shown, const std::string& expected)
{
    if (shown == expected)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the terminal shows " << shown << ", not " << expected;
}

}  // namespace

::testing::AssertionResult TmuxTerminal::put_back(int cursor_row, int cursor_column) const
{
    std::string shown = values_of(*this, {"cursor_flag", "wrap_flag", "scroll_region_upper", "scroll_region_lower",
                                          "cursor_y", "cursor_x"});
    // tmux counts rows and columns from zero, unlike row(). On 24 rows the full scroll region runs
    // from 0 to 23.
    return same_values(shown, "cursor_flag=1 wrap_flag=1 scroll_region_upper=0 scroll_region_lower=" +
                                  std::to_string(rows_ - 1) + " cursor_y=" + std::to_string(cursor_row) +
                                  " cursor_x=" + std::to_string(cursor_column));
}

::testing::AssertionResult TmuxTerminal::taken() const
{
    std::string shown = values_of(*this, {"cursor_flag", "wrap_flag", "scroll_region_lower"});
    // While the program holds the screen, the scroll region stops one row short: on 24 rows it
    // ends at 22, which keeps the bottom row from scrolling.
    return same_values(shown, "cursor_flag=0 wrap_flag=0 scroll_region_lower=" + std::to_string(rows_ - 2));
}

// The shell writes modes-after last, so this waits for it. The test for an empty "before" keeps
// two missing files from passing as equal.
bool TmuxTerminal::modes_as_found() const
{
    eventually([&] { return !read_file(folder_ + "/modes-after").empty(); });
    std::string before = read_file(folder_ + "/modes-before");
    return !before.empty() && before == read_file(folder_ + "/modes-after");
}

// The pane's own process is the shell, and the command runs as its child. Polling covers the time
// until the program has started.
pid_t TmuxTerminal::child_pid(const std::string& name) const
{
    pid_t shell = static_cast<pid_t>(std::atoi(value("pane_pid").c_str()));
    pid_t child = -1;
    eventually([&] { return (child = child_named(shell, name)) > 0; });
    return child;
}

// A key sent before the program reads may be lost, so it is sent up to ten times with 300 ms for
// each, about 3 seconds in total. It depends on the exit-status file, which a whole_line command
// doesn't get.
bool TmuxTerminal::press_key_until_end(const std::string& key) const
{
    for (int attempt = 0; attempt < 10; ++attempt) {
        keys({key});
        if (eventually([&] { return ended(); }, 300))
            return true;
    }
    return false;
}

// Each failure returns early and leaves ready_ unset, so callers have to check ready() first. The
// destructor closes whatever had been opened by then.
PseudoTerminal::PseudoTerminal(bool raw, bool held)
{
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
        return;
    path_ = ptsname(master_);
    // Modes set through the master are the terminal's own: no open of the terminal's side
    // is needed, whose close would hang up a terminal that is not held.
    termios modes {};
    if (tcgetattr(master_, &modes) != 0)
        return;
    if (raw) {
        cfmakeraw(&modes);
    } else {
        // Without raw mode, input is still gathered into lines. Echo goes off so that typed bytes
        // don't mix with what a program writes, and the CR and LF translations go off so that both
        // arrive as typed.
        modes.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHONL));
        modes.c_iflag &= static_cast<tcflag_t>(~(ICRNL | INLCR | IGNCR));
    }
    if (tcsetattr(master_, TCSANOW, &modes) != 0 || chmod(path_.c_str(), 0600) != 0)
        return;
    // An open descriptor on the terminal's side keeps it from hanging up when a program closes its
    // own.
    if (held && (held_ = open(path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC)) < 0)
        return;
    ready_ = true;
}

PseudoTerminal::~PseudoTerminal()
{
    if (held_ >= 0)
        close(held_);
    if (master_ >= 0)
        close(master_);
}

void PseudoTerminal::type(const std::string& bytes) const
{
    // Byte 4 is the end-of-file character of line mode, so typing nothing signals the end of input
    // there. A raw terminal passes it on as an ordinary byte.
    std::string typed = bytes.empty() ? std::string("\x04") : bytes;
    ASSERT_EQ(write(master_, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
}

// Collects output until none has come for the given time; the time starts anew after each read.
std::string PseudoTerminal::shown(int quiet_milliseconds) const
{
    std::string bytes;
    char buffer[4096];
    pollfd ready {master_, POLLIN, 0};
    while (poll(&ready, 1, quiet_milliseconds) > 0) {
        ssize_t n = read(master_, buffer, sizeof buffer);
        if (n <= 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
}

// Reads until the last descriptor on the terminal's side is closed, which Linux reports as a
// failed read. On a held terminal that doesn't happen while this object lives, so the call would
// block.
std::string PseudoTerminal::shown_to_hang_up() const
{
    std::string bytes;
    char buffer[4096];
    ssize_t n;
    while ((n = read(master_, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0)
            bytes.append(buffer, static_cast<std::size_t>(n));
    return bytes;
}

// Makes kestrel.cfg a link to a terminal, so a program reading it waits until the test types the
// contents. The name must still be free in the folder, since symlink doesn't replace a file.
HeldConfiguration::HeldConfiguration(const ScratchFolder& folder) : terminal_(false)
{
    ready_ = terminal_.ready() && symlink(terminal_.path().c_str(), folder.file("kestrel.cfg").c_str()) == 0;
}

// Shell text to put before a script run by Board::shell, whose environment supplies KESTREL and
// KESTREL_COMMAND. It needs private mounts, or its bind mounts would stay on the machine. Links at
// the top, such as a /bin that points into /usr, are copied as links and real folders are bound.
// Status 200 marks a failed setup step. in_root takes a folder, then a command, and runs it inside
// ROOT with a cleared environment.
const char* const private_root_setup =
    "mkdir -m 0755 ROOT ROOT/usr ROOT/dev ROOT/proc || exit 200\n"
    "for l in bin sbin lib lib32 lib64 libx32; do\n"
    "  if [ -L /$l ]; then ln -s \"$(readlink /$l)\" ROOT/$l; elif [ -d /$l ]; then mkdir ROOT/$l && mount --rbind /$l ROOT/$l; fi\n"
    "done\n"
    "mount --rbind /usr ROOT/usr && mount --rbind /dev ROOT/dev && mount --rbind /proc ROOT/proc || exit 200\n"
    "cp \"$KESTREL\" ROOT/kestrel && cp \"$KESTREL_COMMAND\" ROOT/kestrel-command || exit 200\n"
    "in_root() { d=$1; shift; chroot ROOT /usr/bin/env -i -C \"$d\" PATH=/usr/bin:/bin COMSPEC=/kestrel-command \"$@\"; }\n";
