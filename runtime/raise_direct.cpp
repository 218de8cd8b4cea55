// A run-time error in a program without C++ exceptions (MS-DOS): the report and the end
// sequence run at once, from where the error was raised; nothing of the failing operation
// runs on.
#include "errors.h"
#include "program.h"

void leave_with_run_time_error(int number)
{
    report_and_end(number);
}

void run_guarded(void (*step)())
{
    step();
}
