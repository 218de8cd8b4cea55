// The program search of a host whose programs are found by rules of its own (Windows:
// CreateProcess looks in the program's folder, the current one, the system's, then PATH;
// MS-DOS: COMMAND.COM, with its extensions): nothing is told before a program is started.
// The Windows and MS-DOS builds list this file, and so does the fake host of the tests
// (the end-to-end tests search for real).
#include "host.h"

Text host_program_folders(bool& from_path)
{
    from_path = false;
    return Text();
}

HostCondition host_find_program(const Text&, Text& path)
{
    path.clear();
    return HostCondition::general_failure;
}
