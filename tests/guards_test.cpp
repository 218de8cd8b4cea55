// Whole runs of the real kestrel against what should never get in: the names that the
// commands carry, the run's lock on every folder it writes in, root in folders that other
// users can change, and the host errors that a file system or a descriptor limit gives.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "errors.h"
#include "guards.h"
#include "test_support.h"

namespace {

const std::string old_text = "23:59 Caller 17 logged off\r\n";

// A board whose COMSPEC notes each command in TRACE before kestrel-command runs it.
struct TracedBoard : Board {
    explicit TracedBoard(const std::string& archive_program = "tar -cf") : Board(archive_program)
    {
        comspec = file("COMSPEC.SH");
        write_executable(comspec, "#!/bin/sh\n"
                                  "echo \"$2\" >> \"$KESTREL_TRACE\"\n"
                                  "exec \"$KESTREL_COMMAND\" \"$@\"\n");
        extra_environment = {"KESTREL_TRACE=" + file("TRACE")};
    }
    // The commands that kestrel handed to COMSPEC, one a line; "" when none ran.
    std::string commands() const { return file_exists(file("TRACE")) ? read_file(file("TRACE")) : ""; }
    // Every file under the folder with its bytes, but the trace: what a refused run may not change.
    std::string snapshot() const
    {
        return shell("find . -path ./TRACE -prune -o \\( -type f -o -type l \\) -print | LC_ALL=C sort | "
                     "while read -r f; do echo \"== $f\"; [ -L \"$f\" ] && readlink \"$f\"; "
                     "[ -f \"$f\" ] && cat \"$f\"; done")
            .output;
    }
};

struct CarriedNameCase {
    const char* what;
    const char* setup;      // run in the board's folder
    const char* folder;     // where kestrel runs, in the board's folder
    std::string tail;       // "@" stands for the board's folder
    const char* carried;    // the name that both commands carry; "@" as in the tail
    const char* log_file;   // the file that gets the record, is archived and begun again
    const char* member;     // the member that tar stores, "@" as in the tail
};

// The text with a to z in upper case, as the run spells a missing last component.
std::string upper_case_of(std::string text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 0x20);
    return text;
}

// The text with every "@" made the board's folder.
std::string with_board(std::string text, const std::string& board)
{
    for (std::size_t at; (at = text.find('@')) != std::string::npos;)
        text.replace(at, 1, board);
    return text;
}

