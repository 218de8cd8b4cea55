// The Windows host's own table, open to its check under Wine (tests/windows).
#pragma once

#include "host.h"

// The MS-DOS condition of a Win32 error code: Windows kept MS-DOS's own numbers for them.
HostCondition condition_of_win32_error(unsigned long error);
