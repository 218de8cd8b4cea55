// A run-time error in a program without C++ exceptions (MS-DOS): the report and the end
// sequence run at once, from where the error was raised; nothing of the failing operation
// runs on.
#include "call_site.h"
#include "errors.h"
#include "host.h"
#include "program.h"

void leave_with_run_time_error(int number)
{
    report_and_end(number);
}

void run_guarded(void (*step)())
{
    step();
}

void end_run_from_host(HostEnd end)
{
    switch (end) {
    case HostEnd::dos_too_old:
        report_and_end(message_requires_dos);
    case HostEnd::division_by_zero:
        raise_run_time_error(error_division_by_zero);
    case HostEnd::processor_fault:
        raise_run_time_error(error_internal);
    case HostEnd::out_of_memory:
        // The report's lines that wait are written first: the room they hold is then free
        // for the report of error 14, which must not need more memory than was set aside.
        send_waiting_output();
        raise_run_time_error(error_out_of_string_space);
    }
    raise_run_time_error(error_internal);
}
