// A run as root over the host in memory, whose folders the host itself does not check as
// it holds them: the runtime's own walk from each folder of the log's name up to the root,
// "/" itself included, refuses one that another user may change (75) before anything.
#include <gtest/gtest.h>

#include <string>

#include "fake_board.h"

namespace {

struct RootWalkCase {
    const char* what;
    const char* current;  // the current folder, which holds KESTREL.CFG
    const char* log_name;
    const char* changeable;  // the one folder that another user may change
    std::string errors;      // on standard error; "" for a run that ends well
};

using RootInMemory = FakeBoardTest;

TEST_F(RootInMemory, EveryFolderUpToTheRootIsChecked)
{
    const std::string slash = "kestrel: run-time error 75, Path/File access error: / can be changed by a user "
                              "other than root: run Kestrel as the board's user\n";
    const std::string bbs = "kestrel: run-time error 75, Path/File access error: /BBS can be changed by a user "
                            "other than root: run Kestrel as the board's user\n";
    const RootWalkCase cases[] = {
        {"a log directly in /, / changeable", "/BBS", "/ACTIVITY.LOG", "/", slash},
        {"a log in /BBS, / changeable", "/BBS", "/BBS/ACTIVITY.LOG", "/", slash},
        {"a log in /BBS, /BBS changeable", "/BBS", "/BBS/ACTIVITY.LOG", "/BBS", bbs},
        {"a log in /BBS/LOGS, /BBS changeable", "/BBS", "/BBS/LOGS/ACTIVITY.LOG", "/BBS", bbs},
        // Written relative, the walk from the log's folder is what reaches the root.
        {"a log in /BBS/LOGS written relative, / changeable", "/BBS", "LOGS/ACTIVITY.LOG", "/", slash},
        {"a log in /L written relative from /, / changeable", "/", "L/ACTIVITY.LOG", "/", slash},
        {"a log in /BBS, another folder changeable", "/BBS", "/BBS/ACTIVITY.LOG", "/OTHER", ""},
    };
    for (const RootWalkCase& c : cases) {
        SCOPED_TRACE(c.what);
        set_up_board(BoardHost::posix);
        fake_host().privileged = true;
        fake_host().add_folder("/BBS/LOGS");
        fake_host().add_file("/ACTIVITY.LOG", "LINE 1\r\n");
        fake_host().add_file("/BBS/LOGS/ACTIVITY.LOG", "LINE 1\r\n");
        fake_host().add_folder("/L");
        fake_host().add_file("/L/ACTIVITY.LOG", "LINE 1\r\n");
        fake_host().add_file("/KESTREL.CFG", "PACK -A\r\n");
        fake_host().current_directory = c.current;
        fake_host().changeable_by_others = {c.changeable};
        int status = run_kestrel_in_memory(c.log_name);
        EXPECT_EQ(status, c.errors.empty() ? 0 : 75) << fake_host().standard_output;
        EXPECT_EQ(fake_host().standard_error, c.errors);
        if (!c.errors.empty()) {
            EXPECT_EQ(fake_host().contents(fake_host().absolute(c.log_name)), "LINE 1\r\n");
            EXPECT_TRUE(fake_host().commands.empty());
        }
    }
}

}  // namespace