// The commands name the resolved log relative to the current folder unless written absolute.
TEST(CarriedNames, RelativeWhereverTheNameAllows)
{
    const CarriedNameCase cases[] = {
        {"the parent folder's log from a subfolder", "mkdir RUN && cp kestrel.cfg RUN/", "RUN", "../ACTIVITY.LOG",
         "../ACTIVITY.LOG", "ACTIVITY.LOG", "ACTIVITY.LOG"},
        {"a log that is a link", "mkdir REAL && mv ACTIVITY.LOG REAL/ && ln -s REAL/ACTIVITY.LOG LINK.LOG", ".",
         "LINK.LOG", "REAL/ACTIVITY.LOG", "REAL/ACTIVITY.LOG", "REAL/ACTIVITY.LOG"},
        {"a link that leads out of the current folder",
         "mkdir -p RUN OTHER && cp kestrel.cfg RUN/ && mv ACTIVITY.LOG OTHER/ && ln -s ../OTHER RUN/LOGS", "RUN",
         "LOGS/ACTIVITY.LOG", "../OTHER/ACTIVITY.LOG", "OTHER/ACTIVITY.LOG", "OTHER/ACTIVITY.LOG"},
        {"an absolute name below the current folder", "true", ".", "@/activity.log", "ACTIVITY.LOG",
         "ACTIVITY.LOG", "ACTIVITY.LOG"},
        {"an absolute name that leads elsewhere", "mkdir -p RUN && cp kestrel.cfg RUN/", "RUN", "@/ACTIVITY.LOG",
         "@/ACTIVITY.LOG", "ACTIVITY.LOG", "@/ACTIVITY.LOG"},
    };
    for (const CarriedNameCase& c : cases) {
        SCOPED_TRACE(c.what);
        TracedBoard board;
        write_file(board.file("ACTIVITY.LOG"), old_text);
        ASSERT_EQ(board.shell(c.setup).status, 0);
        std::string tail = with_board(c.tail, board.folder.path);
        std::string carried = with_board(c.carried, board.folder.path);
        RunResult run = board.shell(std::string("cd ") + c.folder + " && exec \"$KESTREL\" '" + tail + "'");
        EXPECT_EQ(run.status, 0) << run.output << run.errors;
        std::string archive = today_archive_name();
        EXPECT_EQ(board.commands(), "tar -cf " + archive + " " + carried + "\ndel " + carried + "\n");
        // tar says "Removing leading `/'" (or `../') only where the name it was given has it.
        if (carried[0] != '/' && carried[0] != '.') {
            EXPECT_EQ(run.errors, "");
        }
        std::string record = record_pattern(upper_case_of(tail), "tar -cf", true, archive);
        EXPECT_TRUE(matches(read_file(board.file(c.log_file)), record));
        RunResult members = board.shell(std::string("cd ") + c.folder + " && tar -tf " + archive);
        std::string member = with_board(c.member, board.folder.path);
        EXPECT_EQ(members.output, (member[0] == '/' ? member.substr(1) : member) + "\n");
    }
}

// The 124 characters are counted on the command as the sysop's name makes it, not as resolved.
TEST(CarriedNames, TheLimitOfTheCommandIsCountedOnTheNameAsWritten)
{
    std::string dots;
    for (int i = 0; i < 60; ++i)
        dots += "./";
    {
        TracedBoard board;
        write_file(board.file("ACTIVITY.LOG"), old_text);
        RunResult run = board.kestrel({dots + "ACTIVITY.LOG"});
        EXPECT_EQ(run.status, 5);
        EXPECT_EQ(fatal_message(run.output), "Illegal function call");
        EXPECT_EQ(board.commands(), "");
        EXPECT_TRUE(matches(read_file(board.file("ACTIVITY.LOG")),
                            old_text + record_pattern(dots + "ACTIVITY.LOG", "tar -cf", true)));
    }
    TracedBoard board;
    std::string deep = std::string(100, 'D') + "/" + std::string(100, 'E');
    ASSERT_EQ(board.shell("mkdir -p " + deep + " && ln -s " + deep + "/ACTIVITY.LOG LINK.LOG").status, 0);
    write_file(board.file(deep + "/ACTIVITY.LOG"), old_text);
    RunResult run = board.kestrel({"LINK.LOG"});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(board.commands(),
              "tar -cf " + today_archive_name() + " " + deep + "/ACTIVITY.LOG\ndel " + deep + "/ACTIVITY.LOG\n");
}

struct RefusedTargetCase {
    const char* what;
    const char* setup;
    const char* tail;
};

