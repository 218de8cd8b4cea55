// The Windows host's own rules, open to their check under Wine (tests/windows).
#pragma once

#include "host.h"

#include <string>

// The MS-DOS condition of a Win32 error code: Windows kept MS-DOS's own numbers for them.
HostCondition condition_of_win32_error(unsigned long error);

// The raw command tail in a process's command line: what follows the program's name, the
// blank after it included.
const wchar_t* text_after_program_name(const wchar_t* line);

// For the file guards of files_win32.cpp: a text as a Windows name, and the handle of a
// descriptor (INVALID_HANDLE_VALUE when it is not open).
std::wstring win32_wide_of(const Text& text);
void* win32_handle_of(int descriptor);
