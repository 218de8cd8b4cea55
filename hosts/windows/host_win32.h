// The Windows host's own rules and what its files share, open to their check under Wine
// (tests/windows).
#pragma once

#include <windows.h>

#include <string>

#include "host.h"

// The MS-DOS condition of a Win32 error code: Windows kept MS-DOS's own numbers for them.
HostCondition condition_of_win32_error(unsigned long error);
// The condition of the call that just failed (GetLastError).
HostCondition win32_last_condition();

// The raw command tail in a process's command line: what follows the program's name, the
// blank after it included.
const wchar_t* text_after_program_name(const wchar_t* line);

// A text as a Windows name or command line, and back, in the code page of the run's texts
// (the console's). A character that the code page lacks comes back as "?".
std::wstring win32_wide_of(const Text& text);
Text win32_text_of(const wchar_t* wide, int length = -1);

// The handle of a descriptor: 0, 1 and 2 the standard handles, the others opened by
// files_win32.cpp; INVALID_HANDLE_VALUE when it is not open.
HANDLE win32_handle_of(int descriptor);
