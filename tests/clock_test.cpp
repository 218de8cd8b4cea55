// Date and time text: fixed positions, rounding at half a second, the 24:00:00 case.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <set>

#include "clock.h"
#include "host.h"
#include "sequence.h"

namespace {

constexpr long hundredths = 10000000L;  // nanoseconds

struct DateCase {
    ClockReading reading;
    const char* date_text;
};

TEST(DateText, Table)
{
    const DateCase cases[] = {
        {{2000, 1, 1, 0, 0, 0, 0}, "01-01-2000"},
        {{1999, 12, 31, 0, 0, 0, 0}, "12-31-1999"},
        {{2096, 2, 29, 0, 0, 0, 0}, "02-29-2096"},
        {{1980, 1, 1, 0, 0, 0, 0}, "01-01-1980"},
        {{2099, 12, 31, 23, 59, 59, 0}, "12-31-2099"},
        // Years the MS-DOS clock never gave: their own four digits.
        {{1979, 12, 31, 0, 0, 0, 0}, "12-31-1979"},
        {{2100, 1, 1, 0, 0, 0, 0}, "01-01-2100"},
        {{2026, 7, 4, 0, 0, 0, 0}, "07-04-2026"},
        {{1970, 1, 1, 0, 0, 0, 0}, "01-01-1970"},
    };
    for (const DateCase& c : cases)
        EXPECT_EQ(format_date_text(c.reading), c.date_text);
}

struct TimeCase {
    int hour, minute, second;
    long nanosecond;
    const char* time_text;
};

TEST(TimeText, Table)
{
    const TimeCase cases[] = {
        {0, 0, 0, 0, "00:00:00"},
        {14, 5, 9, 49 * hundredths, "14:05:09"},
        {14, 5, 9, 50 * hundredths, "14:05:10"},
        {9, 7, 59, 50 * hundredths, "09:08:00"},
        {9, 59, 59, 75 * hundredths, "10:00:00"},
        {23, 59, 59, 49 * hundredths, "23:59:59"},
        {23, 59, 59, 50 * hundredths, "24:00:00"},
        {23, 59, 59, 99 * hundredths, "24:00:00"},
        // A finer clock: rounding happens at exactly half a second.
        {12, 0, 0, 499999999L, "12:00:00"},
        {12, 0, 0, 500000000L, "12:00:01"},
    };
    for (const TimeCase& c : cases) {
        ClockReading reading{1994, 12, 21, c.hour, c.minute, c.second, c.nanosecond};
        EXPECT_EQ(format_time_text(reading), c.time_text);
    }
}

TEST(DateText, WorkedExample)
{
    // 3 July 1993 at 14:05:09.62.
    ClockReading reading{1993, 7, 3, 14, 5, 9, 62 * hundredths};
    Text date_text = format_date_text(reading);
    EXPECT_EQ(date_text, "07-03-1993");
    EXPECT_EQ(format_time_text(reading), "14:05:10");
    EXPECT_EQ(make_archive_name(date_text), "070393");
}

TEST(DateText, ArchiveNameIsMonthDayAndYearsLastTwoDigits)
{
    struct NameCase {
        const char* date_text;
        const char* archive_name;
    };
    const NameCase cases[] = {
        {"12-21-1994", "122194"},
        {"01-02-2000", "010200"},
        {"10-31-2099", "103199"},
        {"02-29-2100", "022900"},  // a year the MS-DOS clock never gave
    };
    for (const NameCase& c : cases)
        EXPECT_EQ(make_archive_name(c.date_text), c.archive_name) << c.date_text;
}

TEST(DateText, RoundingDoesNotMoveTheDate)
{
    ClockReading reading{1999, 12, 31, 23, 59, 59, 75 * hundredths};
    EXPECT_EQ(format_date_text(reading), "12-31-1999");
    EXPECT_EQ(format_time_text(reading), "24:00:00");
}

// The texts that strftime writes in a format for each second from first to last, offset from UTC.
std::set<Text> texts_between(std::time_t first, std::time_t last, long offset, const char* format)
{
    std::set<Text> texts;
    for (std::time_t t = first; t <= last; ++t) {
        std::time_t shifted = t + offset;
        std::tm utc {};
        gmtime_r(&shifted, &utc);
        char text[32];
        std::strftime(text, sizeof text, format, &utc);
        texts.insert(text);
    }
    return texts;
}

TEST(ClockText, ReadsTheLocalClock)
{
    const char* found = std::getenv("TZ");
    std::string previous = found ? found : "";
    // Fourteen hours east of UTC: the local time of day always differs from UTC's.
    // Read first in UTC, within the same second as the reads that follow: those still
    // follow the change of zone.
    setenv("TZ", "UTC0", 1);
    tzset();
    std::time_t before = std::time(nullptr);
    Text utc_time_text = read_time_text();
    setenv("TZ", "KST-14", 1);
    tzset();
    Text date_text = read_date_text();
    Text time_text = read_time_text();
    std::time_t after = std::time(nullptr);
    if (found)
        setenv("TZ", previous.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
    EXPECT_EQ(texts_between(before, after, 14 * 3600, "%m-%d-%Y").count(date_text), 1u) << date_text;
    // Rounding may carry the time text one second past the clock.
    EXPECT_EQ(texts_between(before, after + 1, 14 * 3600, "%H:%M:%S").count(time_text), 1u) << time_text;
    EXPECT_EQ(texts_between(before, after + 1, 0, "%H:%M:%S").count(utc_time_text), 1u) << utc_time_text;
}

// Read again in a later second, the clock gives that second, not the last reading's.
TEST(ClockText, ReadsEachSecondAnew)
{
    ClockReading first = host_read_clock();
    ClockReading later = first;
    for (int tries = 0; tries < 300 && later.second == first.second; ++tries) {
        timespec pause {0, 10000000L};
        nanosleep(&pause, nullptr);
        later = host_read_clock();
    }
    EXPECT_NE(later.second, first.second);
}

}  // namespace
