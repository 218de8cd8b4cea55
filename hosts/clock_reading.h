// A reading of the host's clock: the local calendar date and time of day, as
// host_read_clock gives it and the runtime's date and time texts take it.
#pragma once

struct ClockReading {
    int year, month, day, hour, minute, second;
    long nanosecond;
};
