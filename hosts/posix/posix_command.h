// What the POSIX host adds for kestrel-command, the interpreter that only this host builds
// (Windows has cmd.exe, MS-DOS COMMAND.COM).
#pragma once

#include <vector>

#include "host.h"

// kestrel-command's start: the start-up hygiene of host_start (standard handles, SIGCHLD,
// file-size limit) without the run's own dispositions; false when /dev/null cannot be opened.
bool host_start_interpreter();

// Runs a program in place of this process, which it becomes, with 0, 1 and 2 perhaps
// replaced and the dispositions found at start; returns only when it could not be run,
// with the condition of host_run_program.
HostCondition host_exec_program(const Text& path, const std::vector<Text>& arguments,
                                const int* standard_handles, bool search_path);
