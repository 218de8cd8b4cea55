/*
 * Turns a reading of the host's clock into fixed-width date and time text. The two read functions
 * open an operation scope before they ask for the reading, so an outermost call sends the waiting
 * report lines first; the formatters work on the reading alone.
 */
#include "clock.h"

#include "call_site.h"
#include "host.h"

namespace {

// Two decimal digits of a value, written at out.
void put_two_digits(char* out, int value)
{
    out[0] = static_cast<char>('0' + value / 10 % 10);
    out[1] = static_cast<char>('0' + value % 10);
}

}  // namespace

Text format_date_text(const ClockReading& reading)
{
    char text[10] = {0, 0, '-', 0, 0, '-'};
    put_two_digits(text, reading.month);
    put_two_digits(text + 3, reading.day);
    if (reading.year >= 1980 && reading.year <= 2099) {
        // 2024 gives y = 124, hence 20 and 24; 1999 gives 99, hence 19 and 99.
        int y = reading.year - 1900;
        put_two_digits(text + 6, y < 100 ? 19 : 20);
        put_two_digits(text + 8, y < 100 ? y : y - 100);
    } else {
        put_two_digits(text + 6, reading.year / 100);
        put_two_digits(text + 8, reading.year % 100);
    }
    // The array is exactly full, with no terminating zero, so the length must be passed.
    return Text(text, sizeof text);
}

Text format_time_text(const ClockReading& reading)
{
    int hour = reading.hour, minute = reading.minute, second = reading.second;
    if (reading.nanosecond >= 500000000L)
        ++second;
    // Seconds carry before minutes, as one may set off the other: 10:59:59.5 becomes 11:00:00.
    if (second == 60)
        second = 0, ++minute;
    if (minute == 60)
        minute = 0, ++hour;
    // The hour is not brought back to 0: the date has not moved on either.
    char text[8] = {0, 0, ':', 0, 0, ':'};
    put_two_digits(text, hour);
    put_two_digits(text + 3, minute);
    put_two_digits(text + 6, second);
    return Text(text, sizeof text);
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
