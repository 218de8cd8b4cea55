// The configuration file and the archive record, over real files.
#include <gtest/gtest.h>

#include <filesystem>

#include "clock.h"
#include "configuration.h"
#include "console.h"
#include "errors.h"
#include "program.h"
#include "files.h"
#include "record.h"
#include "run.h"
#include "test_support.h"

namespace {

// Each test runs in a fresh folder with a fresh RunState.
struct RecordTest : ::testing::Test {
    // Declared as a member, so it is destroyed only after TearDown has run and the process has
    // left the folder.
    ScratchFolder folder;
    std::filesystem::path previous_directory;

    // The old directory is saved before the change, since afterwards it could not be asked for.
    // The global run is replaced as a whole, so no field set by an earlier test reaches the next
    // one.
    void SetUp() override
    {
        previous_directory = std::filesystem::current_path();
        std::filesystem::current_path(folder.path);
        run = RunState{};
        attach_console(nullptr, 80, 25, true, true);
        start_file_channels();
    }
    void TearDown() override
    {
        // Channels are closed while the test's folder is still the current directory; only then
        // does the process go back.
        close_channels({});
        std::filesystem::current_path(previous_directory);
    }
};

// One file content and its outcome: either the text that archive_program must hold or the code the
// program must exit with.
struct ConfigurationCase {
    const char* what;
    const char* file_name;  // nullptr: no configuration file
    std::string bytes;
    std::string archive_program;  // when error is 0
    int error;
};

TEST_F(RecordTest, ConfigurationTable)
{
    // The Ctrl-Z literals are split in two because a hex escape takes in every hex digit after it:
    // "\x1Aarj" would read the "a" as part of the number.
    const ConfigurationCase cases[] = {
        {"the first line of several", "kestrel.cfg", "arj a\r\ntar -cf\r\nzip -q\r\n", "arj a", 0},
        {"found whatever the case of its name", "KESTREL.CFG", "zip -q\r\n", "zip -q", 0},
        {"two trailing blanks kept", "kestrel.cfg", "PACK -A  \r\n", "PACK -A  ", 0},
        {"an empty first line", "kestrel.cfg", "\r\narj a\r\n", "", 0},
        {"blanks only", "kestrel.cfg", "   \r\nzip -q\r\n", "   ", 0},
        {"no line end", "kestrel.cfg", " tar -cf", " tar -cf", 0},
        {"no line end before a Ctrl-Z", "kestrel.cfg", "tar -cf\x1A" "rest\r\n", "tar -cf", 0},
        {"line feeds only", "kestrel.cfg", "tar -cf\nzip -q\n", "tar -cf", 0},
        {"zero bytes", "kestrel.cfg", "", "", 62},
        {"a Ctrl-Z first", "kestrel.cfg", "\x1A" "arj a\r\n", "", 62},
        {"no configuration file", nullptr, "", "", 53},
    };
    for (const ConfigurationCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Both spellings go, because where case counts in file names they are two files: the
        // KESTREL.CFG of the second case would otherwise still lie beside the kestrel.cfg of the
        // third.
        std::filesystem::remove("kestrel.cfg");
        std::filesystem::remove("KESTREL.CFG");
        if (c.file_name)
            write_file(c.file_name, c.bytes);
        if (c.error != 0) {
            // The failing read ends its process, so it runs in a child of the test. The parent's
            // run is untouched and there is no value to compare, hence the continue.
            EXPECT_EXIT(run_as_program(folder.path, read_archive_program), ::testing::ExitedWithCode(c.error), "");
            continue;
        }
        // A value that no case expects: a read that succeeded without storing its line would fail
        // even where the expected text is empty.
        run.archive_program = "old value";
        read_archive_program();
        EXPECT_EQ(run.archive_program, c.archive_program);
        // Channel 1 is free again.
        open_channel("KESTREL.CFG", 1, ChannelMode::reading);
        close_channels({1});
    }
}

// A directory under the right name must end with 75, not with the 53 of a missing file.
TEST_F(RecordTest, ConfigurationThatIsADirectory)
{
    std::filesystem::create_directory("KESTREL.CFG");
    EXPECT_EXIT(run_as_program(folder.path, read_archive_program), ::testing::ExitedWithCode(75), "");
}

// The run's values of the worked example, with the keep flag given.
void set_worked_example(float keep_flag)
{
    run.log_path = "ACTIVITY.LOG";
    run.archive_name = "122194";
    run.archive_program = "PACK -A";
    run.keep_flag = keep_flag;
}

TEST_F(RecordTest, LinesOfTheWorkedExample)
{
    set_worked_example(0);
    EXPECT_EQ(record_first_line("12-21-1994", "23:15:02"),
              "ACTIVITY.LOG archived to 122194 with PACK -A 12-21-1994 23:15:02");
    EXPECT_EQ(record_second_line(), "ACTIVITY.LOG was DELETED.");
    // Nothing else changes between the two calls, so the flag alone must turn the sentence round.
    run.keep_flag = 1;
    EXPECT_EQ(record_second_line(), "ACTIVITY.LOG was NOT deleted.");
}

// Blanks at the end of a value add to the single blank that separates the words: "ACTIVITY.LOG "
// gives two before "archived", and "PACK -A  " gives three before the date. The program name comes
// through the file, so a trim while reading would show here too.
TEST_F(RecordTest, TrailingBlanksReachTheRecord)
{
    write_file("kestrel.cfg", "PACK -A  \r\n");
    read_archive_program();
    run.log_path = "ACTIVITY.LOG ";
    run.archive_name = "122194";
    EXPECT_EQ(record_first_line("12-21-1994", "23:15:02"),
              "ACTIVITY.LOG  archived to 122194 with PACK -A   12-21-1994 23:15:02");
    EXPECT_EQ(record_second_line(), "ACTIVITY.LOG  was DELETED.");
}

struct WholeRecordCase {
    const char* what;
    float keep_flag;
    const char* existing;  // nullptr: no log before
    // In the Ctrl-Z case the log has 11 bytes and 10 of them stay: the record starts where the
    // Ctrl-Z stood.
    std::string old_text;  // what stays of it before the record
};

TEST_F(RecordTest, WholeRecordAppended)
{
    const WholeRecordCase cases[] = {
        {"to a missing log", 0, nullptr, ""},
        {"to an old log, keep option", 1, "OLD LINE\r\n", "OLD LINE\r\n"},
        {"over a Ctrl-Z", 0, "OLD LINE\r\n\x1A", "OLD LINE\r\n"},
    };
    for (const WholeRecordCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove("ACTIVITY.LOG");
        if (c.existing)
            write_file("ACTIVITY.LOG", c.existing);
        set_worked_example(c.keep_flag);
        // The date is taken on both sides of the write, so a run across midnight still passes with
        // either day.
        std::string date_before = date_tool("+%m-%d-%Y");
        write_archive_record();
        std::string date_after = date_tool("+%m-%d-%Y");

        const std::string first_words = "ACTIVITY.LOG archived to 122194 with PACK -A ";
        std::string log = read_file("ACTIVITY.LOG");
        // Stops the test before substr, which throws when its start lies past the end. With the 10
        // bytes of "OLD LINE" and its line end, and 45 of first words, the date begins at 55 and
        // the log needs at least 65 bytes.
        ASSERT_GE(log.size(), c.old_text.size() + first_words.size() + 10) << visible_bytes(log);
        std::string date_text = log.substr(c.old_text.size() + first_words.size(), 10);
        EXPECT_TRUE(date_text == date_before || date_text == date_after) << date_text;
        // The date just checked goes into the pattern as read, while the time is left to a
        // placeholder. The old text in front and the empty line at the end pin down the whole
        // file, not just the record's presence.
        EXPECT_TRUE(matches(log, c.old_text +
                                     first_words + date_text + " {time}\r\n" +
                                     (c.keep_flag == 1 ? "ACTIVITY.LOG was NOT deleted.\r\n" : "ACTIVITY.LOG was DELETED.\r\n") +
                                     "Kestrel V1.0, the activity log archiver by Ada Quill\r\n"
                                     "* The Rookery BBS, Fernhollow, (555) 010-4477 *\r\n"
                                     "\r\n"));
        // Channel 1 is free again.
        open_channel("ACTIVITY.LOG", 1, ChannelMode::reading);
        close_channels({1});
    }
}

}  // namespace
