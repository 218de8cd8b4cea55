// The configuration file and the archive record, over real files.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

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

std::function<void()> program_body;

// Runs the body as the program's own logic, the report going to /dev/null: the process
// ends with 0, or with the number of the run-time error raised.
[[noreturn]] void run_as_program(std::function<void()> body)
{
    program_body = std::move(body);
    int null_output = open("/dev/null", O_WRONLY);
    dup2(null_output, 1);
    static char name[] = "kestrel";
    static char* argv[] = {name, nullptr};
    run_program(1, argv, [] { program_body(); });
}

// Each test runs in a fresh folder with a fresh RunState.
struct RecordTest : ::testing::Test {
    ScratchFolder folder;
    std::filesystem::path previous_directory;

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
        close_channels({});
        std::filesystem::current_path(previous_directory);
    }
};

struct ConfigurationCase {
    const char* what;
    const char* file_name;  // nullptr: no configuration file
    std::string bytes;
    std::string archive_program;  // when error is 0
    int error;
};

TEST_F(RecordTest, ConfigurationTable)
{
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
        std::filesystem::remove("kestrel.cfg");
        std::filesystem::remove("KESTREL.CFG");
        if (c.file_name)
            write_file(c.file_name, c.bytes);
        if (c.error != 0) {
            EXPECT_EXIT(run_as_program(read_archive_program), ::testing::ExitedWithCode(c.error), "");
            continue;
        }
        run.archive_program = "old value";
        read_archive_program();
        EXPECT_EQ(run.archive_program, c.archive_program);
        // Channel 1 is free again.
        open_channel("KESTREL.CFG", 1, ChannelMode::reading);
        close_channels({1});
    }
}

TEST_F(RecordTest, ConfigurationThatIsADirectory)
{
    std::filesystem::create_directory("KESTREL.CFG");
    EXPECT_EXIT(run_as_program(read_archive_program), ::testing::ExitedWithCode(75), "");
}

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
    run.keep_flag = 1;
    EXPECT_EQ(record_second_line(), "ACTIVITY.LOG was NOT deleted.");
}

TEST_F(RecordTest, TitleAndBoardLinesKeepTheirRoles)
{
    const std::string title = record_title_line, board = record_board_line;
    EXPECT_NE(title.find("Kestrel"), std::string::npos) << title;
    EXPECT_NE(title.find("V1.0"), std::string::npos) << title;
    EXPECT_NE(title.find(" by "), std::string::npos) << title;
    EXPECT_EQ(board.substr(0, 2), "* ") << board;
    EXPECT_EQ(board.substr(board.size() - 2), " *") << board;
}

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

// The date and time text of line 1 of a record, which write_archive_record reads itself.
struct WrittenClock {
    Text date_text, time_text;
};

WrittenClock clock_of_first_line(const std::string& line)
{
    if (line.size() < 19)
        return {};
    return {line.substr(line.size() - 19, 10), line.substr(line.size() - 8)};
}

bool is_time_text(const Text& text)
{
    if (text.size() != 8 || text[2] != ':' || text[5] != ':')
        return false;
    for (std::size_t i : {0, 1, 3, 4, 6, 7})
        if (text[i] < '0' || text[i] > '9')
            return false;
    return true;
}

struct WholeRecordCase {
    const char* what;
    float keep_flag;
    const char* existing;  // nullptr: no log before
    const char* second_line;
};

TEST_F(RecordTest, WholeRecordAppended)
{
    const WholeRecordCase cases[] = {
        {"to a missing log", 0, nullptr, "ACTIVITY.LOG was DELETED."},
        {"to an old log, keep option", 1, "OLD LINE\r\n", "ACTIVITY.LOG was NOT deleted."},
        {"over a Ctrl-Z", 0, "OLD LINE\r\n\x1A", "ACTIVITY.LOG was DELETED."},
    };
    for (const WholeRecordCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove("ACTIVITY.LOG");
        std::string old_text;
        if (c.existing) {
            write_file("ACTIVITY.LOG", c.existing);
            old_text = std::string(c.existing).substr(0, std::string(c.existing).find('\x1A'));
        }
        set_worked_example(c.keep_flag);
        Text date_before = read_date_text();
        write_archive_record();
        Text date_after = read_date_text();

        std::string log = read_file("ACTIVITY.LOG");
        std::size_t first_end = log.find("\r\n", old_text.size());
        ASSERT_NE(first_end, std::string::npos) << log;
        WrittenClock clock = clock_of_first_line(log.substr(old_text.size(), first_end - old_text.size()));
        EXPECT_TRUE(clock.date_text == date_before || clock.date_text == date_after) << clock.date_text;
        EXPECT_TRUE(is_time_text(clock.time_text)) << clock.time_text;
        EXPECT_EQ(log, old_text + "ACTIVITY.LOG archived to 122194 with PACK -A " + clock.date_text + " " +
                           clock.time_text + "\r\n" + c.second_line + "\r\n" + record_title_line + "\r\n" +
                           record_board_line + "\r\n\r\n");
        // Channel 1 is free again.
        open_channel("ACTIVITY.LOG", 1, ChannelMode::reading);
        close_channels({1});
    }
}

}  // namespace
