// Whole runs of the real kestrel under real faults: full, read-only and failing file
// systems, refused access, append-only logs, concurrent writers, kills and long inputs.
// The faults that need mounts run in a private mount namespace, so nothing outlives them.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

const std::string old_text = "23:59 Caller 17 logged off\r\n";

// The folder of the fault helpers (fault_fs.py).
std::string helper_folder()
{
    return KESTREL_FAULT_HELPERS;
}

// Whether text is `before` followed by `count` whole records of the pattern.
::testing::AssertionResult holds_records(const std::string& text, const std::string& before,
                                         const std::string& pattern, int count = 1)
{
    return matches(text, before + repeated(pattern, count));
}

// A board whose COMSPEC is a wrapper that notes each command in TRACE before kestrel-command
// runs it. KILL_AT=<archive|deletion>-<start|end> makes the wrapper kill kestrel with SIGKILL
// at that point of the command.
struct World : Board {
    explicit World(const std::string& archive_program = "tar -cf") : Board(archive_program)
    {
        comspec = file("COMSPEC.SH");
        write_executable(comspec,
                         "#!/bin/sh\n"
                         "echo \"$2\" >> \"$KESTREL_TRACE\"\n"
                         "case \"$2\" in \"del \"*) step=deletion ;; *) step=archive ;; esac\n"
                         "if [ \"${KILL_AT:-}\" = \"$step-start\" ]; then kill -9 \"$KESTREL_PID\"; exit 137; fi\n"
                         "\"$KESTREL_COMMAND\" \"$@\"\n"
                         "status=$?\n"
                         "if [ \"${KILL_AT:-}\" = \"$step-end\" ]; then kill -9 \"$KESTREL_PID\"; fi\n"
                         "exit $status\n");
        extra_environment = {"KESTREL_TRACE=" + file("TRACE"), "HELPERS=" + helper_folder()};
    }

    // The commands that kestrel handed to COMSPEC, one a line; "" when none ran.
    std::string commands() const { return file_exists(file("TRACE")) ? read_file(file("TRACE")) : ""; }

    // The member of the archive, as tar gives it back; nullopt without an archive.
    std::optional<std::string> archived(const std::string& member) const
    {
        std::string name = archive_in(folder.path);
        if (name.empty())
            return std::nullopt;
        RunResult run = run_program_in(folder.path, {find_on_path("tar"), "-xOf", name, member}, environment());
        return run.output;
    }

    // Runs kestrel MNT/ACTIVITY.LOG and the tail in a mount namespace of its own, after a
    // setup that mounts MNT (the script ends with setup_refused when the setup fails);
    // afterwards the log is AFTER.LOG (when there is one) and the names in MNT are LISTING.
    RunResult run_on_mount(const std::string& setup, const std::string& tail) const
    {
        return shell("mkdir MNT && { " + setup + "; } || exit 200\n"
                     "\"$KESTREL\" MNT/ACTIVITY.LOG " + tail + "; status=$?\n"
                     "ls MNT > LISTING\n"
                     "if [ -e MNT/ACTIVITY.LOG ]; then cp MNT/ACTIVITY.LOG AFTER.LOG; fi\n"
                     "exit $status\n",
                     true);
    }
};

#define SKIP_WITHOUT_MOUNT_NAMESPACE()                                   \
    do {                                                                 \
        std::string refusal = mount_namespace_refusal();                 \
        if (!refusal.empty())                                            \
            GTEST_SKIP() << "fault injection skipped: " << refusal;      \
    } while (0)

// A python3 that has fusepy, for the FUSE file system of fault_fs.py; "" when none has.
std::string python_with_fuse()
{
    static const std::string found = [] {
        std::vector<std::string> candidates = {find_on_path("python3"), "/usr/bin/python3"};
        for (const std::string& python : candidates) {
            if (python.empty() || access(python.c_str(), X_OK) != 0)
                continue;
            ScratchFolder folder;
            RunResult probe = run_program_in(
                folder.path, {python, "-c", "try:\n import fusepy\nexcept ImportError:\n import fuse\n"});
            if (probe.status == 0)
                return python;
        }
        return std::string();
    }();
    return found;
}