// A link whose target holds what a name may not is refused (64) before anything is written.
TEST(CarriedNames, ALinkWhoseTargetACommandLineWouldSplitIsRefused)
{
    const RefusedTargetCase cases[] = {
        {"a blank in the target", "mkdir -p 'data/board logs' data/logs && mv ACTIVITY.LOG 'data/board logs/' && "
                                  "echo decoy > data/board && echo decoy > data/logs/ACTIVITY.LOG && "
                                  "ln -s 'data/board logs' LNK",
         "LNK/ACTIVITY.LOG"},
        {"a > in the target", "mkdir -p 'a>b' && mv ACTIVITY.LOG 'a>b/' && echo other > b && ln -s 'a>b' LNK",
         "LNK/ACTIVITY.LOG"},
        {"a < in the target's file name", "mv ACTIVITY.LOG 'A<B.LOG' && ln -s 'A<B.LOG' LINK.LOG", "LINK.LOG"},
        {"a | in the target", "mkdir 'x|y' && mv ACTIVITY.LOG 'x|y/' && ln -s 'x|y/ACTIVITY.LOG' LINK.LOG",
         "LINK.LOG"},
    };
    for (const RefusedTargetCase& c : cases) {
        SCOPED_TRACE(c.what);
        TracedBoard board;
        write_file(board.file("ACTIVITY.LOG"), old_text);
        ASSERT_EQ(board.shell(c.setup).status, 0);
        std::string before = board.snapshot();
        RunResult run = board.kestrel({c.tail});
        EXPECT_EQ(run.status, 64) << run.output;
        EXPECT_EQ(fatal_message(run.output), "Bad file name");
        EXPECT_EQ(board.commands(), "");
        EXPECT_EQ(board.snapshot(), before);
    }
}

struct ModeCase {
    const char* what;
    const char* file;
    mode_t mode;
};

// Run as root, a log or kestrel.cfg that nobody may use so is refused (75), as for the board.
TEST(HostErrors, RootHonoursTheModeOfTheLogAndOfKestrelCfg)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root: the board's user meets these modes in FaultsOnDisk.RefusedAccessForUnprivilegedUser";
    const ModeCase cases[] = {
        {"read-only log", "ACTIVITY.LOG", 0444},
        {"write-only log", "ACTIVITY.LOG", 0222},
        {"unreadable kestrel.cfg", "kestrel.cfg", 0000},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.what);
        TracedBoard board;
        write_file(board.file("ACTIVITY.LOG"), old_text);
        ASSERT_EQ(chmod(board.file(c.file).c_str(), c.mode), 0);
        RunResult run = board.kestrel({"ACTIVITY.LOG"});
        EXPECT_EQ(run.status, 75) << run.output;
        EXPECT_EQ(fatal_message(run.output), "Path/File access error");
        EXPECT_EQ(board.commands(), "");
        EXPECT_EQ(read_file(board.file("ACTIVITY.LOG")), old_text);
    }
}

// A file system shut down before the run (EIO on every call) is a device error, 57.
TEST(HostErrors, AShutDownFileSystemIsADeviceError)
{
    SKIP_WITHOUT_LOOP_MOUNTS("fault injection");
    for (const char* tail : {"/k", ""}) {
        SCOPED_TRACE(*tail ? "with the keep option" : "a full run");
        TracedBoard board;
        write_file(board.file("OLD.LOG"), old_text);
        RunResult run = board.shell("truncate -s 8M IMAGE && mkfs.ext4 -q -F IMAGE && mkdir MNT && "
                                    "mount -o loop IMAGE MNT || exit 200\n"
                                    "cp OLD.LOG MNT/ACTIVITY.LOG && cp kestrel.cfg MNT/ && sync\n"
                                    "python3 -c 'import fcntl, os, struct, sys; fcntl.ioctl(os.open(sys.argv[1], "
                                    "os.O_RDONLY), 0x8004587D, struct.pack(\"I\", 2))' MNT || exit 200\n"
                                    "(cd MNT && \"$KESTREL\" ACTIVITY.LOG " + std::string(tail) + ") > IN.OUT; a=$?\n"
                                    "\"$KESTREL\" MNT/ACTIVITY.LOG " + tail + " > BESIDE.OUT; b=$?\n"
                                    "umount MNT && mount -o loop IMAGE MNT && cp MNT/ACTIVITY.LOG AFTER.LOG; umount MNT\n"
                                    "echo $a $b\n",
                                    true);
        ASSERT_NE(run.status, setup_refused);
        // In the shut-down folder kestrel.cfg fails first, beside it the log.
        EXPECT_EQ(run.output, "57 57\n");
        EXPECT_EQ(fatal_message(read_file(board.file("IN.OUT"))), "Device I/O error");
        EXPECT_EQ(fatal_message(read_file(board.file("BESIDE.OUT"))), "Device I/O error");
        EXPECT_EQ(board.commands(), "");
        EXPECT_EQ(read_file(board.file("AFTER.LOG")), old_text);
    }
}

