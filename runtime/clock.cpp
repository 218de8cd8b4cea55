#include "clock.h"

#include "call_site.h"
#include "host.h"

namespace {

Text two_digits(int value)
{
    return Text{static_cast<char>('0' + value / 10 % 10), static_cast<char>('0' + value % 10)};
}

}  // namespace

Text format_date_text(const ClockReading& reading)
{
    Text year;
    if (reading.year >= 1980 && reading.year <= 2099) {
        int y = reading.year - 1900;
        year = y < 100 ? "19" + two_digits(y) : "20" + two_digits(y - 100);
    } else {
        year = two_digits(reading.year / 100) + two_digits(reading.year % 100);
    }
    return two_digits(reading.month) + "-" + two_digits(reading.day) + "-" + year;
}

Text format_time_text(const ClockReading& reading)
{
    int hour = reading.hour, minute = reading.minute, second = reading.second;
    if (reading.nanosecond >= 500000000L)
        ++second;
    if (second == 60)
        second = 0, ++minute;
    if (minute == 60)
        minute = 0, ++hour;
    // The hour is not brought back to 0: the date has not moved on either.
    return two_digits(hour) + ":" + two_digits(minute) + ":" + two_digits(second);
}

Text read_date_text(std::source_location where)
{
    OperationScope scope(where);
    return format_date_text(host_read_clock());
}

Text read_time_text(std::source_location where)
{
    OperationScope scope(where);
    return format_time_text(host_read_clock());
}