// A tmpfs of 64 KiB (mode 0755: root refuses a log's folder that others may write to, as a
// tmpfs's root is by default) holds the log (old_text padded to log_size bytes) and a filler that
// takes every page left, so that the log cannot grow by a page.
struct FullCase {
    const char* what;
    std::size_t log_size;  // 0: the log does not exist
    const char* mount_options;
    int status;
    const char* message;
    std::size_t bytes_kept;  // of the record
};

TEST(FaultsOnDisk, FullFileSystemStopsBeforeAnyCommand)
{
    SKIP_WITHOUT_MOUNT_NAMESPACE();
    const FullCase cases[] = {
        // The first write is refused outright: nothing of the record reaches the log.
        {"log ends on a page boundary", 8192, "size=64k,mode=0755", 61, "Disk full", 0},
        // The write is cut short: the 100 bytes that still fit in the last page stay.
        {"log ends 100 bytes before a page boundary", 8092, "size=64k,mode=0755", 61, "Disk full", 100},
        // No inode is left for a new log.
        {"log must be created, no inode left", 0, "size=64k,nr_inodes=2,mode=0755", 67, "Too many files", 0},
    };
    for (const FullCase& c : cases) {
        SCOPED_TRACE(c.what);
        World world;
        std::string old_log = c.log_size ? old_text + std::string(c.log_size - old_text.size(), 'x') : "";
        if (c.log_size)
            write_file(world.file("OLD.LOG"), old_log);
        RunResult run = world.run_on_mount(std::string("mount -t tmpfs -o ") + c.mount_options +
                                               " tmpfs MNT || exit 200\n"
                                               "if [ -e OLD.LOG ]; then cp OLD.LOG MNT/ACTIVITY.LOG; fi\n"
                                               "dd if=/dev/zero of=MNT/FILL bs=4096 2>/dev/null; true",
                                           "/k");
        ASSERT_NE(run.status, setup_refused) << "tmpfs with " << c.mount_options << " refused";
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(fatal_message(run.output), c.message);
        EXPECT_EQ(world.commands(), "");
        if (!c.log_size) {
            EXPECT_FALSE(file_exists(world.file("AFTER.LOG")));
            continue;
        }
        std::string after = read_file(world.file("AFTER.LOG"));
        ASSERT_EQ(after.size(), old_log.size() + c.bytes_kept);
        EXPECT_EQ(after.substr(0, old_log.size()), old_log);
        EXPECT_TRUE(matches_prefix(after.substr(old_log.size()),
                                   record_pattern("MNT/ACTIVITY.LOG", "tar -cf", false)))
            << after.substr(old_log.size());
    }
}

struct ReadOnlyCase {
    const char* what;
    const char* setup;  // makes MNT read-only, with MNT/ACTIVITY.LOG from OLD.LOG when it exists
    bool log_exists;
};

TEST(FaultsOnDisk, ReadOnlyFileSystemIsWriteProtected)
{
    SKIP_WITHOUT_MOUNT_NAMESPACE();
    const ReadOnlyCase cases[] = {
        {"tmpfs remounted read-only", "mount -t tmpfs -o mode=0755 tmpfs MNT && cp OLD.LOG MNT/ACTIVITY.LOG && "
                                      "mount -o remount,ro MNT",
         true},
        {"read-only bind mount", "cp OLD.LOG MNT/ACTIVITY.LOG && mount --bind MNT MNT && "
                                 "mount -o remount,bind,ro MNT",
         true},
        // Creating the log is refused the same way.
        {"missing log on a read-only tmpfs", "mount -t tmpfs -o ro,mode=0755 tmpfs MNT", false},
    };
    for (const ReadOnlyCase& c : cases) {
        SCOPED_TRACE(c.what);
        World world;
        write_file(world.file("OLD.LOG"), old_text);
        RunResult run = world.run_on_mount(c.setup, "");
        ASSERT_NE(run.status, setup_refused);
        EXPECT_EQ(run.status, 70);
        EXPECT_EQ(fatal_message(run.output), "Permission denied");
        EXPECT_EQ(world.commands(), "");
        EXPECT_EQ(read_file(world.file("LISTING")), c.log_exists ? "ACTIVITY.LOG\n" : "");
        if (c.log_exists) {
            EXPECT_EQ(read_file(world.file("AFTER.LOG")), old_text);
        }
    }
}

struct RefusalCase {
    const char* what;
    const char* setup;  // run as root before kestrel runs as nobody
    const char* log_path;
};