// With no descriptor left for kestrel.cfg the error stays 53, and the cause line says why.
TEST(HostErrors, NoDescriptorLeftIsSaidSo)
{
    if (started_by_the_loader(kestrel_binary()))
        GTEST_SKIP() << "a program linked dynamically cannot even load its libraries with three descriptors";
    TracedBoard board;
    write_file(board.file("ACTIVITY.LOG"), old_text);
    RunResult run = board.shell("ulimit -n 3 && exec \"$KESTREL\" ACTIVITY.LOG");
    EXPECT_EQ(run.status, 53) << run.output;
    EXPECT_EQ(run.errors, "kestrel: run-time error 53, File not found: too many open files to open " +
                              std::filesystem::canonical(board.folder.path).string() + "/kestrel.cfg\n");
    EXPECT_EQ(board.commands(), "");
    EXPECT_EQ(read_file(board.file("ACTIVITY.LOG")), old_text);
}

const char* const attacker = "setpriv --reuid=65534 --regid=65534 --clear-groups";

struct SharedFolderCase {
    const char* what;
    const char* setup;   // as root, in the board's folder (root's, 0755); SECRET is root's alone
    const char* folder;  // where root runs kestrel
    const char* tail;
    const char* attack;  // the board user's loop body while root runs, in the folder
    int status;
};

// Root in a folder that others may write to, sticky or not, is refused (75) before writing.
TEST(RootInSharedFolders, RefusedBeforeWritingWhereverOthersMayWrite)
{
    // A board user could plant a link there and aim root's commands at a file of theirs; a
    // sticky folder on the way (as /tmp is) is no reason to refuse.
    std::string refusal = root_refusal();
    if (!refusal.empty())
        GTEST_SKIP() << refusal;
    const SharedFolderCase cases[] = {
        {"the current folder group-writable and sticky (1775 root:nogroup)",
         "mkdir -m 1775 BBS && chgrp 65534 BBS && cp kestrel.cfg BBS/ && printf 'board\\r\\n' > BBS/ACTIVITY.LOG",
         "BBS", "ACTIVITY.LOG", "ln -sfn \"$WORK/SECRET/authorized_keys\" \"$TODAY\"", 75},
        {"the log's folder group-writable and sticky",
         "mkdir -m 1775 LOGS && chgrp 65534 LOGS && printf 'board\\r\\n' > LOGS/ACTIVITY.LOG", ".",
         "LOGS/ACTIVITY.LOG",
         "[ -e LOGS/ACTIVITY.LOG ] || ln -s \"$WORK/SECRET/ROOT.TXT\" LOGS/ACTIVITY.LOG", 75},
        {"the log's folder world-writable and sticky, the log absent at start",
         "mkdir -m 1777 LOGS", ".", "LOGS/ACTIVITY.LOG",
         "ln -s \"$WORK/SECRET/ROOT.TXT\" LOGS/ACTIVITY.LOG; rm -f LOGS/ACTIVITY.LOG", 75},
        {"a sticky world-writable folder on the way",
         "mkdir -m 1777 PUBLIC && mkdir -m 0755 PUBLIC/BBS && cp kestrel.cfg PUBLIC/BBS/ && "
         "printf 'board\\r\\n' > PUBLIC/BBS/ACTIVITY.LOG",
         "PUBLIC/BBS", "ACTIVITY.LOG", "ln -sfn \"$WORK/SECRET/ROOT.TXT\" ../LINK 2>/dev/null", 0},
    };
    for (const SharedFolderCase& c : cases) {
        SCOPED_TRACE(c.what);
        TracedBoard board("tar -rf");
        RunResult run = board.shell(
            std::string("mkdir -m 0700 SECRET && printf 'root only\\n' > SECRET/ROOT.TXT && chmod 0600 SECRET/ROOT.TXT && ") +
            c.setup + " || exit 200\n"
            "ls -l --time-style=full-iso SECRET > SECRET.BEFORE; cat SECRET/ROOT.TXT >> SECRET.BEFORE\n"
            "cd " + c.folder + "\n" + attacker + " sh -c 'while :; do " + c.attack + "; done' 2>/dev/null & pid=$!\n"
            "statuses=\n"
            "for i in $(seq 20); do \"$KESTREL\" " + c.tail + " > \"$WORK/OUT.$i\"; statuses=\"$statuses $?\"; done\n"
            "kill $pid; wait $pid 2>/dev/null; cd \"$WORK\"\n"
            "ls -l --time-style=full-iso SECRET > SECRET.AFTER; cat SECRET/ROOT.TXT >> SECRET.AFTER\n"
            "echo $statuses\n");
        ASSERT_NE(run.status, setup_refused) << run.output;
        std::string expected;
        for (int i = 0; i < 20; ++i)
            expected += std::to_string(c.status) + (i < 19 ? " " : "\n");
        EXPECT_EQ(run.output, expected);
        EXPECT_EQ(read_file(board.file("SECRET.AFTER")), read_file(board.file("SECRET.BEFORE")));
        if (c.status == 75) {
            EXPECT_EQ(fatal_message(read_file(board.file("OUT.1"))), "Path/File access error");
            EXPECT_EQ(board.commands(), "");
        }
    }
}

