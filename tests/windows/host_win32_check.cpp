// Checks the Windows host's table from Win32 error codes to MS-DOS conditions, under Wine:
// the cases that Wine cannot bring about (a write-protected or absent floppy, a lock, a
// full disk) are shown here. Prints each wrong row and exits with 1 when there is one.
#include <windows.h>

#include <cstdio>

#include "host_win32.h"

namespace {

struct ErrorCase {
    unsigned long error;
    HostCondition condition;
    const char* name;
};

const ErrorCase cases[] = {
    {ERROR_SUCCESS, HostCondition::none, "success"},
    {ERROR_FILE_NOT_FOUND, HostCondition::file_not_found, "2 file not found"},
    {ERROR_PATH_NOT_FOUND, HostCondition::path_not_found, "3 path not found"},
    {ERROR_TOO_MANY_OPEN_FILES, HostCondition::too_many_open_files, "4 too many open files"},
    {ERROR_ACCESS_DENIED, HostCondition::access_denied, "5 access denied"},
    {ERROR_NOT_ENOUGH_MEMORY, HostCondition::out_of_memory, "8 not enough memory"},
    {ERROR_OUTOFMEMORY, HostCondition::out_of_memory, "14 out of memory"},
    {ERROR_WRITE_PROTECT, HostCondition::write_protected, "19 write-protected disk"},
    {ERROR_BAD_UNIT, HostCondition::no_such_unit, "20 unknown unit"},
    {ERROR_NOT_READY, HostCondition::drive_not_ready, "21 drive not ready"},
    {ERROR_NOT_DOS_DISK, HostCondition::media_unknown, "26 unknown media type"},
    {ERROR_SHARING_VIOLATION, HostCondition::sharing_violation, "32 sharing violation"},
    {ERROR_LOCK_VIOLATION, HostCondition::sharing_violation, "33 lock violation"},
    {ERROR_HANDLE_DISK_FULL, HostCondition::disk_full, "39 disk full"},
    {ERROR_DISK_FULL, HostCondition::disk_full, "112 disk full"},
    {ERROR_CANNOT_MAKE, HostCondition::directory_full, "82 directory entry cannot be made"},
    {ERROR_INVALID_NAME, HostCondition::path_not_found, "123 name syntax"},
    {ERROR_BAD_PATHNAME, HostCondition::path_not_found, "161 bad path name"},
    {ERROR_DIRECTORY, HostCondition::path_not_found, "267 not a directory"},
    // The critical errors with no condition of their own are a general failure (57).
    {ERROR_CRC, HostCondition::general_failure, "23 data error"},
    {ERROR_SECTOR_NOT_FOUND, HostCondition::general_failure, "27 sector not found"},
    {ERROR_GEN_FAILURE, HostCondition::general_failure, "31 general failure"},
    // CreateProcess on a file that is not a program: not a memory failure, so 5.
    {ERROR_BAD_EXE_FORMAT, HostCondition::general_failure, "193 not a program"},
    {ERROR_INVALID_DRIVE, HostCondition::general_failure, "15 invalid drive"},
};

}  // namespace

int main()
{
    int wrong = 0;
    for (const ErrorCase& c : cases) {
        HostCondition found = condition_of_win32_error(c.error);
        if (found != c.condition) {
            std::printf("Win32 error %s: condition %d, expected %d\n", c.name, static_cast<int>(found),
                        static_cast<int>(c.condition));
            ++wrong;
        }
    }
    return wrong == 0 ? 0 : 1;
}
