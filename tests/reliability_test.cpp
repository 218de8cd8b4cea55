// Whole runs of the real kestrel, with tar, zip and arj, under the faults that a board's
// real nights bring: a power cut after the run, a board writing during it, two runs at
// once, a board user racing root with links, names that aim a command elsewhere, and
// files that are no files. Faults that need root or mounts skip where the machine refuses.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "archivers.h"
#include "test_support.h"

namespace {

constexpr int board_user = 65534;

// After a power cut right after a run every line of the old log is in the archive or the log.
TEST(PowerCut, EveryLineSurvivesInTheArchiveOrTheLog)
{
    REQUIRE_ARCHIVERS();
    SKIP_WITHOUT_LOOP_MOUNTS("power cut");
    for (const Archiver& archiver : archivers) {
        SCOPED_TRACE(archiver.name);
        // The archive program ends by appending a line to the old log, as the board would
        // once the archive is taken: the run carries it into the new log.
        Board board(std::string("sh LATE.SH ") + archiver.program);
        write_file(board.file("LATE.SH"), "\"$@\" || exit\nfor log; do :; done\nprintf 'LATE 000000\\r\\n' >> \"$log\"\n");
        std::vector<std::string> lines = {numbered_line("LATE", 0)};
        std::string old_log;
        for (long i = 0; i < 300; ++i)
            old_log += lines.emplace_back(numbered_line("CALLER", i));
        write_file(board.file("OLD.LOG"), old_log);
        RunResult run = board.shell(
            "truncate -s 16M IMAGE && mkfs.ext4 -q -F IMAGE && mkdir MNT && mount -o loop IMAGE MNT || exit 200\n"
            "cp kestrel.cfg LATE.SH MNT/ && cp OLD.LOG MNT/ACTIVITY.LOG && sync\n"
            "(cd MNT && exec \"$KESTREL\" ACTIVITY.LOG > /dev/null); status=$?\n"
            // EXT4_IOC_SHUTDOWN with EXT4_GOING_FLAGS_NOLOGFLUSH: nothing more reaches the disk.
            "python3 -c 'import fcntl, os, struct, sys; "
            "fcntl.ioctl(os.open(sys.argv[1], os.O_RDONLY), 0x8004587D, struct.pack(\"I\", 2))' MNT\n"
            "umount MNT && mount -o loop IMAGE MNT && mkdir AFTER && cp -a MNT/. AFTER/ && umount MNT\n"
            "exit $status\n",
            true);
        ASSERT_NE(run.status, setup_refused);
        EXPECT_EQ(run.status, 0) << run.output;
        std::string texts = archived_texts(board, archiver, "AFTER") + read_file(board.file("AFTER/ACTIVITY.LOG"));
        EXPECT_EQ(lines_lost(lines, texts), "");
    }
}

TEST(BoardWritingDuringRuns, EveryLineIsInSomeArchiveOrInTheFinalLog)
{
    REQUIRE_ARCHIVERS();
    for (const Archiver& archiver : archivers) {
        SCOPED_TRACE(archiver.name);
        Board board(archiver.program);
        ASSERT_EQ(mkdir(board.file("ARCHIVES").c_str(), 0755), 0);
        // The board opens the log for each line, as a board program does.
        LogWriter writer(board.file("ACTIVITY.LOG"), [](long i) { return numbered_line("WRITER", i); }, true);
        ASSERT_TRUE(writer.started());
        // Full runs: the log archived, deleted and renewed. tar ends with 1 when the file
        // grew while it read it; the log then stays, and the next try takes it.
        const int runs = 20;
        int full_runs = 0;
        for (int i = 0; full_runs < runs && i < 4 * runs; ++i) {
            RunResult run = board.kestrel({"ACTIVITY.LOG"});
            ASSERT_TRUE(run.status == 0 || (run.status == 1 && std::string(archiver.name) == "tar")) << run.output;
            full_runs += run.status == 0;
            // Each run's archive goes aside, so that the next run of the day starts afresh.
            std::string aside = "ARCHIVES/" + std::to_string(i);
            RunResult moved = board.shell("mkdir " + aside + " && for a in $TODAY*; do mv \"$a\" " + aside + "/; done");
            ASSERT_EQ(moved.status, 0);
        }
        long written = writer.finish();
        ASSERT_EQ(full_runs, runs);
        ASSERT_GT(written, runs);
        std::vector<std::string> lines;
        for (long i = 0; i < written; ++i)
            lines.push_back(numbered_line("WRITER", i));
        std::string texts = archived_texts(board, archiver, "ARCHIVES/*") + read_file(board.file("ACTIVITY.LOG"));
        EXPECT_EQ(lines_lost(lines, texts), "");
    }
}

// What a board holding the log open writes before the new record is carried into the new log.
TEST(BoardWritingDuringRuns, AWriterHoldingTheLogOpenUntilTheNewRecord)
{
    REQUIRE_ARCHIVERS();
    Board board("sh ARCHIVE.SH");
    write_file(board.file("ARCHIVE.SH"), "tar -cf \"$1\" \"$2\" && touch ARCHIVED\n"
                                         "while [ ! -e WROTE ]; do sleep 0.01; done\n");
    write_file(board.file("ACTIVITY.LOG"), "before\r\n");
    RunResult run = board.shell("( exec 3>> ACTIVITY.LOG\n"
                                "  while [ ! -e ARCHIVED ]; do sleep 0.01; done; printf 'during\\r\\n' >&3; touch WROTE\n"
                                "  while [ ! -e FINISHED ]; do sleep 0.01; done; printf 'after\\r\\n' >&3 ) & writer=$!\n"
                                "\"$KESTREL\" ACTIVITY.LOG > OUT; status=$?\n"
                                "touch FINISHED; wait $writer; exit $status\n");
    ASSERT_EQ(run.status, 0) << read_file(board.file("OUT"));
    std::string renewed = read_file(board.file("ACTIVITY.LOG"));
    EXPECT_TRUE(matches(renewed, full_run_record("ACTIVITY.LOG", "sh ARCHIVE.SH") + "during\r\n"));
    std::string archived = archived_texts(board, archivers[0]);
    EXPECT_EQ(archived.compare(0, 8, "before\r\n"), 0) << archived;
    EXPECT_EQ(archived.find("during"), std::string::npos);
    EXPECT_EQ((archived + renewed).find("after"), std::string::npos);
}

// A second run beside a first one ends at once with 70 and changes nothing; nothing is lost.
TEST(OverlappingRuns, SecondRunEndsAtOnceAndChangesNothing)
{
    // The first run's archive program waits for GO, its deletion command for GO2.
    REQUIRE_ARCHIVERS();
    Board board("sh ARCHIVE.SH");
    write_file(board.file("ARCHIVE.SH"), "echo run >> RUNS\n"
                                         "touch STARTED; while [ ! -e GO ]; do sleep 0.01; done\n"
                                         "exec tar -cf \"$1\" \"$2\"\n");
    write_file(board.file("COMSPEC.SH"), "#!/bin/sh\n"
                                         "\"$KESTREL_COMMAND\" \"$@\"; status=$?\n"
                                         "case \"$2\" in \"del \"*) touch DELETED\n"
                                         "  while [ ! -e GO2 ]; do sleep 0.01; done ;; esac\n"
                                         "exit $status\n");
    chmod(board.file("COMSPEC.SH").c_str(), 0755);
    board.comspec = board.file("COMSPEC.SH");
    const std::string old_log = "23:59 Caller 17 logged off\r\n";
    write_file(board.file("ACTIVITY.LOG"), old_log);
    RunResult run = board.shell(
        "\"$KESTREL\" ACTIVITY.LOG > FIRST.OUT & first=$!\n"
        "while [ ! -e STARTED ]; do sleep 0.01; done\n"
        "list() { ls -A | grep -v -e '^BEFORE' -e '^BETWEEN' -e '^SECOND' | sort; }\n"
        "list > BEFORE.LIST; cp ACTIVITY.LOG BEFORE.LOG\n"
        "timeout 5 \"$KESTREL\" ACTIVITY.LOG > SECOND.OUT; echo $? > SECOND.STATUS\n"
        "list > BETWEEN.LIST; cp ACTIVITY.LOG BETWEEN.LOG\n"
        "touch GO; while [ ! -e DELETED ]; do sleep 0.01; done\n"
        "timeout 5 \"$KESTREL\" ACTIVITY.LOG > THIRD.OUT; echo $? > THIRD.STATUS\n"
        "[ -e ACTIVITY.LOG ] && echo present > THIRD.FOUND\n"
        "touch GO2; wait $first; echo $? > FIRST.STATUS\n");
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(read_file(board.file("SECOND.STATUS")), "70\n");
    EXPECT_EQ(fatal_message(read_file(board.file("SECOND.OUT"))), "Permission denied");
    EXPECT_EQ(read_file(board.file("BETWEEN.LOG")), read_file(board.file("BEFORE.LOG")));
    EXPECT_EQ(read_file(board.file("BETWEEN.LIST")), read_file(board.file("BEFORE.LIST")));
    // Between the deletion and the new record there is no log: the third run must not
    // start one.
    EXPECT_EQ(read_file(board.file("THIRD.STATUS")), "70\n");
    EXPECT_FALSE(file_exists(board.file("THIRD.FOUND")));
    EXPECT_EQ(read_file(board.file("RUNS")), "run\n");
    EXPECT_EQ(read_file(board.file("FIRST.STATUS")), "0\n");
    std::string pattern = full_run_record("ACTIVITY.LOG", "sh ARCHIVE.SH");
    EXPECT_TRUE(matches(archived_texts(board, archivers[0]), old_log + pattern));
    EXPECT_TRUE(matches(read_file(board.file("ACTIVITY.LOG")), pattern));
}

struct AttackCase {
    const char* what;
    const char* setup;   // as root; BOARD belongs to the board user
    const char* attack;  // the board user's loop body, run over and over during the tries
    const char* log_path;
};

// A board user swapping links under root's runs is refused each time before anything is written.
TEST(RootAgainstABoardUser, EveryAttackIsRefusedBeforeWriting)
{
    REQUIRE_ARCHIVERS();
    std::string refusal = root_refusal();
    if (!refusal.empty())
        GTEST_SKIP() << refusal;
    const AttackCase cases[] = {
        {"the log a link to a root file", "printf 'board\\r\\n' > BOARD/ACTIVITY.LOG",
         "ln -sfn \"$WORK/SECRET/ROOT.TXT\" BOARD/ACTIVITY.LOG.NEW && mv -f BOARD/ACTIVITY.LOG.NEW "
         "BOARD/ACTIVITY.LOG; printf 'board\\r\\n' > BOARD/PLAIN && mv -f BOARD/PLAIN BOARD/ACTIVITY.LOG",
         "BOARD/ACTIVITY.LOG"},
        {"a link planted just after the deletion", "printf 'board\\r\\n' > BOARD/ACTIVITY.LOG",
         "[ -e BOARD/ACTIVITY.LOG ] || ln -s \"$WORK/SECRET/ROOT.TXT\" BOARD/ACTIVITY.LOG 2>/dev/null",
         "BOARD/ACTIVITY.LOG"},
        {"the log's folder swapped for a link to a root folder",
         "mkdir BOARD/LOGS && printf 'board\\r\\n' > BOARD/LOGS/ACTIVITY.LOG && chown -R 65534:65534 BOARD/LOGS",
         "mv BOARD/LOGS BOARD/LOGS.REAL && ln -s \"$WORK/SECRET\" BOARD/LOGS && rm BOARD/LOGS && "
         "mv BOARD/LOGS.REAL BOARD/LOGS",
         "BOARD/LOGS/ACTIVITY.LOG"},
        // A folder that everyone may write to, with the sticky bit (as /tmp): the board user
        // owns the entry and may swap it at will.
        {"a board user's log in a sticky public folder",
         "mkdir PUBLIC && chmod 1777 PUBLIC && printf 'board\\r\\n' > PUBLIC/ACTIVITY.LOG && chown 65534 "
         "PUBLIC/ACTIVITY.LOG",
         "ln -sfn \"$WORK/SECRET/ROOT.TXT\" PUBLIC/LINK", "PUBLIC/ACTIVITY.LOG"},
        {"a board user's link in a sticky public folder",
         "mkdir PUBLIC && chmod 1777 PUBLIC && setpriv --reuid=65534 --regid=65534 --clear-groups "
         "ln -s \"$WORK/SECRET/ROOT.TXT\" PUBLIC/ACTIVITY.LOG",
         "true", "PUBLIC/ACTIVITY.LOG"},
    };
    for (const AttackCase& c : cases) {
        SCOPED_TRACE(c.what);
        Board board;
        RunResult run = board.shell(
            std::string("mkdir -m 0700 SECRET && printf 'root only\\n' > SECRET/ROOT.TXT && chmod 0600 "
                        "SECRET/ROOT.TXT && mkdir BOARD && chown 65534:65534 BOARD && ") +
            c.setup + " || exit 200\n"
            "ls -l --time-style=full-iso SECRET > SECRET.BEFORE; cat SECRET/ROOT.TXT >> SECRET.BEFORE\n"
            "setpriv --reuid=65534 --regid=65534 --clear-groups sh -c 'while :; do " + c.attack +
            "; done' 2>/dev/null & attacker=$!\n"
            "refused=0\n"
            "for i in $(seq 20); do \"$KESTREL\" " + c.log_path + " > OUT.$i; s=$?\n"
            "  [ $s = 75 ] && refused=$((refused + 1)) || { echo \"try $i: $s\"; cat OUT.$i; }; done\n"
            "kill $attacker; wait $attacker 2>/dev/null\n"
            "ls -l --time-style=full-iso SECRET > SECRET.AFTER; cat SECRET/ROOT.TXT >> SECRET.AFTER\n"
            "ls -A | grep \"^$TODAY\" > ARCHIVES; echo $refused\n");
        ASSERT_NE(run.status, setup_refused) << run.output;
        EXPECT_EQ(run.output, "20\n");
        EXPECT_EQ(fatal_message(read_file(board.file("OUT.1"))), "Path/File access error");
        EXPECT_EQ(read_file(board.file("SECRET.AFTER")), read_file(board.file("SECRET.BEFORE")));
        EXPECT_EQ(read_file(board.file("ARCHIVES")), "");
    }
}

struct RootFolderCase {
    const char* what;
    const char* setup;
    const char* folder;  // where kestrel runs
    const char* log_path;
    int status;
    const char* held = "";  // a folder that another run holds locked while this one runs
};

// Root refuses a current directory, a folder on the way or a kestrel.cfg that others can change.
TEST(RootAgainstABoardUser, FoldersAndConfigurationThatOthersCanChange)
{
    REQUIRE_ARCHIVERS();
    std::string refusal = root_refusal();
    if (!refusal.empty())
        GTEST_SKIP() << refusal;
    const RootFolderCase cases[] = {
        {"a board user's log in a root folder", "chown 65534 ACTIVITY.LOG", ".", "ACTIVITY.LOG", 0},
        {"the current directory belongs to the board user",
         "mkdir RUN && cp kestrel.cfg RUN/ && chown 65534 RUN", "RUN", "../ACTIVITY.LOG", 75},
        {"kestrel.cfg belongs to the board user", "chown 65534 kestrel.cfg", ".", "ACTIVITY.LOG", 75},
        {"kestrel.cfg writable by others", "chmod 0666 kestrel.cfg", ".", "ACTIVITY.LOG", 75},
        {"a group-writable folder on the way", "mkdir -m 0775 SHARED && mv ACTIVITY.LOG SHARED/", ".",
         "SHARED/ACTIVITY.LOG", 75},
        // Above the log's folder, and named nowhere in the log path.
        {"a group-writable folder above the current one",
         "mkdir -m 0775 SHARED && mkdir SHARED/RUN && cp kestrel.cfg SHARED/RUN/ && mv ACTIVITY.LOG SHARED/RUN/",
         "SHARED/RUN", "ACTIVITY.LOG", 75},
        // The link itself lies in a root folder, but it leads into the board user's.
        {"a root link into a board user's folder",
         "mkdir BOARD && chown 65534 BOARD && mv ACTIVITY.LOG BOARD/ && ln -s BOARD LOGS", ".",
         "LOGS/ACTIVITY.LOG", 75},
        // Nothing but the link's owner tells it apart from the usual case.
        {"a board user's link in a root folder", "ln -s ACTIVITY.LOG LINK.LOG && chown -h 65534 LINK.LOG", ".",
         "LINK.LOG", 75},
        // Root's refusal comes before the run's lock: another run's lock on a board user's
        // folder does not turn it into 70.
        {"a board user's folder that another run holds", "mkdir BOARD && chown 65534 BOARD && mv ACTIVITY.LOG BOARD/",
         ".", "BOARD/ACTIVITY.LOG", 75, "BOARD"},
    };
    for (const RootFolderCase& c : cases) {
        SCOPED_TRACE(c.what);
        Board board;
        write_file(board.file("ACTIVITY.LOG"), "board\r\n");
        RunResult setup = board.shell(c.setup);
        ASSERT_EQ(setup.status, 0);
        std::string before = snapshot(board);
        std::string holding = *c.held ? std::string("flock -n ") + c.held + " " : "";
        RunResult run = board.shell(std::string("cd ") + c.folder + " && exec " + holding + "\"$KESTREL\" " + c.log_path);
        EXPECT_EQ(run.status, c.status) << run.output;
        if (c.status == 75) {
            EXPECT_EQ(fatal_message(run.output), "Path/File access error");
            EXPECT_EQ(snapshot(board), before);
        }
    }
}

struct NameCase {
    const char* what;
    const char* setup;
    std::string tail;       // "@" stands for the board's folder
    const char* log_file;   // the file that must get the record, be archived and renewed
    const char* untouched;  // a file that must stay as it is; "" for none
};

// Names that once aimed the commands at different files reach the file that got the record.
TEST(NamesThroughTheArchivers, TheCommandsReachTheFileThatGotTheRecord)
{
    REQUIRE_ARCHIVERS();
    const NameCase cases[] = {
        // ".." after a link leads to the parent of the link's target, as the kernel has it.
        {"a link and ..", "mkdir -p REAL/DEEP && ln -s REAL/DEEP LNK && printf 'decoy\\r\\n' > ACTIVITY.LOG && "
                          "printf 'real\\r\\n' > REAL/ACTIVITY.LOG",
         "LNK/../ACTIVITY.LOG", "REAL/ACTIVITY.LOG", "ACTIVITY.LOG"},
        {"a file named with a backslash beside the folder",
         "mkdir LOGS && printf 'real\\r\\n' > LOGS/ACTIVITY.LOG && printf 'decoy\\r\\n' > 'LOGS\\ACTIVITY.LOG'",
         "LOGS\\ACTIVITY.LOG", "LOGS/ACTIVITY.LOG", "LOGS\\ACTIVITY.LOG"},
        {"an absolute path whose folders are in lower case",
         "mkdir -p srv/bbs && printf 'real\\r\\n' > srv/bbs/activity.log", "@/srv/bbs/activity.log",
         "srv/bbs/activity.log", ""},
        // Resolved, the name begins with "-": the commands name it by its whole path, never
        // as an option of the archive program.
        {"a name that resolves to one beginning with -", "printf 'real\\r\\n' > ./-X.LOG", "./-x.log", "-X.LOG", ""},
        // Only the last component refuses wildcards: a folder may be named with them.
        {"a folder named with a star", "mkdir 'A*B' && printf 'real\\r\\n' > 'A*B/ACTIVITY.LOG'",
         "A*B/ACTIVITY.LOG", "A*B/ACTIVITY.LOG", ""},
    };
    // Where /proc is not mounted, the names are resolved without it: by tar's runs, in a
    // mount namespace of their own.
    bool proc_can_be_hidden = mount_namespace_refusal().empty();
    for (const Archiver& archiver : archivers) {
        for (const NameCase& c : cases) {
          for (bool without_proc : {false, true}) {
            if (without_proc && (!proc_can_be_hidden || std::string(archiver.name) != "tar"))
                continue;
            SCOPED_TRACE(std::string(archiver.name) + ": " + c.what + (without_proc ? ", without /proc" : ""));
            Board board(archiver.program);
            ASSERT_EQ(board.shell(c.setup).status, 0);
            std::string untouched = *c.untouched ? read_file(board.file(c.untouched)) : "";
            std::string tail = c.tail;
            if (tail[0] == '@')
                tail = board.folder.path + tail.substr(1);
            RunResult run = without_proc
                                ? board.shell("mount -t tmpfs none /proc && exec \"$KESTREL\" '" + tail + "'", true)
                                : board.kestrel({tail});
            EXPECT_EQ(run.status, 0) << run.output;
            // The record and the screen keep the path as the command tail gave it.
            std::string pattern = full_run_record(upper(tail), archiver.program);
            EXPECT_TRUE(matches(read_file(board.file(c.log_file)), pattern));
            EXPECT_TRUE(matches(archived_texts(board, archiver), "real\r\n" + pattern));
            if (*c.untouched) {
                EXPECT_EQ(read_file(board.file(c.untouched)), untouched);
            }
          }
        }
    }
}

struct RefusedNameCase {
    const char* what;
    const char* tail;  // "@" stands for today's archive name
    int status;
    const char* message;
};

// Refused before anything is written: no record, no command, no file changed.
TEST(NamesThroughTheArchivers, OptionsAndTodaysArchiveAreRefused)
{
    REQUIRE_ARCHIVERS();
    const RefusedNameCase cases[] = {
        {"an option of the archive program", "-v", 64, "Bad file name"},
        {"standard input of the archive program", "-", 64, "Bad file name"},
        {"an option written with a path after it", "-T/ACTIVITY.LOG", 64, "Bad file name"},
        {"today's archive", "@", 64, "Bad file name"},
        {"today's archive through a link", "LINK", 64, "Bad file name"},
        {"today's archive under a second name", "HARD", 64, "Bad file name"},
    };
    for (const Archiver& archiver : archivers) {
        for (const RefusedNameCase& c : cases) {
            SCOPED_TRACE(std::string(archiver.name) + ": " + c.what);
            Board board(archiver.program);
            std::string today = today_archive_name();
            write_file(board.file(today), "yesterday's board\r\n");
            write_file(board.file("ACTIVITY.LOG"), "board\r\n");
            ASSERT_EQ(symlink(today.c_str(), board.file("LINK").c_str()), 0);
            ASSERT_EQ(link(board.file(today).c_str(), board.file("HARD").c_str()), 0);
            std::string before = snapshot(board);
            RunResult run = board.kestrel({*c.tail == '@' ? today : c.tail});
            EXPECT_EQ(run.status, c.status) << run.output;
            EXPECT_EQ(fatal_message(run.output), c.message);
            EXPECT_EQ(snapshot(board), before);
        }
    }
}

struct OwnerCase {
    const char* what;
    const char* setup;   // as root
    const char* runner;  // before kestrel: "" for root, else the setpriv prefix
    const char* folder;
    unsigned mode;
    unsigned owner;
};

// The new log keeps the old one's mode and, when root runs Kestrel, its owner and group.
TEST(NewLog, KeepsTheOldLogsModeAndOwner)
{
    REQUIRE_ARCHIVERS();
    std::string refusal = root_refusal();
    if (!refusal.empty())
        GTEST_SKIP() << refusal;
    const OwnerCase cases[] = {
        {"root, a board user's 0660 log in a root folder",
         "printf 'board\\r\\n' > ACTIVITY.LOG && chown 65534:65534 ACTIVITY.LOG && chmod 0660 ACTIVITY.LOG", "",
         ".", 0660, board_user},
        // umask 0 would give a new file 0666.
        {"the board user, a 0600 log", "mkdir BOARD && cp kestrel.cfg BOARD/ && printf 'board\\r\\n' > "
                                       "BOARD/ACTIVITY.LOG && chmod 0600 BOARD/ACTIVITY.LOG && chown -R 65534:65534 BOARD",
         "setpriv --reuid=65534 --regid=65534 --clear-groups", "BOARD", 0600, board_user},
    };
    for (const OwnerCase& c : cases) {
        SCOPED_TRACE(c.what);
        Board board;
        // Copies of the programs that the board user may run, wherever the build lies.
        RunResult setup = board.shell(std::string(c.setup) +
                                      " && mkdir BIN && cp \"$KESTREL\" \"$KESTREL_COMMAND\" BIN/ && chmod 0755 BIN");
        ASSERT_EQ(setup.status, 0);
        std::string bin = board.file("BIN/");
        board.comspec = bin + "kestrel-command";
        RunResult run = board.shell(std::string("cd ") + c.folder + " && umask 0 && exec " + c.runner + " \"" + bin +
                                    "kestrel\" ACTIVITY.LOG");
        ASSERT_EQ(run.status, 0) << run.output;
        struct stat status {};
        ASSERT_EQ(stat(board.file(std::string(c.folder) + "/ACTIVITY.LOG").c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, c.mode);
        EXPECT_EQ(status.st_uid, c.owner);
        EXPECT_EQ(status.st_gid, c.owner);
    }
}

struct KindCase {
    const char* what;
    const char* setup;
    const char* tail;
    int status;
    const char* message;
};

// Files that are no files: refused or cut short, never waited on for ever.
TEST(KindsOfFile, NoRunBlocksOnALogOrConfigurationThatNeverEnds)
{
    const KindCase cases[] = {
        {"the log a FIFO without a reader", "mkfifo ACTIVITY.LOG", "ACTIVITY.LOG", 68, "Device unavailable"},
        {"kestrel.cfg a FIFO without a writer", "rm kestrel.cfg && mkfifo kestrel.cfg", "ACTIVITY.LOG", 68,
         "Device unavailable"},
        {"the log a socket",
         "python3 -c 'import socket; socket.socket(socket.AF_UNIX).bind(\"ACTIVITY.LOG\")'", "ACTIVITY.LOG", 68,
         "Device unavailable"},
        // Zero bytes count towards the longest line, though they are dropped.
        {"kestrel.cfg a device of zero bytes", "rm kestrel.cfg && ln -s /dev/zero kestrel.cfg", "ACTIVITY.LOG", 5,
         "Illegal function call"},
        {"kestrel.cfg a huge sparse file", "rm kestrel.cfg && truncate -s 1G kestrel.cfg", "ACTIVITY.LOG", 5, "Illegal function call"},
    };
    for (const KindCase& c : cases) {
        SCOPED_TRACE(c.what);
        Board board;
        ASSERT_EQ(board.shell(c.setup).status, 0);
        RunResult run = board.shell(std::string("exec timeout 10 \"$KESTREL\" ") + c.tail);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(fatal_message(run.output), c.message);
        EXPECT_FALSE(file_exists(board.file(today_archive_name())));  // no archive command ran
    }
}

TEST(KindsOfFile, KestrelCfgWithLineFeedsEndsItsFirstLineAtTheFirst)
{
    Board board("unused");
    write_file(board.file("kestrel.cfg"), "true\nfalse\n");
    RunResult run = board.kestrel({"ACTIVITY.LOG", "/k"});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("\r\nArchive program used     > true\r\nActivity log archived to > "), std::string::npos)
        << run.output;
}

// A terminal named as the log shows the record's bytes; none of them acts on it.
TEST(KindsOfFile, TerminalAsTheLogGetsTheRecordAsGlyphs)
{
    PseudoTerminal terminal(true);
    ASSERT_TRUE(terminal.ready());
    // The archive program's line holds an escape sequence that would clear the screen.
    Board board("true \x1b[2J\x07");
    board.extra_environment = {"LANG=C.UTF-8", "LC_ALL=", "LC_CTYPE="};
    RunResult run = board.kestrel({terminal.path(), "/k"});
    EXPECT_EQ(run.status, 0) << run.output;
    // ESC shows as a left arrow and BEL as a dot, in UTF-8; each line still ends with CR LF.
    EXPECT_TRUE(matches(terminal.shown(), record_pattern(upper(terminal.path()), "true \xe2\x86\x90[2J\xe2\x80\xa2",
                                                         false, today_archive_name())));
}

// del in kestrel-command: "*.*" matches every name, with or without an extension.
TEST(DeleteCommand, StarDotStarMatchesNamesWithoutAnExtension)
{
    Board board;
    for (const char* name : {"NOTES", "NOTES.TXT", "A.B.C"})
        write_file(board.file(name), "x");
    ASSERT_EQ(mkdir(board.file("KEEP").c_str(), 0755), 0);
    RunResult run = run_program_in(board.folder.path, {kestrel_command_binary(), "/C", "del *.*"});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(snapshot(board), "== KEEP\n");
}

// del in kestrel-command: "*" and "?" are wildcards, also against a name that holds them.
TEST(DeleteCommand, WildcardsMatchNamesThatHoldThem)
{
    struct Case {
        const char* command;
        std::vector<const char*> names;
        std::set<std::string> left;  // the folder afterwards
    } cases[] = {
        {"del a*", {"a*b", "ab", "ba"}, {"ba"}},
        {"del *", {"*abc", "abc"}, {}},
        {"del a?b", {"a?b", "a*b", "ab"}, {"ab"}},
        // "\\" separates components: the folder "a" is not there.
        {"del a\\*", {"a\\b", "a*b"}, {"a\\b", "a*b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        Board board;
        unlink(board.file("kestrel.cfg").c_str());
        for (const char* name : c.names)
            write_file(board.file(name), "x");
        run_program_in(board.folder.path, {kestrel_command_binary(), "/C", c.command});
        EXPECT_EQ(folder_listing(board.folder.path), c.left);
    }
}

}  // namespace