// A log with a second name, as root: the other name may lie where another user can reach it.
TEST(RootInSharedFolders, ALogWithASecondNameIsRefused)
{
    std::string refusal = root_refusal();
    if (!refusal.empty())
        GTEST_SKIP() << refusal;
    TracedBoard board;
    write_file(board.file("ACTIVITY.LOG"), old_text);
    ASSERT_EQ(link(board.file("ACTIVITY.LOG").c_str(), board.file("OTHER.LOG").c_str()), 0);
    RunResult run = board.kestrel({"ACTIVITY.LOG"});
    EXPECT_EQ(run.status, 75) << run.output;
    EXPECT_EQ(fatal_message(run.output), "Path/File access error");
    EXPECT_EQ(board.commands(), "");
    EXPECT_EQ(read_file(board.file("ACTIVITY.LOG")), old_text);
}

struct RootFolderCase {
    const char* what;
    const char* modes;   // chmod's work in the private root, ROOT
    const char* folder;  // the current folder of the run, in that root
    const char* log;     // the log's name as written
    int status;
    const char* errors;  // the run's standard error
};

// As root, the folders up to and including "/" itself are checked, in a private root.
TEST(RootInSharedFolders, TheWalkReachesTheRootItself)
{
    // A sticky "/" is no reason to refuse on the way; as the folder the run writes in, it is.
    std::string refusal = root_refusal();
    if (refusal.empty())
        refusal = mount_namespace_refusal();
    if (!refusal.empty())
        GTEST_SKIP() << refusal;
    const std::string slash = "kestrel: run-time error 75, Path/File access error: / can be changed by a user other "
                              "than root: run Kestrel as the board's user\n";
    const std::string bbs = "kestrel: run-time error 75, Path/File access error: /BBS can be changed by a user "
                            "other than root: run Kestrel as the board's user\n";
    const RootFolderCase cases[] = {
        {"the log in /, every folder root's alone", "", "/", "/ACTIVITY.LOG", 0, ""},
        {"the log in /, / group-writable", "chmod 0775 ROOT", "/", "/ACTIVITY.LOG", 75, slash.c_str()},
        {"the log in /, / sticky and world-writable", "chmod 1777 ROOT", "/", "ACTIVITY.LOG", 75, slash.c_str()},
        {"the log in /BBS, every folder root's alone", "", "/BBS", "/BBS/ACTIVITY.LOG", 0, ""},
        {"the log in /BBS, / group-writable", "chmod 0775 ROOT", "/BBS", "/BBS/ACTIVITY.LOG", 75, slash.c_str()},
        {"the log in /BBS, / another user's", "chown 65534 ROOT", "/BBS", "ACTIVITY.LOG", 75, slash.c_str()},
        {"the log in /BBS, /BBS group-writable", "chmod 0775 ROOT/BBS", "/BBS", "/BBS/ACTIVITY.LOG", 75, bbs.c_str()},
        {"the log in /BBS, / sticky and world-writable on the way", "chmod 1777 ROOT", "/BBS", "/BBS/ACTIVITY.LOG", 0,
         ""},
    };
    for (const RootFolderCase& c : cases) {
        SCOPED_TRACE(c.what);
        Board board;
        RunResult run = board.shell(std::string(private_root_setup) +
                                        "mkdir -m 0755 ROOT/BBS && printf 'board\\r\\n' | tee ROOT/ACTIVITY.LOG > "
                                        "ROOT/BBS/ACTIVITY.LOG && printf 'tar -cf\\r\\n' | tee ROOT/kestrel.cfg > "
                                        "ROOT/BBS/kestrel.cfg || exit 200\n" +
                                        c.modes + "\n" + "in_root " + c.folder + " /kestrel " + c.log +
                                        " > OUT 2> ERRORS; echo $?; cat ERRORS\n",
                                    true);
        ASSERT_NE(run.status, setup_refused) << run.errors;
        EXPECT_EQ(run.output, std::to_string(c.status) + "\n" + c.errors) << read_file(board.file("OUT"));
        if (c.status != 0) {
            EXPECT_EQ(read_file(board.file("ROOT/ACTIVITY.LOG")), "board\r\n");
            EXPECT_EQ(read_file(board.file("ROOT/BBS/ACTIVITY.LOG")), "board\r\n");
        }
    }
}

