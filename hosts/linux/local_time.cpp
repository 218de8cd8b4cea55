/*
 * Turns a count of seconds since the epoch into a calendar date and time in a zone. The
 * constructor settles where the zone comes from: a binary time-zone file, whose tables fill the
 * vectors, or a textual rule parsed by RuleReader. For each moment, local_time asks kind_at for
 * the offset, which comes from the tables up to the last change and from the rule after it, then
 * takes off leap seconds and converts days to a date. Both halves rest on the day-number
 * functions, which count from 1970-01-01 and also work for earlier dates.
 */
#include "local_time.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "text.h"

namespace {

constexpr long day_seconds = 86400;

// Rounds towards minus infinity where C++ division rounds towards zero: -1 / 86400 gives 0 here
// but must be day -1, so that the rest of the day stays between 0 and 86399.
long long floor_divide(long long a, long long b)
{
    long long q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar, and back.
long long days_from_date(long long year, int month, int day)
{
    // Years are counted from March, so that the leap day is the last day of its year and needs no
    // special case. 1970-01-01 becomes month 10 of 1969: era 4, year 369 of it, day 306, and
    // 584388 + 135080 - 719468 = 0.
    year -= month <= 2;
    long long era = floor_divide(year, 400);
    long long year_of_era = year - era * 400;
    long long day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    long long day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + day_of_era - 719468;
}

void date_from_days(long long days, long long& year, int& month, int& day)
{
    days += 719468;
    long long era = floor_divide(days, 146097);
    long long day_of_era = days - era * 146097;
    // The terms take out the leap days before dividing by 365. The last one matters only on the
    // final day of an era: 146096 - 100 + 4 - 1 = 145999 gives year 399, where 146000 would give
    // 400.
    long long year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    long long day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    long long shifted_month = (5 * day_of_year + 2) / 153;
    day = static_cast<int>(day_of_year - (153 * shifted_month + 2) / 5 + 1);
    month = static_cast<int>(shifted_month < 10 ? shifted_month + 3 : shifted_month - 9);
    year = year_of_era + era * 400 + (month <= 2);
}

bool leap_year(long long year)
{
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int month_length(long long year, int month)
{
    static const int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && leap_year(year) ? 29 : lengths[month - 1];
}

// The moment (seconds since the epoch, UTC) at which a change happens in a year, when the
// local time in force until then is `offset` seconds east of UTC.
long long change_moment(const LocalZone::Change& change, long long year, long offset)
{
    long long day;
    if (change.form == 'J') {
        // Jn never counts February 29, so from day 60 on a leap year needs one more day: J60 is
        // March 1 in every year.
        day = days_from_date(year, 1, 1) + change.day - 1 + (leap_year(year) && change.day >= 60 ? 1 : 0);
    } else if (change.form == 'D') {
        day = days_from_date(year, 1, 1) + change.day;
    } else {
        long long first = days_from_date(year, change.month, 1);
        // Day 0 was a Thursday, hence the 4; the second % keeps the weekday in 0 to 6 for days
        // before 1970. For M3.2.0 in 2024, March 1 is weekday 5, so the day is first + 2 + 7,
        // March 10.
        long long first_weekday = ((first + 4) % 7 + 7) % 7;
        day = first + (change.day - first_weekday + 7) % 7 + (change.week - 1) * 7;
        // Week 5 means the last such weekday, which may be the fourth: M10.5.0 in 2024 first lands
        // on October 33 and steps back to October 27.
        while (day >= first + month_length(year, change.month))
            day -= 7;
    }
    return day * day_seconds + change.time - offset;
}

// The reading of a POSIX rule, as far as it goes; false where it stops making sense.
struct RuleReader {
    // The next character to read. The text must end in a null character; a method that fails
    // leaves p where it stopped, so the whole rule has to be given up.
    const char* p;

    // Only checks and skips the name, which is not kept. A quoted name may hold digits and signs,
    // as in <+03>; either form needs at least three characters.
    bool name()
    {
        if (*p == '<') {
            const char* start = ++p;
            while (*p && *p != '>')
                ++p;
            if (*p != '>' || p - start < 3)
                return false;
            ++p;
            return true;
        }
        const char* start = p;
        while ((*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z'))
            ++p;
        return p - start >= 3;
    }

    bool number(long& value, long most)
    {
        if (*p < '0' || *p > '9')
            return false;
        value = 0;
        while (*p >= '0' && *p <= '9') {
            value = value * 10 + (*p++ - '0');
            // Checked at each digit, so a long run of digits is refused before value can overflow.
            if (value > most)
                return false;
        }
        return true;
    }

    // [+-]hh[:mm[:ss]] in seconds.
    bool clock(long& seconds, long most_hours)
    {
        long sign = 1;
        if (*p == '+' || *p == '-')
            sign = *p++ == '-' ? -1 : 1;
        long hours = 0, minutes = 0, rest = 0;
        if (!number(hours, most_hours))
            return false;
        if (*p == ':') {
            ++p;
            if (!number(minutes, 59))
                return false;
            if (*p == ':') {
                ++p;
                if (!number(rest, 59))
                    return false;
            }
        }
        // The sign covers the minutes and seconds too: -3:30 is -12600, not -9000.
        seconds = sign * (hours * 3600 + minutes * 60 + rest);
        return true;
    }

    bool change(LocalZone::Change& change)
    {
        long value = 0;
        if (*p == 'J') {
            ++p;
            if (!number(value, 365) || value < 1)
                return false;
            change.form = 'J';
            change.day = static_cast<int>(value);
        } else if (*p == 'M') {
            ++p;
            long month = 0, week = 0, day = 0;
            // The order of the tests matters: each one moves p on for the next, and || stops at
            // the first that fails, so nothing is read beyond the end of the text.
            if (!number(month, 12) || month < 1 || *p++ != '.' || !number(week, 5) || week < 1 || *p++ != '.' ||
                !number(day, 6))
                return false;
            change.form = 'M';
            change.month = static_cast<int>(month);
            change.week = static_cast<int>(week);
            change.day = static_cast<int>(day);
        } else {
            if (!number(value, 365))
                return false;
            change.form = 'D';
            change.day = static_cast<int>(value);
        }
        change.time = 7200;
        if (*p == '/') {
            ++p;
            // The time may be negative or exceed a day, which moves the change to another date:
            // /-1 is 23:00 of the day before.
            if (!clock(change.time, 167))
                return false;
        }
        return true;
    }
};

// Reads a POSIX rule: std offset [dst [offset] [,start[/time],end[/time]]].
bool read_rule(const char* text, LocalZone::Rule& rule)
{
    RuleReader reader{text};
    long west = 0;
    if (!reader.name() || !reader.clock(west, 24))
        return false;
    rule = LocalZone::Rule{};
    // A POSIX rule counts offsets positive to the west, Kind to the east: EST5 gives -18000, and
    // EDT without an offset of its own -14400.
    rule.standard.offset = -west;
    if (!*reader.p)
        return true;
    if (!reader.name())
        return false;
    rule.has_daylight = true;
    rule.daylight.daylight = true;
    rule.daylight.offset = rule.standard.offset + 3600;
    if (*reader.p && *reader.p != ',') {
        if (!reader.clock(west, 24))
            return false;
        rule.daylight.offset = -west;
    }
    if (!*reader.p) {
        // No dates: those of the United States, as the C library takes them.
        rule.start = LocalZone::Change{'M', 3, 2, 0, 7200};
        rule.end = LocalZone::Change{'M', 11, 1, 0, 7200};
        return true;
    }
    if (*reader.p++ != ',' || !reader.change(rule.start) || *reader.p++ != ',' || !reader.change(rule.end))
        return false;
    return *reader.p == '\0';
}

long long big_endian(const unsigned char* bytes, int count)
{
    unsigned long long value = 0;
    for (int i = 0; i < count; ++i)
        value = value << 8 | bytes[i];
    // Extends the sign of a shorter number: the four bytes FF FF C7 C0 become -14400. Eight bytes
    // fill the value already, and shifting by 64 would be undefined.
    if (count < 8 && (value >> (count * 8 - 1)) & 1)
        value |= ~0ULL << (count * 8);
    return static_cast<long long>(value);
}

}  // namespace

LocalZone::LocalZone(const char* tz)
{
    if (!tz) {
        read_file("/etc/localtime");
        return;
    }
    if (*tz == ':')
        ++tz;
    // With neither tables nor a rule, kind_at answers UTC.
    if (!*tz)
        return;
    Text path = tz;
    if (tz[0] != '/') {
        const char* folder = std::getenv("TZDIR");
        path = Text(folder && *folder ? folder : "/usr/share/zoneinfo") + "/" + tz;
    }
    // The file is tried before the rule, so a text that is both a file's name and a valid rule,
    // such as EST5EDT, takes the file's history when there is one.
    if (read_file(path.c_str()))
        return;
    if (read_rule(tz, rule))
        has_rule = true;
}

// A file of the time-zone database: the 64-bit data of version 2 and later when there is
// one, else the 32-bit data; the rule at its end for the moments after its last change.
bool LocalZone::read_file(const char* path)
{
    int descriptor = open(path, O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    Text bytes;
    char buffer[4096];
    ssize_t got;
    while ((got = read(descriptor, buffer, sizeof buffer)) > 0 && bytes.size() < 1024 * 1024)
        bytes.append(buffer, static_cast<std::size_t>(got));
    close(descriptor);
    auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t size = bytes.size();
    auto counts = [&](std::size_t at, long long* values) {
        for (int i = 0; i < 6; ++i)
            values[i] = big_endian(data + at + 20 + 4 * i, 4);
    };
    if (size < 44 || std::memcmp(data, "TZif", 4) != 0)
        return false;
    // Counts: UT/local indicators, standard/wall indicators, leap seconds, transitions,
    // kinds, characters of the abbreviations.
    long long c[6];
    counts(0, c);
    std::size_t at = 44;
    int time_size = 4;
    // The 32-bit block comes first even in newer files and is stepped over to reach a second
    // header with counts of its own. A change takes 4 + 1 bytes there, a kind 6 and a leap second
    // 4 + 4; in the 64-bit block the times take 8.
    if (data[4] >= '2') {
        std::size_t skip = c[3] * 5 + c[4] * 6 + c[5] + c[2] * 8 + c[1] + c[0];
        if (44 + skip + 44 > size || std::memcmp(data + 44 + skip, "TZif", 4) != 0)
            return false;
        at = 44 + skip;
        counts(at, c);
        at += 44;
        time_size = 8;
    }
    // With this limit the sum below is at most 3000000 and cannot overflow.
    for (long long v : c)
        if (v < 0 || v > 100000)
            return false;
    std::size_t need = c[3] * (time_size + 1) + c[4] * 6 + c[5] + c[2] * (time_size + 4) + c[1] + c[0];
    // At least one kind is required, because kind_at falls back on kinds.front().
    if (c[4] == 0 || at + need > size)
        return false;
    for (long long i = 0; i < c[3]; ++i)
        transitions.push_back(big_endian(data + at + i * time_size, time_size));
    at += c[3] * time_size;
    for (long long i = 0; i < c[3]; ++i) {
        // kind_at uses this number as an index into kinds without checking it again.
        if (data[at + i] >= c[4])
            return false;
        kind_of_transition.push_back(data[at + i]);
    }
    at += c[3];
    // The sixth byte of each entry, the place of the abbreviation, is not read.
    for (long long i = 0; i < c[4]; ++i)
        kinds.push_back(Kind{static_cast<long>(big_endian(data + at + i * 6, 4)), data[at + i * 6 + 4] != 0});
    at += c[4] * 6 + c[5];
    for (long long i = 0; i < c[2]; ++i)
        leaps.push_back(Leap{big_endian(data + at + i * (time_size + 4), time_size),
                             big_endian(data + at + i * (time_size + 4) + time_size, 4)});
    at += c[2] * (time_size + 4) + c[1] + c[0];
    // The rule stands between two newlines. An empty or unreadable one leaves has_rule false, and
    // the last change then holds for good.
    if (time_size == 8 && at < size && data[at] == '\n') {
        std::size_t end = bytes.find('\n', at + 1);
        if (end != Text::npos && end > at + 1 && read_rule(bytes.substr(at + 1, end - at - 1).c_str(), rule))
            has_rule = true;
    }
    return true;
}

LocalZone::Kind LocalZone::kind_at(std::time_t moment) const
{
    if (!kinds.empty()) {
        // Before the first change, or with none: the first kind that is standard time.
        if (transitions.empty() || moment < transitions.front()) {
            for (const Kind& kind : kinds)
                if (!kind.daylight)
                    return kind;
            return kinds.front();
        }
        // From the last change on, the rule decides if there is one; otherwise the search ends at
        // the last change.
        if (moment < transitions.back() || !has_rule) {
            std::size_t low = 0, high = transitions.size();
            // Needs the times in ascending order. transitions[low] is at or before the moment, and
            // high is the end or a later change, so a moment equal to a change gets the new kind.
            while (high - low > 1) {
                std::size_t middle = (low + high) / 2;
                if (transitions[middle] <= moment)
                    low = middle;
                else
                    high = middle;
            }
            return kinds[kind_of_transition[low]];
        }
    }
    if (!has_rule)
        return Kind{};
    if (!rule.has_daylight)
        return rule.standard;
    // The changes of the year that the moment falls in, in UTC.
    long long year;
    int month, day;
    date_from_days(floor_divide(moment, day_seconds), year, month, day);
    // Each change is given in the local time that it ends, so the start is reckoned with the
    // standard offset and the end with the daylight one. For New York in 2024 that is March 10,
    // 07:00 and November 3, 06:00 UTC.
    long long start = change_moment(rule.start, year, rule.standard.offset);
    long long end = change_moment(rule.end, year, rule.daylight.offset);
    // South of the equator the start falls later in the year than the end, and daylight time then
    // spans the new year.
    bool daylight = start < end ? moment >= start && moment < end : moment < end || moment >= start;
    return daylight ? rule.daylight : rule.standard;
}

std::tm LocalZone::local_time(std::time_t moment) const
{
    Kind kind = kind_at(moment);
    // A zone with leap seconds counts them in the clock: the seconds inserted so far are
    // taken off, and the inserted seconds themselves are shown as 60 (and 61 for a second one).
    long long correction = 0;
    int inserted = 0;
    // Goes from the latest entry back and stops at the first one reached, since corrections are
    // totals and not steps.
    for (std::size_t i = leaps.size(); i-- > 0;) {
        if (moment < leaps[i].moment)
            continue;
        correction = leaps[i].correction;
        // Only a rising correction inserts a second. If it goes from 0 to 1 at this moment, local
        // falls back to second 59 and inserted makes it 60; a second entry one moment later takes
        // off 2 and adds 2, giving 61.
        if (moment == leaps[i].moment && correction > (i == 0 ? 0 : leaps[i - 1].correction)) {
            inserted = 1;
            for (std::size_t j = i; j > 0 && leaps[j].moment == leaps[j - 1].moment + 1 &&
                                    leaps[j].correction == leaps[j - 1].correction + 1;
                 --j)
                ++inserted;
        }
        break;
    }
    long long local = static_cast<long long>(moment) + kind.offset - correction;
    long long days = floor_divide(local, day_seconds);
    long long seconds = local - days * day_seconds;
    long long year;
    int month, day;
    date_from_days(days, year, month, day);
    std::tm result{};
    result.tm_year = static_cast<int>(year - 1900);
    result.tm_mon = month - 1;
    result.tm_mday = day;
    result.tm_hour = static_cast<int>(seconds / 3600);
    result.tm_min = static_cast<int>(seconds / 60 % 60);
    // inserted is added after the division, so that a leap second stays in its minute instead of
    // running into the next.
    result.tm_sec = static_cast<int>(seconds % 60) + inserted;
    result.tm_wday = static_cast<int>(((days + 4) % 7 + 7) % 7);
    result.tm_yday = static_cast<int>(days - days_from_date(year, 1, 1));
    result.tm_isdst = kind.daylight ? 1 : 0;
    result.tm_gmtoff = kind.offset;
    return result;
}
