// A run as root over the host in memory, whose folders the host itself does not check as
// it holds them: the runtime's own walk from each folder of the log's name up to the root,
// "/" itself included, refuses one that another user may change (75) before anything.
#include <gtest/gtest.h>

#include <string>

#include "fake_board.h"

namespace {

struct RootWalkCase {
    const char* what;
    const char* log_name;
    const char* changeable;  // the one folder that another user may change
    const char* errors;      // on standard error; "" for a run that ends well
};

using RootInMemory = FakeBoardTest;

TEST_F(RootInMemory, EveryFolderUpToTheRootIsChecked)
{
    const RootWalkCase cases[] = {
        {"a log directly in /, / changeable", "/ACTIVITY.LOG", "/",
         "kestrel: run-time error 75, Path/File access error: / can be changed by a user other than root: run Kestrel "
         "as the board's user\n"},
        {"a log in /BBS, / changeable", "/BBS/ACTIVITY.LOG", "/",
         "kestrel: run-time error 75, Path/File access error: / can be changed by a user other than root: run Kestrel "
         "as the board's user\n"},
        {"a log in /BBS, /BBS changeable", "/BBS/ACTIVITY.LOG", "/BBS",
         "kestrel: run-time error 75, Path/File access error: /BBS can be changed by a user other than root: run "
         "Kestrel as the board's user\n"},
        {"a log in /BBS/LOGS, /BBS changeable", "/BBS/LOGS/ACTIVITY.LOG", "/BBS",
         "kestrel: run-time error 75, Path/File access error: /BBS can be changed by a user other than root: run "
         "Kestrel as the board's user\n"},
        {"a log in /BBS, another folder changeable", "/BBS/ACTIVITY.LOG", "/OTHER", ""},
    };
    for (const RootWalkCase& c : cases) {
        SCOPED_TRACE(c.what);
        set_up_board(BoardHost::posix);
        fake_host().privileged = true;
        fake_host().add_folder("/BBS/LOGS");
        fake_host().add_file("/ACTIVITY.LOG", "LINE 1\r\n");
        fake_host().add_file("/BBS/LOGS/ACTIVITY.LOG", "LINE 1\r\n");
        fake_host().changeable_by_others = {c.changeable};
        int status = run_kestrel_in_memory(c.log_name);
        EXPECT_EQ(status, *c.errors ? 75 : 0) << fake_host().standard_output;
        EXPECT_EQ(fake_host().standard_error, c.errors);
        if (*c.errors) {
            EXPECT_EQ(fake_host().contents(c.log_name), "LINE 1\r\n");
            EXPECT_TRUE(fake_host().commands.empty());
        }
    }
}

}  // namespace