struct LockArchiver {
    const char* program;
    const char* extract;  // run in an empty folder with the archive's path after it
};

// Two runs at once from one folder on logs in two others: one waits (70), and no line is lost.
TEST(RunLock, TwoRunsFromOneFolderOnLogsInTwoFoldersLoseNothing)
{
    for (const char* tool : {"tar", "zip", "unzip", "arj"})
        ASSERT_FALSE(find_on_path(tool).empty()) << "apt-get install " << tool;
    const LockArchiver archivers[] = {{"tar -rf", "tar -xf"}, {"zip -q", "unzip -qo"}, {"arj a -y", "arj x -y"}};
    for (const LockArchiver& archiver : archivers) {
        SCOPED_TRACE(archiver.program);
        Board board(archiver.program);
        RunResult run = board.shell(
            std::string("mkdir LOGS1 LOGS2; lost=0; finished=0; other=\n"
                        "for i in $(seq 20); do\n"
                        "  printf 'one %s\\r\\n' $i > LOGS1/ACTIVITY.LOG; printf 'two %s\\r\\n' $i > LOGS2/ACTIVITY.LOG\n"
                        "  \"$KESTREL\" LOGS1/ACTIVITY.LOG > /dev/null & a=$!\n"
                        "  \"$KESTREL\" LOGS2/ACTIVITY.LOG > /dev/null & b=$!\n"
                        "  for p in $a $b; do wait $p; s=$?; case $s in 0) finished=$((finished + 1)) ;; 70) ;; "
                        "*) other=\"$other $s\" ;; esac; done\n"
                        "  rm -rf X && mkdir X && for f in \"$TODAY\"*; do (cd X && ") +
            archiver.extract +
            " \"$WORK/$f\" > /dev/null 2>&1); done\n"
            "  for w in \"one $i\" \"two $i\"; do grep -rqa \"$w\" X LOGS1 LOGS2 || lost=$((lost + 1)); done\n"
            "done\n"
            "echo \"lost $lost, other statuses:$other\"; echo $finished > FINISHED\n");
        EXPECT_EQ(run.output, "lost 0, other statuses:\n");
        EXPECT_GE(std::stoi(read_file(board.file("FINISHED"))), 20);
    }
}

