// The deletion of the log and its renewal with tar, zip and arj, under what a real night can
// bring: a power cut at the deletion or after it, a board that replaces or re-creates its log
// meanwhile, a few free descriptors, a flood of lines written during the run, a run killed
// after the deletion, and a board that opens the log and writes a moment later. Every line
// the board wrote must be in an archive or in a log afterwards.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archivers.h"
#include "test_support.h"

namespace {

// The archive program, then a board's line LATE to the old log, which only carrying over saves.
std::string late_program(const Archiver& archiver)
{
    return std::string("sh LATE.SH ") + archiver.program;
}

// The script LATE.SH that late_program runs in the board's folder.
void write_late_script(const Board& board)
{
    write_file(board.file("LATE.SH"), "\"$@\" || exit\nfor log; do :; done\nprintf 'LATE 000000\\r\\n' >> \"$log\"\n");
}

// A COMSPEC that runs kestrel-command, then the shell lines given once a "del" has run.
void after_deletion(Board& board, const std::string& lines)
{
    board.comspec = board.file("COMSPEC.SH");
    write_executable(board.comspec, "#!/bin/sh\n\"$KESTREL_COMMAND\" \"$@\"; status=$?\n"
                                    "case \"$2\" in \"del \"*)\n" +
                                        lines + "\n;; esac\nexit $status\n");
}

// An old log of count numbered CALLER lines, each kept in lines too.
std::string old_log_of(std::vector<std::string>& lines, int count)
{
    std::string text;
    for (long i = 0; i < count; ++i)
        text += lines.emplace_back(numbered_line("CALLER", i));
    return text;
}

// Shuts the ext4 file system at MNT down without flushing its journal, as a power cut does.
constexpr char power_cut[] = "python3 -c 'import fcntl, os, struct, sys; "
                             "fcntl.ioctl(os.open(sys.argv[1], os.O_RDONLY), 0x8004587D, struct.pack(\"I\", 2))' MNT";

// A run on an ext4 image with the board's files, a power cut, the image mounted again as AFTER.
RunResult run_on_image(const Board& board, const std::string& files)
{
    return board.shell("truncate -s 16M IMAGE && mkfs.ext4 -q -F IMAGE && mkdir MNT && mount -o loop IMAGE MNT || exit 200\n"
                       "cp " + files + " MNT/ && mv MNT/OLD.LOG MNT/ACTIVITY.LOG && sync\n"
                       "(cd MNT && exec \"$KESTREL\" ACTIVITY.LOG > /dev/null); status=$?\n" +
                           power_cut + " 2>/dev/null\n"
                           "umount MNT && mount -o loop IMAGE MNT && mkdir AFTER && cp -a MNT/. AFTER/ && umount MNT\n"
                           "exit $status\n",
                       true);
}

// An archive written in another folder is on the disk too: the file systems are flushed whole.
TEST(PowerCutAfterTheRun, ArchiveWrittenInAnotherFolder)
{
    REQUIRE_ARCHIVERS();
    SKIP_WITHOUT_LOOP_MOUNTS("power cut");
    for (const Archiver& archiver : archivers) {
        SCOPED_TRACE(archiver.name);
        // kestrel-command keeps the quoted archiver's words together: $1.
        Board board(std::string("sh ELSEWHERE.SH \"") + archiver.program + "\"");
        write_file(board.file("ELSEWHERE.SH"), "mkdir -p ARCHIVES && exec $1 \"ARCHIVES/$2\" \"$3\"\n");
        std::vector<std::string> lines;
        write_file(board.file("OLD.LOG"), old_log_of(lines, 300));
        RunResult run = run_on_image(board, "kestrel.cfg ELSEWHERE.SH OLD.LOG");
        ASSERT_NE(run.status, setup_refused);
        EXPECT_EQ(run.status, 0) << run.output << run.errors;
        std::string texts = archived_texts(board, archiver, "AFTER/ARCHIVES") + read_file(board.file("AFTER/ACTIVITY.LOG"));
        EXPECT_EQ(lines_lost(lines, texts), "");
    }
}

// A power cut right after the deletion, pushed to the disk first, finds the archive there.
TEST(PowerCutAtTheDeletion, TheArchiveIsOnTheDiskBeforeTheLogGoes)
{
    // The old log's recovery name is not counted: what it holds before the record is the
    // archive's to keep.
    REQUIRE_ARCHIVERS();
    SKIP_WITHOUT_LOOP_MOUNTS("power cut");
    for (const Archiver& archiver : archivers) {
        SCOPED_TRACE(archiver.name);
        Board board(archiver.program);
        after_deletion(board, "python3 -c 'import os; os.fsync(os.open(\".\", os.O_RDONLY))'\n"
                              "cd \"$WORK\" && " + std::string(power_cut));
        std::vector<std::string> lines;
        write_file(board.file("OLD.LOG"), old_log_of(lines, 300));
        RunResult run = run_on_image(board, "kestrel.cfg OLD.LOG");
        ASSERT_NE(run.status, setup_refused);
        ASSERT_FALSE(file_exists(board.file("AFTER/ACTIVITY.LOG"))) << "the deletion did not reach the disk";
        std::string texts = archived_texts(board, archiver, "AFTER");
        EXPECT_EQ(lines_lost(lines, texts), "");
    }
}

// A log replaced by a rename during the archive program stays, gets the record and the old
// file's line, and the old file is kept beside it; the run ends with 1 and says why.
TEST(BoardDuringTheRun, ReplacesItsLogByRename)
{
    REQUIRE_ARCHIVERS();
    const char* const replace = "printf 'NEW 000000\\r\\n' > NEW.LOG && mv NEW.LOG ACTIVITY.LOG\n";
    struct Case {
        const char* what;
        bool before;  // the rename comes before the archiver reads the log
    } cases[] = {{"after the archiver has read the log", false}, {"before the archiver reads the log", true}};
    for (const Case& c : cases)
        for (const Archiver& archiver : archivers) {
            SCOPED_TRACE(std::string(c.what) + ", " + archiver.name);
            Board board(late_program(archiver));
            write_file(board.file("LATE.SH"), std::string("for log; do :; done\n") +
                                                  "printf 'LATE 000000\\r\\n' >> \"$log\"\n" + (c.before ? replace : "") +
                                                  "\"$@\" || exit\n" + (c.before ? "" : replace));
            write_file(board.file("ACTIVITY.LOG"), "OLD 000000\r\n");
            RunResult run = board.kestrel({"ACTIVITY.LOG"});
            EXPECT_EQ(run.status, 1);
            EXPECT_NE(run.output.find("Activity log replaced during the run, activity log not deleted.\r\n"),
                      std::string::npos)
                << run.output;
            EXPECT_EQ(run.output.find("Deleting"), std::string::npos);
            EXPECT_TRUE(matches(run.errors, "kestrel: ACTIVITY.LOG was replaced by another file during the run and was "
                                            "not deleted; the record and the lines written to the old log were "
                                            "appended to the new one, and the old log is kept as "
                                            "{any}/ACTIVITY.LOG.KESTREL-OLD-{any}\n"))
                << run.errors;
            std::string program = late_program(archiver);
            EXPECT_TRUE(matches(read_file(board.file("ACTIVITY.LOG")),
                                "NEW 000000\r\n" + record_pattern("ACTIVITY.LOG", program, false, today_archive_name()) +
                                    "LATE 000000\r\n"));
            std::string kept = board.shell("cat ACTIVITY.LOG.KESTREL-OLD-*").output;
            EXPECT_TRUE(matches(kept, "OLD 000000\r\n" + full_run_record("ACTIVITY.LOG", program) + "LATE 000000\r\n"))
                << kept;
            EXPECT_NE(archived_texts(board, archiver).find(c.before ? "NEW 000000" : "OLD 000000"), std::string::npos);
        }
}

struct RecreatedCase {
    const char* what;
    const char* recreate;  // run in the board's folder once "del" has run
    int status;
    const char* new_log;     // the file that takes the record and the late line
    const char* board_text;  // what the board's own file begins with there
    const char* errors;
    const char* shown;  // the report from the "Deleting" line on
};

// A log the board makes at the deletion gets the record and the late line, or a file beside it.
TEST(BoardDuringTheRun, RecreatesItsLogRightAfterTheDeletion)
{
    REQUIRE_ARCHIVERS();
    const RecreatedCase cases[] = {
        {"a log the run can append to", "printf 'BOARD\\r\\n' > ACTIVITY.LOG", 0, "ACTIVITY.LOG", "BOARD\r\n", "",
         "Deleting                 > ACTIVITY.LOG\r\n"},
        {"a folder in its place", "mkdir ACTIVITY.LOG", 75, "ACTIVITY.LOG.KESTREL-NEW", "",
         "kestrel: run-time error 75, Path/File access error: {any}/ACTIVITY.LOG refused the new log; it is in "
         "{any}/ACTIVITY.LOG.KESTREL-NEW\n",
         "Deleting                 > ACTIVITY.LOG\r\nActivity log refused the record, new activity log is {any}"
         "/ACTIVITY.LOG.KESTREL-NEW\r\n\r\nPath/File access error{any}"},
    };
    for (const RecreatedCase& c : cases)
        for (const Archiver& archiver : archivers) {
            SCOPED_TRACE(std::string(c.what) + ", " + archiver.name);
            Board board(late_program(archiver));
        write_late_script(board);
            after_deletion(board, std::string("cd \"$WORK\" && ") + c.recreate);
            write_file(board.file("ACTIVITY.LOG"), "OLD 000000\r\n");
            RunResult run = board.kestrel({"ACTIVITY.LOG"});
            EXPECT_EQ(run.status, c.status) << run.output;
            EXPECT_TRUE(matches(run.errors, c.errors)) << run.errors;
            std::size_t deleting = run.output.find("Deleting");
            ASSERT_NE(deleting, std::string::npos) << run.output;
            EXPECT_TRUE(matches(run.output.substr(deleting), c.shown)) << run.output;
            std::string program = late_program(archiver);
            EXPECT_TRUE(matches(read_file(board.file(c.new_log)),
                                c.board_text + record_pattern("ACTIVITY.LOG", program, true, today_archive_name()) +
                                    "LATE 000000\r\n"))
                << read_file(board.file(c.new_log));
        }
}

// With few descriptors free a run finishes or stops before the deletion, never between.
TEST(BoardDuringTheRun, FewFreeDescriptorsLoseNothing)
{
    // sh -c and a pipe: sh needs descriptors from 10 on for a redirection of its own.
    REQUIRE_ARCHIVERS();
    for (const Archiver& archiver : archivers)
        for (int limit = 4; limit <= 10; ++limit) {
            SCOPED_TRACE(std::string(archiver.name) + ", ulimit -n " + std::to_string(limit));
            Board board(std::string("sh -c \"") + archiver.program +
                        " $0 $1 && printf 'LATE 000000\\r\\n' | tee -a $1\"");
            write_file(board.file("ACTIVITY.LOG"), "OLD 000000\r\n");
            RunResult run = board.shell("ulimit -n " + std::to_string(limit) + " && exec \"$KESTREL\" ACTIVITY.LOG");
            std::string log = read_file(board.file("ACTIVITY.LOG"));
            EXPECT_NE((archived_texts(board, archiver) + log).find("OLD 000000\r\n"), std::string::npos) << run.output;
            // The late line, once written, is in the log, old or new.
            if (run.output.find("LATE 000000\r\n") != std::string::npos) {
                EXPECT_NE(log.find("LATE 000000\r\n"), std::string::npos) << run.output;
            }
            if (run.status != 0) {
                EXPECT_EQ(run.output.find("Deleting"), std::string::npos) << run.output;
            }
        }
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool address_sanitizer = true;
#elif defined(__has_feature)
constexpr bool address_sanitizer = __has_feature(address_sanitizer);
#else
constexpr bool address_sanitizer = false;
#endif
// Whether the tests were built with the address sanitizer.
bool built_with_address_sanitizer()
{
    return address_sanitizer;
}

// 500,000 lines (42 MB) written during the run are carried under a 64 MiB data limit.
TEST(BoardDuringTheRun, AFloodOfLinesUnderADataLimit)
{
    REQUIRE_ARCHIVERS();
    if (built_with_address_sanitizer())
        GTEST_SKIP() << "a data limit leaves no room for the address sanitizer's own memory";
    Board board("sh FLOOD.SH tar -cf");
    write_file(board.file("FLOOD.SH"), "\"$@\" || exit\nfor log; do :; done\n"
                                       "awk 'BEGIN { for (i = 0; i < 500000; i++) printf \"CALLER %06d logged off after "
                                       "a session of some length on The Rookery, Fernhollow\\r\\n\", i }' >> \"$log\"\n");
    write_file(board.file("ACTIVITY.LOG"), "OLD 000000\r\n");
    RunResult run = board.shell("ulimit -d 65536 && exec \"$KESTREL\" ACTIVITY.LOG");
    ASSERT_EQ(run.status, 0) << run.output;
    std::string log = read_file(board.file("ACTIVITY.LOG"));
    std::string record = record_pattern("ACTIVITY.LOG", "sh FLOOD.SH tar -cf", true, today_archive_name());
    std::size_t record_end = log.find("\r\n\r\n");
    ASSERT_NE(record_end, std::string::npos);
    EXPECT_TRUE(matches(log.substr(0, record_end + 4), record));
    std::string carried = log.substr(record_end + 4);
    EXPECT_EQ(carried.size(), 500000u * 84);
    EXPECT_EQ(carried.compare(0, 84, "CALLER 000000 logged off after a session of some length on The Rookery, "
                                     "Fernhollow\r\n"),
              0);
    EXPECT_EQ(carried.compare(carried.size() - 84, 84, "CALLER 499999 logged off after a session of some length "
                                                       "on The Rookery, Fernhollow\r\n"),
              0);
}

// Over rounds of a run killed after the deletion and a normal one, every line is kept.
TEST(KilledAfterTheDeletion, TheNextRunRecoversTheLines)
{
    REQUIRE_ARCHIVERS();
    for (const Archiver& archiver : archivers) {
        SCOPED_TRACE(archiver.name);
        Board board(std::string("sh LATE.SH ") + archiver.program);
        write_file(board.file("LATE.SH"), "\"$@\" || exit\nfor log; do :; done\n"
                                          "n=$(cat N); printf 'LATE %06d\\r\\n' \"$n\" >> \"$log\"; echo $((n + 1)) > N\n");
        write_file(board.file("N"), "0\n");
        after_deletion(board, "[ -e KILL ] && rm KILL && kill -9 $PPID");
        ASSERT_EQ(mkdir(board.file("ARCHIVES").c_str(), 0755), 0);
        const int rounds = 10;
        for (int i = 0; i < 2 * rounds; ++i) {
            if (i % 2 == 0)
                write_file(board.file("KILL"), "");
            RunResult run = board.kestrel({"ACTIVITY.LOG"});
            EXPECT_EQ(run.status, i % 2 == 0 ? 137 : 0) << run.output;
            std::string aside = "ARCHIVES/" + std::to_string(i);
            ASSERT_EQ(board.shell("mkdir " + aside + " && for a in $TODAY*; do mv \"$a\" " + aside + "/; done").status, 0);
            if (i % 2 == 1) {
                EXPECT_EQ(board.shell("ls | grep KESTREL-").output, "");
            }
        }
        std::vector<std::string> lines;
        for (long i = 0; i < 2 * rounds; ++i)
            lines.push_back(numbered_line("LATE", i));
        std::string texts = archived_texts(board, archiver, "ARCHIVES/*") + read_file(board.file("ACTIVITY.LOG"));
        EXPECT_EQ(lines_lost(lines, texts), "");
    }
}

// A line opened before the deletion and written a moment after it still reaches the new log.
TEST(BoardWritingDuringRuns, AWriterThatWritesAMomentAfterOpening)
{
    // As root a read lease tells when no one writes to the old file; as a board user on a
    // log that root owns it will not, and the file is read until it is still.
    REQUIRE_ARCHIVERS();
    struct Case {
        const char* what;
        const char* runner;  // before kestrel
        const char* between;  // between runs, as root
        const char* owner;    // of the board's folder
    } cases[] = {
        {"root", "", "", "0:0"},
        {"a board user on root's log", "setpriv --reuid=65534 --regid=65534 --clear-groups ", "chown 0:0 ACTIVITY.LOG; ",
         "65534:65534"},
    };
    for (const Case& c : cases)
        for (const Archiver& archiver : archivers) {
            SCOPED_TRACE(std::string(c.what) + ", " + archiver.name);
            if (*c.runner && (geteuid() != 0 || find_on_path("setpriv").empty()))
                GTEST_SKIP() << "needs root and setpriv (util-linux) to run the board user";
            Board board(archiver.program);
            // The board's own folder, and copies of the programs that its user may run.
            RunResult setup = board.shell("mkdir BOARD BOARD/ARCHIVES BIN && cp kestrel.cfg BOARD/ && chown " +
                                          std::string(c.owner) + " BOARD && cp \"$KESTREL\" \"$KESTREL_COMMAND\" BIN/ && "
                                          "chmod 0755 BIN && : > BOARD/ACTIVITY.LOG && chmod 0666 BOARD/ACTIVITY.LOG");
            ASSERT_EQ(setup.status, 0);
            board.comspec = board.file("BIN/kestrel-command");
            write_file(board.file("BOARD/WRITER.PY"), "import os, sys, time\n"
                                                      "i = 0\n"
                                                      "while not os.path.exists('STOP'):\n"
                                                      "    fd = os.open('ACTIVITY.LOG', os.O_WRONLY | os.O_APPEND | os.O_CREAT, 0o666)\n"
                                                      "    time.sleep(0.005)\n"
                                                      "    os.write(fd, b'WRITER %06d\\r\\n' % i)\n"
                                                      "    os.close(fd)\n"
                                                      "    i += 1\n"
                                                      "open('COUNT', 'w').write(str(i))\n");
            const int runs = 20;
            RunResult run = board.shell(std::string("cd BOARD && umask 0 && python3 WRITER.PY & writer=$!\n"
                                                    "cd BOARD; trap 'touch STOP' EXIT; full=0; i=0\n"
                                                    "while [ $full -lt ") + std::to_string(runs) + " ] && [ $i -lt " +
                                        std::to_string(4 * runs) + " ]; do\n  " + c.between + c.runner +
                                        "\"$WORK/BIN/kestrel\" ACTIVITY.LOG > OUT; status=$?\n"
                                        "  [ $status = 0 ] && full=$((full + 1))\n"
                                        "  [ $status = 0 ] || [ $status = 1 ] || { cat OUT; exit 3; }\n"
                                        "  mkdir ARCHIVES/$i && for a in $TODAY*; do mv \"$a\" ARCHIVES/$i/; done\n"
                                        "  i=$((i + 1))\n"
                                        "done\n"
                                        "touch STOP; wait $writer; echo $full\n");
            ASSERT_EQ(run.status, 0) << run.output;
            EXPECT_EQ(run.output, std::to_string(runs) + "\n");
            long written = std::stol(read_file(board.file("BOARD/COUNT")));
            std::vector<std::string> lines;
            for (long i = 0; i < written; ++i)
                lines.push_back(numbered_line("WRITER", i));
            std::string texts =
                archived_texts(board, archiver, "BOARD/ARCHIVES/*") + read_file(board.file("BOARD/ACTIVITY.LOG"));
            EXPECT_EQ(lines_lost(lines, texts), "");
        }
}

}  // namespace