TEST(FaultsOnDisk, RefusedAccessForUnprivilegedUser)
{
    // Root may write anything: as root, kestrel runs as nobody through setpriv.
    std::string unprivileged;
    if (geteuid() == 0) {
        if (find_on_path("setpriv").empty())
            GTEST_SKIP() << "needs setpriv (util-linux) to run kestrel as an unprivileged user";
        unprivileged = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
        // setpriv's own failures (no identity change, no way to the build folder) are told
        // apart from kestrel's statuses by a first run that only starts kestrel-command.
        World probe;
        RunResult started = probe.shell("exec " + unprivileged + "\"$KESTREL_COMMAND\" /C exit 0");
        if (started.status != 0)
            GTEST_SKIP() << "uid 65534 cannot start the built programs from their folder (status "
                         << started.status << "): " << started.errors;
    }
    const RefusalCase cases[] = {
        {"read-only log", "chmod 0444 ACTIVITY.LOG", "ACTIVITY.LOG"},
        // Appending reads the log's end for a Ctrl-Z, so a log it may only write is refused.
        {"write-only log", "chmod 0222 ACTIVITY.LOG", "ACTIVITY.LOG"},
        {"log to be created in a read-only folder", "mkdir BOARD && chmod 0555 BOARD", "BOARD/ACTIVITY.LOG"},
        {"unreadable kestrel.cfg", "chmod 0000 kestrel.cfg", "ACTIVITY.LOG"},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.what);
        World world;
        write_file(world.file("ACTIVITY.LOG"), old_text);
        chmod(world.file("ACTIVITY.LOG").c_str(), 0666);
        RunResult run = world.shell(std::string(c.setup) + " && exec " + unprivileged + "\"$KESTREL\" " + c.log_path);
        EXPECT_EQ(run.status, 75);
        EXPECT_EQ(fatal_message(run.output), "Path/File access error");
        EXPECT_EQ(world.commands(), "");
        chmod(world.file("ACTIVITY.LOG").c_str(), 0666);  // readable again without root
        EXPECT_EQ(read_file(world.file("ACTIVITY.LOG")), old_text);
        EXPECT_FALSE(file_exists(world.file("BOARD/ACTIVITY.LOG")));
    }
}

struct InputOutputCase {
    const char* what;
    const char* fault;  // the word written to the control file
    bool mid_run;       // switched on by the archive command instead of before the run
    int status;
    const char* message;
    int records_on_log;  // whole records after the old text (in the new log, mid_run); -1: half a record
};