// A user who may only read the board's folders cannot take or hold the run's lock.
TEST(RunLock, AReaderOfTheFoldersCannotHoldIt)
{
    std::string refusal = root_refusal();
    if (!refusal.empty())
        GTEST_SKIP() << refusal;
    TracedBoard board;
    RunResult run = board.shell(
        std::string("mkdir LOGS && printf 'board\\r\\n' > LOGS/ACTIVITY.LOG\n"
                    "hold='while [ ! -e \"$WORK/STOP\" ]; do sleep 0.02; done'\n") +
        attacker + " flock -n . -c \"$hold\" & first=$!\n" + attacker + " flock -n LOGS -c \"$hold\" & second=$!\n"
        "sleep 0.2; statuses=\n"
        "for i in 1 2 3; do printf 'board\\r\\n' >> LOGS/ACTIVITY.LOG; \"$KESTREL\" LOGS/ACTIVITY.LOG > OUT.$i; "
        "statuses=\"$statuses $?\"; done\n"
        "touch STOP; wait; echo $statuses\n");
    EXPECT_EQ(run.output, "0 0 0\n") << read_file(board.file("OUT.1"));
}

// Whether the dry run's question finds a run's folder held by another run (it raises 70).
bool run_folders_locked(const std::string& name)
{
    try {
        lock_run_folders(name, true);
        return false;
    } catch (const RunTimeError& error) {
        if (error.number != 70)
            throw;
        return true;
    }
}

// The dry run asks for the locks during a run and after it, making no lock file.
TEST(RunLock, TheDryRunAsksWithoutChangingAnything)
{
    Board board("sh ARCHIVE.SH");
    write_file(board.file("ARCHIVE.SH"), "touch STARTED; while [ ! -e GO ]; do sleep 0.01; done; exec tar -cf \"$1\" \"$2\"\n");
    std::filesystem::create_directory(board.file("LOGS"));
    write_file(board.file("ACTIVITY.LOG"), old_text);
    write_file(board.file("LOGS/OTHER.LOG"), old_text);
    std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(board.folder.path);
    // No lock file at all: asked without making one.
    std::set<std::string> before = folder_listing(board.folder.path);
    EXPECT_FALSE(run_folders_locked("ACTIVITY.LOG"));
    EXPECT_EQ(folder_listing(board.folder.path), before);
    pid_t run = start_program_in(board.folder.path, {kestrel_binary(), "ACTIVITY.LOG"}, board.environment());
    EXPECT_TRUE(eventually([&] { return file_exists(board.file("STARTED")); }));
    before = folder_listing(board.folder.path);
    EXPECT_TRUE(run_folders_locked("ACTIVITY.LOG"));
    // Another log, in another folder, but its archive would go into the same current folder.
    EXPECT_TRUE(run_folders_locked("LOGS/OTHER.LOG"));
    EXPECT_EQ(folder_listing(board.folder.path), before);
    write_file(board.file("GO"), "");
    EXPECT_EQ(wait_for_program(run), 0);
    EXPECT_FALSE(run_folders_locked("ACTIVITY.LOG"));
    EXPECT_FALSE(run_folders_locked("LOGS/OTHER.LOG"));
    std::filesystem::current_path(previous);
}

