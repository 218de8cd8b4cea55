// A run-time error on a host with C++ exceptions: it unwinds to the program's entry,
// which reports it and ends the program. A program without exceptions has
// runtime/raise_direct.cpp instead.
#include <new>

#include "errors.h"
#include "program.h"

void leave_with_run_time_error(int number)
{
    throw RunTimeError{number};
}

void run_guarded(void (*step)())
{
    try {
        step();
    } catch (const RunTimeError& error) {
        report_and_end(error.number);
    } catch (const std::bad_alloc&) {
        report_and_end(error_out_of_string_space);
    }
}
