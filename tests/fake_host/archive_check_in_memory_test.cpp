// The archive check where the interpreter cannot tell the archive program's status (MS-DOS):
// the log goes only once an archive of today's name was written, a file that is new or whose
// size or time changed during the archive program.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "fake_board.h"

namespace {

struct ArchiveCheckCase {
    const char* what;
    const char* archive_before;  // today's archive before the run; nullptr: none
    // What the archive program does to the archive in the board's folder.
    std::function<void(FakeHost&, const Text& archive)> archive_program;
    bool deleted;
};

using ArchiveCheckInMemory = FakeBoardTest;

TEST_F(ArchiveCheckInMemory, TheLogGoesOnlyOnceTodaysArchiveWasWritten)
{
    const ArchiveCheckCase cases[] = {
        {"a new archive", nullptr, [](FakeHost& host, const Text& archive) { host.add_file(archive, "ARC"); }, true},
        {"no archive at all", nullptr, [](FakeHost&, const Text&) {}, false},
        {"the archive left as it was", "OLD", [](FakeHost&, const Text&) {}, false},
        // Within the two seconds of a directory entry's time, appending changes the size only.
        {"the archive grown, its time unchanged", "OLD",
         [](FakeHost& host, const Text& archive) { host.node(archive)->bytes += "NEW"; }, true},
        {"the archive rewritten at its size, its time changed", "OLD",
         [](FakeHost& host, const Text& archive) {
             host.node(archive)->bytes = "NEW";
             host.node(archive)->modified += 1;
         },
         true},
        {"the archive rewritten at its size and time", "OLD",
         [](FakeHost& host, const Text& archive) { host.node(archive)->bytes = "NEW"; }, false},
    };
    for (const ArchiveCheckCase& c : cases) {
        SCOPED_TRACE(c.what);
        set_up_board(BoardHost::dos);
        FakeHost& host = fake_host();
        host.readings = {ClockReading{1994, 12, 21, 10, 0, 0, 0}};
        Text archive = board_path("122194");
        if (c.archive_before) {
            host.add_file(archive, c.archive_before);
            host.node(archive)->modified = 1000;
        }
        std::function<void(FakeHost&, const Text&)> archive_program = c.archive_program;
        host.program = [archive, archive_program](const std::vector<Text>& arguments) {
            FakeHost& host = fake_host();
            if (arguments.size() > 2 && arguments[2].rfind("PACK", 0) == 0) {
                archive_program(host, archive);
                return 0;
            }
            return fake_interpreter(arguments);
        };
        int status = run_kestrel_in_memory("ACTIVITY.LOG");
        const std::string log = host.contents(board_path("ACTIVITY.LOG"));
        if (c.deleted) {
            EXPECT_EQ(status, 0);
            EXPECT_EQ(log.find("LINE 1"), std::string::npos) << log;
            EXPECT_NE(log.find("ACTIVITY.LOG was DELETED.\r\n"), std::string::npos) << log;
        } else {
            EXPECT_EQ(status, 1);
            EXPECT_EQ(log.rfind("LINE 1\r\n", 0), 0u) << log;
            EXPECT_NE(log.find("ACTIVITY.LOG was NOT deleted.\r\n"), std::string::npos) << log;
            EXPECT_NE(host.standard_output.find("No archive 122194 or 122194.* was written, activity log not deleted.\r\n"),
                      std::string::npos)
                << host.standard_output;
        }
    }
}

}  // namespace
