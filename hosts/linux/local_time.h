// Local time for a program without the C library: the zone that a value of TZ names, read
// as the C library on Linux reads it, and the local time of a moment in it.
#pragma once

#include <cstdint>
#include <ctime>
#include <vector>

class LocalZone {
public:
    // tz: the value of TZ, or null when TZ is not set (then /etc/localtime). A file of the
    // time-zone database (a name under TZDIR or /usr/share/zoneinfo, or a path), else a
    // POSIX rule such as "EST5EDT,M3.2.0,M11.1.0"; UTC when neither can be read.
    explicit LocalZone(const char* tz);

    std::tm local_time(std::time_t moment) const;

    // One kind of local time: its distance from UTC in seconds east, and whether it is
    // daylight saving time.
    struct Kind {
        long offset = 0;
        bool daylight = false;
    };
    // When daylight saving time starts or ends in a year: the day (Jn: 1 to 365, Feb 29
    // never counted; n: 0 to 365; Mm.w.d: weekday d of week w of month m) and the time of
    // day, in seconds, in the local time that it ends.
    struct Change {
        char form = 'M';
        int month = 0;
        int week = 0;
        int day = 0;
        long time = 7200;
    };
    struct Rule {
        Kind standard;
        Kind daylight;
        bool has_daylight = false;
        Change start;
        Change end;
    };

private:
    bool read_file(const char* path);
    Kind kind_at(std::time_t moment) const;

    std::vector<std::int64_t> transitions;
    std::vector<unsigned char> kind_of_transition;
    std::vector<Kind> kinds;
    // The leap seconds of the zone: from the moment on, the correction in seconds.
    struct Leap {
        long long moment;
        long long correction;
    };
    std::vector<Leap> leaps;
    Rule rule;  // for moments after the last transition, or the whole zone
    bool has_rule = false;
};