// Each host error that a file system can give is read as its condition and its run-time error.
TEST(FaultsOnDisk, ErrorsOfAFuseFileSystem)
{
    SKIP_WITHOUT_MOUNT_NAMESPACE();
    std::string python = python_with_fuse();
    if (python.empty())
        GTEST_SKIP() << "fault injection skipped: python3-fusepy is not installed";
    const InputOutputCase cases[] = {
        {"EIO from write", "write", false, 57, "Device I/O error", 0},
        // Appending reads the log's last bytes for a Ctrl-Z.
        {"EIO from read", "read", false, 57, "Device I/O error", 0},
        {"ENOMEDIUM at opening", "open-ENOMEDIUM", false, 71, "Disk not ready", 0},
        {"EMEDIUMTYPE at opening", "open-EMEDIUMTYPE", false, 72, "Disk-media error", 0},
        {"ENXIO at opening", "open-ENXIO", false, 68, "Device unavailable", 0},
        {"EBUSY at opening: a sharing violation", "open-EBUSY", false, 70, "Permission denied", 0},
        {"EROFS at opening", "open-EROFS", false, 70, "Permission denied", 0},
        {"EACCES at opening", "open-EACCES", false, 75, "Path/File access error", 0},
        {"EIO at opening", "open-EIO", false, 57, "Device I/O error", 0},
        {"ENOTDIR at opening: a folder on the way is gone", "open-ENOTDIR", false, 76, "Path not found", 0},
        // The new log's write was taken, its flush to the disk was not: the bytes stay, the
        // run stops. (The first record is not flushed: the old log is whole until the deletion.)
        {"EIO from fsync, switched on by the archive command", "fsync", true, 57, "Device I/O error", 1},
        // With the keep option the old log stays: its record is never flushed, and the run
        // goes on with the archive command.
        {"EIO from fsync, with the keep option", "fsync", false, 0, "", 1},
        // Half the record is taken; it is never written again from the start of the buffer.
        {"short write", "short", false, 61, "Disk full", -1},
        // The old log went into the archive and was deleted; the new log stays empty.
        {"EIO from write, switched on by the archive command", "write", true, 57, "Device I/O error", 0},
    };
    for (const InputOutputCase& c : cases) {
        SCOPED_TRACE(c.what);
        World world(c.mid_run ? "sh ARCHIVE.SH" : "tar -cf");
        world.extra_environment.insert(world.extra_environment.end(), {"PYTHON=" + python, std::string("FAULT=") + c.fault});
        write_file(world.file("ARCHIVE.SH"), "tar -cf \"$1\" \"$2\" && echo \"$FAULT\" > MNT/FAULT\n");
        mkdir(world.file("BACKING").c_str(), 0755);
        write_file(world.file("BACKING/ACTIVITY.LOG"), old_text);
        RunResult run = world.shell(
            std::string(c.mid_run ? "" : "echo \"$FAULT\" > FIRST\n") +
                "mkdir MNT && \"$PYTHON\" \"$HELPERS/fault_fs.py\" BACKING MNT 2> FS.ERR &\n"
                "for i in $(seq 100); do [ -e MNT/FAULT ] && break; sleep 0.05; done\n"
                "[ -e MNT/FAULT ] || exit 200\n"
                "if [ -e FIRST ]; then cat FIRST > MNT/FAULT; fi\n"
                "timeout 20 \"$KESTREL\" MNT/ACTIVITY.LOG " +
                (c.mid_run ? "" : "/k") +
                "; status=$?\n"
                "umount MNT; wait\n"
                "exit $status\n",
            true);
        ASSERT_NE(run.status, setup_refused) << read_file(world.file("FS.ERR"));
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(fatal_message(run.output), c.message);
        std::string after = read_file(world.file("BACKING/ACTIVITY.LOG"));
        std::string pattern = record_pattern("MNT/ACTIVITY.LOG", c.mid_run ? "sh ARCHIVE.SH" : "tar -cf", c.mid_run);
        if (c.mid_run) {
            EXPECT_EQ(world.commands(), "sh ARCHIVE.SH " + today_archive_name() + " MNT/ACTIVITY.LOG\n"
                                        "del MNT/ACTIVITY.LOG\n");
            EXPECT_TRUE(file_exists(world.file("BACKING/ACTIVITY.LOG")));
            EXPECT_TRUE(holds_records(after, "", pattern, c.records_on_log)) << after;
            std::optional<std::string> archived = world.archived("MNT/ACTIVITY.LOG");
            ASSERT_TRUE(archived);
            EXPECT_TRUE(holds_records(*archived, old_text, pattern)) << *archived;
            continue;
        }
        EXPECT_EQ(world.commands(), c.status == 0 ? "tar -cf " + today_archive_name() + " MNT/ACTIVITY.LOG\n" : "");
        if (c.records_on_log >= 0) {
            EXPECT_TRUE(holds_records(after, old_text, pattern, c.records_on_log)) << after;
        } else {
            ASSERT_EQ(after.size(), old_text.size() + pattern_length(pattern) / 2) << after;
            EXPECT_TRUE(matches_prefix(after.substr(old_text.size()), pattern)) << after;
        }
    }
}

