// A stand-in for cmd.exe: appends its whole command line, as Windows handed it over, to
// COMMANDS.TXT in the current folder, and exits with the status in RECORD_STATUS (0
// without it). Wine starts it when COMSPEC names it.
#include <windows.h>

#include <cwchar>
#include <string>

int main()
{
    const wchar_t* line = GetCommandLineW();
    int size = WideCharToMultiByte(CP_UTF8, 0, line, -1, nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, line, -1, bytes.data(), size, nullptr, nullptr);
    bytes += "\r\n";
    HANDLE record = CreateFileW(L"COMMANDS.TXT", FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    WriteFile(record, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(record);
    wchar_t status[16] = L"0";
    GetEnvironmentVariableW(L"RECORD_STATUS", status, 16);
    return static_cast<int>(std::wcstol(status, nullptr, 10));
}
