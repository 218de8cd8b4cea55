// The Windows host's own rules, open to their check under Wine (tests/windows).
#pragma once

#include "host.h"

// The MS-DOS condition of a Win32 error code: Windows kept MS-DOS's own numbers for them.
HostCondition condition_of_win32_error(unsigned long error);

// The raw command tail in a process's command line: what follows the program's name, the
// blank after it included.
const wchar_t* text_after_program_name(const wchar_t* line);