// A file system shut down by the archive command keeps the old log whole: it is not deleted.
TEST(FaultsOnDisk, FileSystemShutDownByTheArchiveCommand)
{
    // EXT4_IOC_SHUTDOWN without a journal flush, as a power cut; the first record was never
    // flushed, since until the deletion nothing needs it on the disk.
    SKIP_WITHOUT_LOOP_MOUNTS("fault injection");
    std::string python = find_on_path("python3");
    ASSERT_FALSE(python.empty()) << "python3 is not installed: apt-get install python3";
    World world("sh ARCHIVE.SH");
    world.extra_environment.push_back("PYTHON=" + python);
    write_file(world.file("ARCHIVE.SH"),
               "tar -cf \"$1\" \"$2\" || exit\n"
               "\"$PYTHON\" -c 'import fcntl, os, struct, sys; "
               "fcntl.ioctl(os.open(sys.argv[1], os.O_RDONLY), 0x8004587D, struct.pack(\"I\", 2))' MNT\n");
    write_file(world.file("OLD.LOG"), old_text);
    RunResult run = world.shell("truncate -s 8M IMAGE && mkfs.ext4 -q -F IMAGE && mkdir MNT && "
                                "mount -o loop IMAGE MNT || exit 200\n"
                                "cp OLD.LOG MNT/ACTIVITY.LOG && sync\n"
                                "\"$KESTREL\" MNT/ACTIVITY.LOG; status=$?\n"
                                "umount MNT && mount -o loop IMAGE MNT && cp MNT/ACTIVITY.LOG AFTER.LOG\n"
                                "umount MNT\n"
                                "exit $status\n",
                                true);
    ASSERT_NE(run.status, setup_refused) << "no loop device for an ext4 image";
    EXPECT_EQ(run.status, 57);
    EXPECT_EQ(fatal_message(run.output), "Device I/O error");
    EXPECT_EQ(world.commands().find("del "), std::string::npos) << world.commands();
    std::string after = read_file(world.file("AFTER.LOG"));
    EXPECT_EQ(after.compare(0, old_text.size(), old_text), 0) << after;
}

struct AppendOnlyCase {
    const char* what;
    std::string old_log;
    const char* tail;
    int status;
    int records;  // appended after the old log
};

TEST(FaultsOnDisk, AppendOnlyLog)
{
    SKIP_WITHOUT_MOUNT_NAMESPACE();
    const AppendOnlyCase cases[] = {
        {"no Ctrl-Z: appended at the end", old_text, "/k", 0, 1},
        // del is refused, so the second record follows the first in the same log.
        {"full run: the deletion is refused", old_text, "", 0, 2},
        // Writing over the Ctrl-Z would need a write inside the file, which it refuses.
        {"Ctrl-Z in the last 128 bytes", old_text + "\x1a", "/k", 75, 0},
    };
    for (const AppendOnlyCase& c : cases) {
        SCOPED_TRACE(c.what);
        World world;
        write_file(world.file("OLD.LOG"), c.old_log);
        RunResult run = world.run_on_mount("mount -t tmpfs -o mode=0755 tmpfs MNT && cp OLD.LOG MNT/ACTIVITY.LOG && "
                                           "chattr +a MNT/ACTIVITY.LOG 2>/dev/null",
                                           c.tail);
        if (run.status == setup_refused)
            GTEST_SKIP() << "this kernel's tmpfs has no append-only attribute (chattr +a)";
        EXPECT_EQ(run.status, c.status);
        std::string after = read_file(world.file("AFTER.LOG"));
        std::string pattern = record_pattern("MNT/ACTIVITY.LOG", "tar -cf", *c.tail == '\0');
        EXPECT_TRUE(holds_records(after, c.old_log, pattern, c.records)) << after;
        if (c.status == 75) {
            EXPECT_EQ(fatal_message(run.output), "Path/File access error");
        }
    }
}

