// A stand-in for cmd.exe: appends its whole command line to COMMANDS.TXT in the current folder
// and exits with RECORD_STATUS (0 without it); with RECORD_ECHO, also writes "interpreter: " and
// the line after its name to standard output, so that a report shows where the command ran.
#include <windows.h>

#include <cwchar>
#include <string>

namespace {

// A wide text in UTF-8.
std::string utf8_of(const wchar_t* text)
{
    int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes.data(), size, nullptr, nullptr);
    return bytes;
}

// The command line after the program's name (quoted or ended by a blank) and the blanks after it.
const wchar_t* after_program_name(const wchar_t* line)
{
    if (*line == L'"') {
        line = std::wcschr(line + 1, L'"');
        line = line ? line + 1 : L"";
    } else {
        while (*line && *line != L' ' && *line != L'\t')
            ++line;
    }
    while (*line == L' ' || *line == L'\t')
        ++line;
    return line;
}

// Writes the bytes to a handle.
void write_to(HANDLE handle, const std::string& bytes)
{
    DWORD written = 0;
    WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

}  // namespace

// Records the command line, echoes it when asked, and exits with the status asked for.
int main()
{
    const wchar_t* line = GetCommandLineW();
    HANDLE record = CreateFileW(L"COMMANDS.TXT", FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    write_to(record, utf8_of(line) + "\r\n");
    CloseHandle(record);
    if (GetEnvironmentVariableW(L"RECORD_ECHO", nullptr, 0) != 0)
        write_to(GetStdHandle(STD_OUTPUT_HANDLE), "interpreter: " + utf8_of(after_program_name(line)) + "\r\n");
    wchar_t status[16] = L"0";
    GetEnvironmentVariableW(L"RECORD_STATUS", status, 16);
    return static_cast<int>(std::wcstol(status, nullptr, 10));
}
