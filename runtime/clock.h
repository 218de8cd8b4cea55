// Date and time text: today's date as MM-DD-YYYY and the time of day as HH:MM:SS.
#pragma once

#include <source_location>

#include "clock_reading.h"
#include "text.h"

// The date text of a clock reading: month, "-", day, "-", four-digit year.
Text format_date_text(const ClockReading& reading);

// The time text of a clock reading, rounded to the nearest second at half a second;
// 23:59:59.50 and later give 24:00:00.
Text format_time_text(const ClockReading& reading);

// The same for the clock read at this moment.
Text read_date_text(std::source_location where = std::source_location::current());
Text read_time_text(std::source_location where = std::source_location::current());