TEST(FaultsOnDevice, DevFullAsTheLog)
{
    if (access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "/dev/full is not available";
    World world;
    RunResult run = world.kestrel({"/dev/full"});
    EXPECT_EQ(run.status, 57);
    EXPECT_EQ(fatal_message(run.output), "Device I/O error");
    EXPECT_EQ(world.commands(), "");
}

// A writer's line of the given number, 108 bytes with its CR LF.
std::string writer_line(long number)
{
    char text[32];
    std::snprintf(text, sizeof text, "WRITER %08ld ", number);
    return text + std::string(90, '=') + "\r\n";
}

// Splits a log into CR LF lines; a last piece without a line end stays as it is.
std::vector<std::string> log_lines(const std::string& log)
{
    std::vector<std::string> lines;
    std::size_t begin = 0;
    while (begin < log.size()) {
        std::size_t end = log.find("\r\n", begin);
        if (end == std::string::npos) {
            lines.push_back(log.substr(begin));
            break;
        }
        lines.push_back(log.substr(begin, end + 2 - begin));
        begin = end + 2;
    }
    return lines;
}

// Counts a log's whole records, failing unless every other line is the writer's, in order.
int count_records(const std::string& log, const std::string& pattern, long& writer_lines)
{
    std::vector<std::string> lines = log_lines(log);
    std::vector<std::string> record_lines = log_lines(pattern);
    int records = 0;
    writer_lines = 0;
    for (std::size_t i = 0; i < lines.size();) {
        if (lines[i] == writer_line(writer_lines)) {
            ++writer_lines, ++i;
            continue;
        }
        bool whole = i + record_lines.size() <= lines.size();
        for (std::size_t k = 0; whole && k < record_lines.size(); ++k)
            whole = matches(lines[i + k], record_lines[k]);
        if (!whole) {
            ADD_FAILURE() << "line " << i << " is neither the writer's next line nor a record: " << lines[i];
            return records;
        }
        ++records;
        i += record_lines.size();
    }
    return records;
}

TEST(Concurrency, WriterAppendsWhileKestrelRunsWithKeepOption)
{
    Board board("true");
    std::string log = board.file("ACTIVITY.LOG");
    // The board: one descriptor, one write per line at the end of the file.
    LogWriter writer(log, writer_line, false);
    ASSERT_TRUE(writer.started());
    const int runs = 40;
    std::vector<std::string> environment = board.environment();
    for (int i = 0; i < runs; ++i)
        ASSERT_EQ(wait_for_program(start_program_in(board.folder.path, {kestrel_binary(), "ACTIVITY.LOG", "/k"}, environment)),
                  0);
    long written = writer.finish();
    ASSERT_GE(written, 0);

    long writer_lines = 0;
    EXPECT_EQ(count_records(read_file(log), record_pattern("ACTIVITY.LOG", "true", false), writer_lines), runs);
    EXPECT_EQ(writer_lines, written);
}

TEST(Concurrency, TwoRunsOnOneLogAtOnce)
{
    Board board("true");
    std::vector<std::string> environment = board.environment();
    std::string log = board.file("ACTIVITY.LOG");
    std::string pattern = record_pattern("ACTIVITY.LOG", "true", false);
    for (int round = 0; round < 20; ++round) {
        // Even rounds race to create a missing log, odd rounds append to an existing one.
        bool create = round % 2 == 0;
        if (create)
            unlink(log.c_str());
        else
            write_file(log, old_text);
        pid_t first = start_program_in(board.folder.path, {kestrel_binary(), "ACTIVITY.LOG", "/k"}, environment);
        pid_t second = start_program_in(board.folder.path, {kestrel_binary(), "ACTIVITY.LOG", "/k"}, environment);
        // A run that meets the other one under way ends with 70 before writing anything.
        int statuses[2] = {wait_for_program(first), wait_for_program(second)};
        int finished = 0;
        for (int status : statuses) {
            EXPECT_TRUE(status == 0 || status == 70) << status;
            finished += status == 0;
        }
        EXPECT_GE(finished, 1);
        std::string after = read_file(log);
        EXPECT_TRUE(holds_records(after, create ? "" : old_text, pattern, finished)) << "round " << round << ": " << after;
    }
}

struct KillCase {
    const char* what;
    const char* kill_at;  // the wrapper's KILL_AT; "" for the kill before the record
    bool log_holds_text;
    bool archive_holds_text;
};

// After SIGKILL at any step, the log's text is in the log or in the archive, never neither.
TEST(Interruption, KillAtEachStep)
{
    const KillCase cases[] = {
        // kestrel.cfg is a FIFO: refused (68) before the record, where it once blocked.
        {"before the record", "", true, false},
        {"as the archive command starts", "archive-start", true, false},
        {"after the archive command", "archive-end", true, true},
        {"after the deletion command", "deletion-end", false, true},
    };
    for (const KillCase& c : cases) {
        SCOPED_TRACE(c.what);
        World world;
        world.extra_environment.push_back(std::string("KILL_AT=") + c.kill_at);
        write_file(world.file("ACTIVITY.LOG"), old_text);
        RunResult run;
        if (*c.kill_at == '\0') {
            unlink(world.file("kestrel.cfg").c_str());
            run = world.shell("mkfifo kestrel.cfg && exec timeout 10 \"$KESTREL\" ACTIVITY.LOG");
        } else {
            run = world.shell("KESTREL_PID=$$; export KESTREL_PID; exec \"$KESTREL\" ACTIVITY.LOG");
        }
        EXPECT_EQ(run.status, *c.kill_at == '\0' ? 68 : 128 + SIGKILL);
        std::string pattern = record_pattern("ACTIVITY.LOG", "tar -cf", true);
        std::string with_record = old_text + pattern;
        if (c.log_holds_text) {
            std::string after = read_file(world.file("ACTIVITY.LOG"));
            EXPECT_TRUE(*c.kill_at == '\0' ? after == old_text : holds_records(after, old_text, pattern)) << after;
        } else {
            EXPECT_FALSE(file_exists(world.file("ACTIVITY.LOG")));
        }
        std::optional<std::string> archived = world.archived("ACTIVITY.LOG");
        EXPECT_EQ(archived.has_value(), c.archive_holds_text);
        if (archived) {
            EXPECT_TRUE(holds_records(*archived, old_text, pattern)) << *archived;
        }
    }
}

TEST(LongInputs, FirstLineOfKestrelCfgUpToTheLongestLine)
{
    // An empty kestrel.cfg fails in the line reader itself: the address of that call.
    World empty("");
    write_file(empty.file("kestrel.cfg"), "");
    RunResult at_reader = empty.kestrel({"ACTIVITY.LOG"});
    ASSERT_EQ(fatal_message(at_reader.output), "Input past end of file");

    World too_long(std::string(32767, 'p'));
    RunResult refused = too_long.kestrel({"ACTIVITY.LOG"});
    EXPECT_EQ(refused.status, 5);
    EXPECT_EQ(fatal_message(refused.output), "Illegal function call");
    EXPECT_EQ(fatal_address(refused.output), fatal_address(at_reader.output));

    // 32,766 characters are read; only joining them to the screen label fails, elsewhere.
    World longest(std::string(32766, 'p'));
    RunResult read = longest.kestrel({"ACTIVITY.LOG"});
    EXPECT_EQ(read.status, 5);
    EXPECT_EQ(fatal_message(read.output), "Illegal function call");
    EXPECT_NE(fatal_address(read.output), fatal_address(at_reader.output));
    for (const World* world : {&too_long, &longest}) {
        EXPECT_EQ(world->commands(), "");
        EXPECT_FALSE(file_exists(world->file("ACTIVITY.LOG")));
    }
}

TEST(LongInputs, CommandTailOfSeveralKilobytes)
{
    World world;
    std::string name(6000, 'N');
    RunResult run = world.kestrel({name, "/k"});
    EXPECT_NE(run.output.find("\r\n/K eep option used.\r\nSource file name         > " + name + "\r\n"),
              std::string::npos);
    // A component longer than the host allows is a bad file name; nothing is created.
    EXPECT_EQ(run.status, 64);
    EXPECT_EQ(fatal_message(run.output), "Bad file name");
    EXPECT_EQ(world.commands(), "");
    EXPECT_EQ(folder_listing(world.folder.path), (std::set<std::string>{"COMSPEC.SH", "kestrel.cfg"}));
}

TEST(LongInputs, LogPathOfFourThousandCharacters)
{
    World world;
    std::string path;
    while (path.size() + 200 < 4000)
        path += std::string(199, 'D') + "/";
    path += std::string(4000 - path.size() - 4, 'L') + ".LOG";
    ASSERT_EQ(path.size(), 4000u);
    if (world.folder.path.size() + 1 + path.size() >= PATH_MAX)
        GTEST_SKIP() << "the scratch folder's own path is too long for a 4,000-character log path";
    std::filesystem::create_directories(world.file(path.substr(0, path.rfind('/'))));
    RunResult run = world.kestrel({path});
    // The record goes in first; the archive command would be over 124 characters.
    EXPECT_EQ(run.status, 5);
    EXPECT_EQ(fatal_message(run.output), "Illegal function call");
    EXPECT_EQ(world.commands(), "");
    std::string log = read_file(world.file(path));
    EXPECT_TRUE(holds_records(log, "", record_pattern(path, "tar -cf", true)));
}

TEST(LongInputs, KestrelCfgOfHundredMegabytesIsReadToItsFirstLineOnly)
{
    World world("true");
    std::filesystem::resize_file(world.file("kestrel.cfg"), 100u << 20);
    RunResult run = world.kestrel({"ACTIVITY.LOG", "/k"});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_TRUE(matches(world.commands(), "true {name} ACTIVITY.LOG\n"));
    EXPECT_TRUE(holds_records(read_file(world.file("ACTIVITY.LOG")), "", record_pattern("ACTIVITY.LOG", "true", false)));
}

}  // namespace
