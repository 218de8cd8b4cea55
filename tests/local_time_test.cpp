// The local time of the programs linked without the C library (hosts/linux/local_time.cpp)
// against the C library's localtime_r, zone by zone: files of the time-zone database and
// POSIX rules, moments from 1902 to 2200 and each second around every change of offset;
// and the zone that a whole run reads.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <set>
#include <string>
#include <vector>

#include "local_time.h"
#include "test_support.h"

namespace {

struct ZoneCase {
    const char* tz;  // null: TZ not set
    const char* why;
    bool rule = false;  // a POSIX rule: the C library puts its changes of the years before
                        // 1970 on the dates of 1970, so those years are left out
};

const ZoneCase zone_cases[] = {
    {nullptr, "TZ not set: /etc/localtime"},
    {"", "empty: UTC"},
    {"Europe/Berlin", "a file, daylight saving time in the north"},
    {":America/New_York", "a file named after a colon"},
    {"/usr/share/zoneinfo/Australia/Sydney", "a file by path, daylight saving time in the south"},
    {"Asia/Kolkata", "half an hour"},
    {"Pacific/Chatham", "three quarters of an hour, daylight saving in the south"},
    {"America/St_Johns", "negative half an hour with daylight saving"},
    {"Europe/Dublin", "negative daylight saving time in the file's rule"},
    {"Africa/Casablanca", "many changes listed one by one"},
    {"America/Sao_Paulo", "daylight saving time that stopped"},
    {"Asia/Tehran", "a rule without daylight saving time after changes"},
    {"Etc/GMT+5", "a fixed zone"},
    {"right/Europe/Berlin", "leap seconds counted in the clock"},
    {"KST-14", "a rule: fourteen hours east", true},
    {"EST5EDT,M3.2.0,M11.1.0", "a rule with dates", true},
    {"EST5EDT", "a rule without dates", true},
    {"<+0330>-3:30", "a quoted name and minutes", true},
    {"AEST-10AEDT,M10.1.0,M4.1.0/3", "a rule for the south", true},
    {"IST-1GMT0,M10.5.0,M3.5.0/1", "a rule whose daylight time is standard time's winter", true},
    {"CET-1CEST,J60/2,J300/3", "Julian days without February 29", true},
    {"XYZ3ABC2,100/1:30,200/-1", "zero-based days, minutes, a negative time", true},
    {"ABC-2DEF,M3.5.0/-2,M10.5.0/26", "times beyond the day", true},
    {"Nowhere/Land", "neither a file nor a rule: UTC"},
    {"A1", "a name too short: UTC"},
};

void PrintTo(const ZoneCase& c, std::ostream* out)
{
    *out << (c.tz ? "TZ=\"" + std::string(c.tz) + "\"" : std::string("TZ not set")) << " (" << c.why << ")";
}

struct Shown {
    int year, month, day, hour, minute, second, daylight;
    bool operator==(const Shown&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Shown& s)
{
    return out << s.year << "-" << s.month << "-" << s.day << " " << s.hour << ":" << s.minute << ":" << s.second
               << (s.daylight ? " daylight" : "");
}

Shown shown(const std::tm& t)
{
    return Shown{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, t.tm_isdst > 0};
}

Shown c_library(std::time_t moment)
{
    std::tm local{};
    localtime_r(&moment, &local);
    return shown(local);
}

long c_library_offset(std::time_t moment)
{
    std::tm local{};
    localtime_r(&moment, &local);
    return local.tm_gmtoff;
}

class TimeZone : public testing::TestWithParam<ZoneCase> {
protected:
    void SetUp() override
    {
        const char* found = std::getenv("TZ");
        had_tz = found != nullptr;
        if (found)
            previous = found;
        if (GetParam().tz)
            setenv("TZ", GetParam().tz, 1);
        else
            unsetenv("TZ");
        tzset();
    }
    void TearDown() override
    {
        if (had_tz)
            setenv("TZ", previous.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    bool had_tz = false;
    std::string previous;
};

TEST_P(TimeZone, LocalTimeIsTheCLibrarys)
{
    LocalZone zone(GetParam().tz);
    // Steps of a little over a week: every hour and weekday comes round.
    const std::time_t first = GetParam().rule ? 31536000 : -2145916800;  // 1971 or 1902
    const std::time_t last = 7258118400;    // 2200
    const std::time_t step = 7 * 86400 + 3607;
    int compared = 0;
    for (std::time_t t = first; t < last; t += step) {
        ASSERT_EQ(shown(zone.local_time(t)), c_library(t)) << "at " << t;
        // Where the offset changes within the step: the second before, at and after.
        if (c_library_offset(t) != c_library_offset(t + step)) {
            std::time_t low = t, high = t + step;
            while (high - low > 1) {
                std::time_t middle = low + (high - low) / 2;
                (c_library_offset(middle) == c_library_offset(t) ? low : high) = middle;
            }
            for (std::time_t u = high - 1; u <= high + 1; ++u)
                ASSERT_EQ(shown(zone.local_time(u)), c_library(u)) << "at " << u;
            compared += 3;
        }
        ++compared;
    }
    // Each second around the leap second at the end of 2016, as a zone with leap seconds
    // counts it (26 inserted before it).
    for (std::time_t t = 1483228800 + 20; t <= 1483228800 + 30; ++t)
        ASSERT_EQ(shown(zone.local_time(t)), c_library(t)) << "at " << t;
    EXPECT_GT(compared, 10000);
}

INSTANTIATE_TEST_SUITE_P(Zones, TimeZone, testing::ValuesIn(zone_cases), [](const auto& info) {
    std::string name = "case" + std::to_string(info.index);
    return name;
});

}  // namespace

namespace {

// The texts that a format gives for each second from first to last in the zone that a TZ
// value names, by the C library.
std::set<std::string> texts_in_zone(const char* tz, std::time_t first, std::time_t last, const char* format)
{
    const char* found = std::getenv("TZ");
    std::string previous = found ? found : "";
    setenv("TZ", tz, 1);
    tzset();
    std::set<std::string> texts;
    for (std::time_t t = first; t <= last; ++t) {
        std::tm local{};
        localtime_r(&t, &local);
        char text[32];
        std::strftime(text, sizeof text, format, &local);
        texts.insert(text);
    }
    if (found)
        setenv("TZ", previous.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
    return texts;
}

// A whole run's record gives the local time of the zone that TZ names: fourteen hours east
// and twelve west of UTC, so that the date differs from UTC's on most hours of the day.
TEST(TimeZoneOfARun, TheRecordGivesTheTimeOfTheZoneThatTZNames)
{
    for (const char* tz : {"KST-14", "Etc/GMT+12", ":Pacific/Kiritimati"}) {
        SCOPED_TRACE(tz);
        Board board("rem");
        write_file(board.file("ACTIVITY.LOG"), "a line\r\n");
        board.extra_environment = {std::string("TZ=") + tz};
        std::time_t before = std::time(nullptr);
        RunResult run = board.kestrel({"ACTIVITY.LOG"});
        std::time_t after = std::time(nullptr);
        ASSERT_EQ(run.status, 0) << run.output << run.errors;
        std::string record = read_file(board.file("ACTIVITY.LOG"));
        std::string first_line = record.substr(0, record.find("\r\n"));
        // "ACTIVITY.LOG archived to MMDDYY with rem MM-DD-YYYY HH:MM:SS"
        ASSERT_GE(first_line.size(), 19u) << first_line;
        std::string stamp = first_line.substr(first_line.size() - 19);
        std::string name = first_line.substr(25, 6);
        EXPECT_EQ(texts_in_zone(tz, before, after + 1, "%m-%d-%Y %H:%M:%S").count(stamp), 1u) << first_line;
        EXPECT_EQ(texts_in_zone(tz, before, after + 1, "%m%d%y").count(name), 1u) << first_line;
    }
}

}  // namespace
