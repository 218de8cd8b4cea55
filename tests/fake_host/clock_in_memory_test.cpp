// The clock of a whole run, set by the test: each record, and the date on the screen, read
// afresh; a record's date and time from two readings; half a second before midnight.
#include <gtest/gtest.h>

#include <string>

#include "fake_board.h"

namespace {

constexpr long hundredths = 10000000L;  // nanoseconds

// The archive record of a run on ACTIVITY.LOG with "PACK -A", written out.
std::string record(const std::string& archive_name, const std::string& date_and_time, bool deleted)
{
    return "ACTIVITY.LOG archived to " + archive_name + " with PACK -A " + date_and_time + "\r\n" +
           (deleted ? "ACTIVITY.LOG was DELETED.\r\n" : "ACTIVITY.LOG was NOT deleted.\r\n") +
           "Kestrel V1.0, the activity log archiver by Ada Quill\r\n"
           "* The Rookery BBS, Fernhollow, (555) 010-4477 *\r\n"
           "\r\n";
}

using ClockInMemory = FakeBoardTest;

// Six readings: the archive name's date, the date shown, then each record's date and time.
TEST_F(ClockInMemory, EachRecordHasTheDateOfItsOwnWriting)
{
    set_up_board(BoardHost::posix);
    ClockReading before{1999, 12, 31, 23, 59, 58, 0};
    ClockReading after{2000, 1, 1, 0, 0, 3, 0};
    fake_host().readings = {before, before, before, before, after, after};
    EXPECT_EQ(run_kestrel_in_memory("ACTIVITY.LOG"), 0);
    EXPECT_EQ(fake_host().clock_reads, 6u);
    const std::string& report = fake_host().standard_output;
    EXPECT_NE(report.find("Today's date is          > 12-31-1999\r\n"), std::string::npos) << report;
    EXPECT_NE(report.find("Activity log archived to > 123199\r\n"), std::string::npos) << report;
    // The archive name keeps the date of the start; the new log's record has the new date.
    EXPECT_EQ(fake_host().contents(board_path("123199")), "LINE 1\r\n" + record("123199", "12-31-1999 23:59:58", true));
    EXPECT_EQ(fake_host().contents(board_path("ACTIVITY.LOG")), record("123199", "01-01-2000 00:00:03", true));
}

// Midnight between the first two readings shows the new date beside the old day's archive name.
TEST_F(ClockInMemory, TodaysDateIsReadAnew)
{
    set_up_board(BoardHost::posix);
    fake_host().readings = {{1999, 12, 31, 23, 59, 59, 90 * hundredths}, {2000, 1, 1, 0, 0, 0, 10 * hundredths}};
    EXPECT_EQ(run_kestrel_in_memory("ACTIVITY.LOG /K"), 0);
    const std::string& report = fake_host().standard_output;
    EXPECT_NE(report.find("Today's date is          > 01-01-2000\r\n"
                          "Archive program used     > PACK -A\r\n"
                          "Activity log archived to > 123199\r\n"),
              std::string::npos)
        << report;
    EXPECT_EQ(fake_host().commands, std::vector<Text>{"PACK -A 123199 ACTIVITY.LOG"});
}

struct RecordClockCase {
    const char* what;
    ClockReading date_reading, time_reading;
    const char* date_and_time;  // as line 1 of the record gives them
};

// With the keep option, one record: its date is the third reading, its time the fourth.
TEST_F(ClockInMemory, ARecordReadsTheDateFirstAndTheTimeSecond)
{
    const RecordClockCase cases[] = {
        // The archive name keeps the date of the start; the record has its own.
        {"midnight between the start and the record", {2000, 1, 1, 0, 0, 0, 10 * hundredths},
         {2000, 1, 1, 0, 0, 0, 30 * hundredths}, "01-01-2000 00:00:00"},
        // Nothing ties the two readings together across midnight.
        {"midnight between the date and the time", {1999, 12, 31, 23, 59, 59, 70 * hundredths},
         {2000, 1, 1, 0, 0, 0, 20 * hundredths}, "12-31-1999 00:00:00"},
        // Rounding carries the hour to 24; the date does not move on.
        {"half a second before midnight", {1999, 12, 31, 23, 59, 59, 50 * hundredths},
         {1999, 12, 31, 23, 59, 59, 50 * hundredths}, "12-31-1999 24:00:00"},
        {"just under half a second before midnight", {1999, 12, 31, 23, 59, 59, 49 * hundredths},
         {1999, 12, 31, 23, 59, 59, 49 * hundredths}, "12-31-1999 23:59:59"},
        {"the time's own reading rounds", {1999, 12, 31, 23, 59, 59, 40 * hundredths},
         {1999, 12, 31, 23, 59, 59, 60 * hundredths}, "12-31-1999 24:00:00"},
    };
    for (const RecordClockCase& c : cases) {
        set_up_board(BoardHost::posix, "");
        ClockReading start{1999, 12, 31, 23, 59, 58, 0};
        fake_host().readings = {start, start, c.date_reading, c.time_reading};
        EXPECT_EQ(run_kestrel_in_memory("ACTIVITY.LOG /K"), 0) << c.what;
        EXPECT_EQ(fake_host().contents(board_path("ACTIVITY.LOG")), record("123199", c.date_and_time, false)) << c.what;
    }
}

}  // namespace
