// The log held across the commands, with each host's answers: Windows, where a deleted name
// waits for the last close, lets it go before the new log is made; POSIX keeps it to the
// end; MS-DOS holds nothing, and its commands carry the log's name as written.
#include <gtest/gtest.h>

#include <string>

#include "fake_board.h"

namespace {

// The archive record of a run on the log path with "PACK -A" on 12-21-1994 at 23:15:02.
std::string record(const std::string& log_path, bool deleted = true)
{
    return log_path + " archived to 122194 with PACK -A 12-21-1994 23:15:02\r\n" + log_path +
           (deleted ? " was DELETED.\r\n" : " was NOT deleted.\r\n") +
           "Kestrel V1.0, the activity log archiver by Ada Quill\r\n"
           "* The Rookery BBS, Fernhollow, (555) 010-4477 *\r\n"
           "\r\n";
}

// Whether the interpreter's arguments are the deletion command.
bool is_deletion(const std::vector<Text>& arguments)
{
    return arguments.size() > 2 && arguments[2].compare(0, 4, "del ") == 0;
}

using HeldLogInMemory = FakeBoardTest;

// On Windows the held log is let go, what the board wrote read first, before the second record.
TEST_F(HeldLogInMemory, WindowsLetsTheDeletedLogGoBeforeTheNewOne)
{
    // Until then the deleted log's name refuses to be opened.
    set_up_board(BoardHost::windows);
    Text log = board_path("ACTIVITY.LOG");
    bool name_kept = false;
    fake_host().program = [&](const std::vector<Text>& arguments) {
        int status = fake_interpreter(arguments);
        if (is_deletion(arguments))
            name_kept = fake_host().exists(log);
        else
            fake_host().append(log, "LINE 2\r\n");  // the board, after the archive was made
        return status;
    };
    EXPECT_EQ(run_kestrel_in_memory("ACTIVITY.LOG"), 0) << fake_host().standard_output;
    EXPECT_TRUE(name_kept);  // the fake's deletion waited for Kestrel's close
    EXPECT_EQ(fake_host().contents(board_path("122194")), "LINE 1\r\n" + record("ACTIVITY.LOG"));
    EXPECT_EQ(fake_host().contents(log), record("ACTIVITY.LOG") + "LINE 2\r\n");
    EXPECT_TRUE(fake_host().descriptors.empty());
}

// A log moved away and begun anew by the board: what it wrote to the old still follows the record.
TEST_F(HeldLogInMemory, ALogMovedAwayAndBegunAnewGetsWhatWasWrittenToTheOld)
{
    for (BoardHost host : {BoardHost::posix, BoardHost::windows}) {
        set_up_board(host);
        Text log = board_path("ACTIVITY.LOG");
        fake_host().program = [&](const std::vector<Text>& arguments) {
            if (is_deletion(arguments)) {
                int status = fake_interpreter(arguments);
                fake_host().append(log, "LINE 3\r\n");
                return status;
            }
            fake_host().append(log, "LINE 2\r\n");
            fake_interpreter(arguments);
            fake_host().rename(log, board_path("ACTIVITY.OLD"));
            return 0;
        };
        EXPECT_EQ(run_kestrel_in_memory("ACTIVITY.LOG"), 0) << fake_host().standard_output;
        EXPECT_EQ(fake_host().contents(log), "LINE 3\r\n" + record("ACTIVITY.LOG") + "LINE 2\r\n")
            << (host == BoardHost::posix ? "POSIX" : "Windows");
    }
}

// A log that is a device is never held, so there is nothing to let go on Windows.
TEST_F(HeldLogInMemory, WindowsHoldsNoDevice)
{
    set_up_board(BoardHost::windows);
    fake_host().add_device(board_path("NUL"));
    EXPECT_EQ(run_kestrel_in_memory("NUL"), 0) << fake_host().standard_output;
    EXPECT_EQ(fake_host().contents(board_path("NUL")), record("NUL") + record("NUL"));
}

// On POSIX a line the board writes to the old log until the new one has its record is carried.
TEST_F(HeldLogInMemory, PosixKeepsTheOldLogUntilTheNewOneHasItsRecord)
{
    set_up_board(BoardHost::posix);
    Text log = board_path("ACTIVITY.LOG");
    int board = -1;
    ASSERT_EQ(host_open_file(log, OpenMode::appending, board), HostCondition::none);
    auto board_writes = [&](const char* line) {
        std::size_t written = 0;
        host_write(board, line, std::char_traits<char>::length(line), written);
    };
    bool deleted = false;
    fake_host().program = [&](const std::vector<Text>& arguments) {
        int status = fake_interpreter(arguments);
        deleted = is_deletion(arguments);
        if (!deleted)
            board_writes("LINE 2\r\n");
        return status;
    };
    fake_host().before = [&](const std::string& operation, const Text& path) {
        // As Kestrel gives the new log its name, the board writes to the old one.
        if (deleted && operation == "host_link_open_file" && path == log) {
            board_writes("LINE 3\r\n");
            deleted = false;
        }
        return HostCondition::none;
    };
    EXPECT_EQ(run_kestrel_in_memory("ACTIVITY.LOG"), 0) << fake_host().standard_output;
    EXPECT_EQ(fake_host().contents(log), record("ACTIVITY.LOG") + "LINE 2\r\nLINE 3\r\n");
}

// MS-DOS holds no file across the commands, and the commands carry the log's name as written.
TEST_F(HeldLogInMemory, DosHoldsNothingAndNamesTheLogAsWritten)
{
    set_up_board(BoardHost::dos);
    std::vector<std::size_t> open_files;
    fake_host().program = [&](const std::vector<Text>& arguments) {
        open_files.push_back(fake_host().descriptors.size());
        return fake_interpreter(arguments);
    };
    EXPECT_EQ(run_kestrel_in_memory("\\BBS\\ACTIVITY.LOG"), 0) << fake_host().standard_output;
    EXPECT_EQ(open_files, (std::vector<std::size_t>{0, 0}));
    EXPECT_EQ(fake_host().commands,
              (std::vector<Text>{"PACK -A 122194 \\BBS\\ACTIVITY.LOG", "del \\BBS\\ACTIVITY.LOG"}));
    EXPECT_EQ(fake_host().contents(board_path("ACTIVITY.LOG")), record("\\BBS\\ACTIVITY.LOG"));
}

// A single byte written after the first record is carried over, on POSIX and on Windows alike.
TEST_F(HeldLogInMemory, ASingleByteWrittenMeanwhileIsCarriedOver)
{
    for (BoardHost host : {BoardHost::posix, BoardHost::windows}) {
        set_up_board(host);
        Text log = board_path("ACTIVITY.LOG");
        fake_host().program = [&](const std::vector<Text>& arguments) {
            int status = fake_interpreter(arguments);
            if (!is_deletion(arguments))
                fake_host().append(log, "Z");  // the board, after the archive was made
            return status;
        };
        EXPECT_EQ(run_kestrel_in_memory("ACTIVITY.LOG"), 0) << fake_host().standard_output;
        EXPECT_EQ(fake_host().contents(log), record("ACTIVITY.LOG") + "Z")
            << (host == BoardHost::posix ? "POSIX" : "Windows");
    }
}

}  // namespace