// A second run ends with 70 before anything, its line naming the folder it found locked.
TEST(RunLock, ASecondRunNamesTheFolderThatARunHolds)
{
    // Folders are taken in the order of their identities: a free folder made before the
    // locked one and one made after have the locked one taken first, then second.
    ScratchFolder early;
    Board board("sh HOLD.SH");
    write_file(board.file("HOLD.SH"), ": > STARTED; while [ ! -e GO ]; do sleep 0.02; done; exec tar -cf \"$1\" \"$2\"\n");
    for (const char* folder : {"EARLY", "LOGS1", "LOGS2", "LATE"})
        std::filesystem::create_directory(board.file(folder));
    for (const std::string& log : {early.file("ACTIVITY.LOG"), board.file("LOGS1/ACTIVITY.LOG"),
                                   board.file("LOGS2/ACTIVITY.LOG")})
        write_file(log, old_text);
    write_file(board.file("EARLY/kestrel.cfg"), "tar -cf\r\n");
    write_file(board.file("LATE/kestrel.cfg"), "tar -cf\r\n");
    pid_t first = start_program_in(board.folder.path, {kestrel_binary(), "LOGS1/ACTIVITY.LOG"}, board.environment());
    ASSERT_TRUE(eventually([&] { return file_exists(board.file("STARTED")); }));
    const std::string folder = std::filesystem::canonical(board.folder.path).string();
    const std::string line = "kestrel: run-time error 70, Permission denied: another run of Kestrel is archiving a log in ";

    for (const std::string& log : {early.file("ACTIVITY.LOG"), std::string("LOGS2/ACTIVITY.LOG")}) {
        SCOPED_TRACE(log);
        RunResult here = run_program_in(board.folder.path, {kestrel_binary(), log}, board.environment());
        EXPECT_EQ(here.status, 70);
        EXPECT_EQ(here.errors, line + folder + "\n");
    }
    for (const char* elsewhere : {"EARLY", "LATE"}) {
        SCOPED_TRACE(elsewhere);
        RunResult there =
            run_program_in(board.file(elsewhere), {kestrel_binary(), "../LOGS1/ACTIVITY.LOG"}, board.environment());
        EXPECT_EQ(there.status, 70);
        EXPECT_EQ(there.errors, line + folder + "/LOGS1\n");
        EXPECT_EQ(folder_listing(board.file(elsewhere)), std::set<std::string>{"kestrel.cfg"});
    }

    write_file(board.file("GO"), "");
    EXPECT_EQ(wait_for_program(first), 0);
    EXPECT_EQ(read_file(early.file("ACTIVITY.LOG")), old_text);
    EXPECT_EQ(read_file(board.file("LOGS2/ACTIVITY.LOG")), old_text);
}

// Today's archive named as the log before it exists is refused (64), and nothing is made.
TEST(TodaysArchive, RefusedAsTheLogBeforeItExists)
{
    Board board;
    RunResult run = board.kestrel({today_archive_name()});
    EXPECT_EQ(run.status, 64) << run.output;
    EXPECT_EQ(run.errors, "kestrel: run-time error 64, Bad file name: the activity log is today's archive " +
                              today_archive_name() + "\n");
    EXPECT_EQ(folder_listing(board.folder.path), std::set<std::string>{"kestrel.cfg"});
}

}  // namespace

namespace {

// A device as the log locks only the current folder: two boards' runs on NUL both run.
TEST(RunLock, ADeviceAsTheLogLocksOnlyTheCurrentFolder)
{
    Board first("sh HOLD.SH"), second("true");
    write_file(first.file("HOLD.SH"), "touch STARTED; while [ ! -e GO ]; do sleep 0.01; done\n");
    pid_t run = start_program_in(first.folder.path, {kestrel_binary(), "/dev/null", "/k"}, first.environment());
    ASSERT_TRUE(eventually([&] { return file_exists(first.file("STARTED")); }));
    EXPECT_FALSE(file_exists("/dev/.KESTREL.LCK"));
    RunResult beside = second.kestrel({"/dev/null", "/k"});
    EXPECT_EQ(beside.status, 0) << beside.output;
    write_file(first.file("GO"), "");
    EXPECT_EQ(wait_for_program(run), 0);
}

}  // namespace
