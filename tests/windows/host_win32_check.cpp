// Checks two rules of the Windows host under Wine: the table from Win32 error codes to MS-DOS
// conditions, whose rows Wine mostly cannot bring about (a floppy, a full disk), and where the
// command tail begins. Prints each wrong row and exits with 1 when there is one.
#include <windows.h>

#include <cstdio>
#include <cwchar>

#include "host_win32.h"

namespace {

struct ErrorCase {
    unsigned long error;
    HostCondition condition;
    const char* name;  // the code and, where it shows, the run-time error a user then sees
};

const ErrorCase error_cases[] = {
    {ERROR_SUCCESS, HostCondition::none, "0 success"},
    {ERROR_FILE_NOT_FOUND, HostCondition::file_not_found, "2 file not found: 53 reading"},
    {ERROR_PATH_NOT_FOUND, HostCondition::path_not_found, "3 path not found: 76"},
    {ERROR_TOO_MANY_OPEN_FILES, HostCondition::too_many_open_files, "4 too many open files"},
    {ERROR_ACCESS_DENIED, HostCondition::access_denied, "5 access denied: 75"},
    {ERROR_NOT_ENOUGH_MEMORY, HostCondition::out_of_memory, "8 not enough memory: 7 at a command"},
    {ERROR_OUTOFMEMORY, HostCondition::out_of_memory, "14 out of memory: 7 at a command"},
    {ERROR_WRITE_PROTECT, HostCondition::write_protected, "19 write-protected disk: 70"},
    {ERROR_BAD_UNIT, HostCondition::no_such_unit, "20 unknown unit: 68"},
    {ERROR_NOT_READY, HostCondition::drive_not_ready, "21 drive not ready: 71"},
    {ERROR_NOT_DOS_DISK, HostCondition::media_unknown, "26 unknown media type: 72"},
    {ERROR_SHARING_VIOLATION, HostCondition::sharing_violation, "32 sharing violation: 70"},
    {ERROR_LOCK_VIOLATION, HostCondition::sharing_violation, "33 lock violation: 70"},
    {ERROR_HANDLE_DISK_FULL, HostCondition::disk_full, "39 disk full: 61 writing"},
    {ERROR_DISK_FULL, HostCondition::disk_full, "112 disk full: 61 writing"},
    {ERROR_CANNOT_MAKE, HostCondition::directory_full, "82 directory entry cannot be made: 67"},
    // Names that Windows itself refuses, and a file where a folder should be.
    {ERROR_INVALID_NAME, HostCondition::path_not_found, "123 name syntax: 76"},
    {ERROR_BAD_PATHNAME, HostCondition::path_not_found, "161 bad path name: 76"},
    {ERROR_DIRECTORY, HostCondition::path_not_found, "267 not a directory: 76"},
    // The critical errors with no condition of their own are a general failure: 57
    // writing, 53 or 75 opening. Out of paper and a write fault are among them.
    {ERROR_CRC, HostCondition::general_failure, "23 data error"},
    {ERROR_SECTOR_NOT_FOUND, HostCondition::general_failure, "27 sector not found"},
    {ERROR_OUT_OF_PAPER, HostCondition::general_failure, "28 out of paper"},
    {ERROR_WRITE_FAULT, HostCondition::general_failure, "29 write fault"},
    {ERROR_READ_FAULT, HostCondition::general_failure, "30 read fault"},
    {ERROR_GEN_FAILURE, HostCondition::general_failure, "31 general failure"},
    {ERROR_INVALID_DRIVE, HostCondition::general_failure, "15 invalid drive: 53 reading, 75 appending"},
    // CreateProcess on a file that is not a program: not a memory failure, so 5.
    {ERROR_BAD_EXE_FORMAT, HostCondition::general_failure, "193 not a program: 5 at a command"},
};

struct TailCase {
    const wchar_t* line;
    const wchar_t* tail;
};

const TailCase tail_cases[] = {
    {L"kestrel.exe activity.log", L" activity.log"},
    {L"kestrel.exe", L""},
    {L"kestrel.exe   activity.log  /k", L"   activity.log  /k"},
    {L"kestrel.exe\tactivity.log", L"\tactivity.log"},
    // A quoted name ends at its closing quote, blanks inside it or not, and the tail
    // may follow with no blank between.
    {L"\"C:\\Kestrel Files\\kestrel.exe\" activity.log", L" activity.log"},
    {L"\"C:\\Kestrel\\kestrel.exe\"activity.log", L"activity.log"},
    {L"\"kestrel.exe", L""},
    // A quote inside an unquoted name does not group: the name ends at the first blank.
    {L"C:\\Ke\"strel Files\\kestrel.exe x", L" Files\\kestrel.exe x"},
    // Quotes in the tail are the tail's own.
    {L"kestrel.exe \"my log.txt\"", L" \"my log.txt\""},
};

}  // namespace

// Checks every row of both tables.
int main()
{
    int wrong = 0;
    for (const ErrorCase& c : error_cases) {
        HostCondition found = condition_of_win32_error(c.error);
        if (found != c.condition) {
            std::printf("Win32 error %s: condition %d, expected %d\n", c.name, static_cast<int>(found),
                        static_cast<int>(c.condition));
            ++wrong;
        }
    }
    for (const TailCase& c : tail_cases) {
        const wchar_t* found = text_after_program_name(c.line);
        if (std::wcscmp(found, c.tail) != 0) {
            std::printf("command line \"%ls\": tail \"%ls\", expected \"%ls\"\n", c.line, found, c.tail);
            ++wrong;
        }
    }
    return wrong == 0 ? 0 : 1;
}
