// The Windows host's process (start, command tail, environment, standard handles, key wait,
// clock, child processes) and what its other files share: the error table and the texts.
#include "host_win32.h"

#include <string>

namespace {

// The command line after the program's name, as host_command_tail gives it.
Text command_tail;

// Texts are 8-bit; Windows names and command lines are UTF-16. The console's code page
// (the OEM one without a console) turns one into the other, both ways.
UINT text_code_page = CP_OEMCP;

// The error mode found at start, which commands get, and the run's own.
UINT found_error_mode = 0;
UINT run_error_mode = 0;

}  // namespace

HostCondition condition_of_win32_error(unsigned long error)
{
    // The one table: Windows kept MS-DOS's codes (2 to 5 and 8 from the handle functions,
    // 19 to 31 the critical errors, 32 and 33 sharing, 82 a directory entry not made).
    switch (error) {
    case ERROR_SUCCESS:
        return HostCondition::none;
    case ERROR_FILE_NOT_FOUND:
        return HostCondition::file_not_found;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY:
        return HostCondition::path_not_found;
    case ERROR_TOO_MANY_OPEN_FILES:
        return HostCondition::too_many_open_files;
    case ERROR_ACCESS_DENIED:
        return HostCondition::access_denied;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return HostCondition::out_of_memory;
    case ERROR_WRITE_PROTECT:
        return HostCondition::write_protected;
    case ERROR_BAD_UNIT:
        return HostCondition::no_such_unit;
    case ERROR_NOT_READY:
        return HostCondition::drive_not_ready;
    case ERROR_NOT_DOS_DISK:
        return HostCondition::media_unknown;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return HostCondition::sharing_violation;
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_DISK_FULL:
        return HostCondition::disk_full;
    case ERROR_CANNOT_MAKE:
        return HostCondition::directory_full;
    default:
        return HostCondition::general_failure;
    }
}

HostCondition win32_last_condition()
{
    return condition_of_win32_error(GetLastError());
}

const wchar_t* text_after_program_name(const wchar_t* line)
{
    // Windows ends argv[0] at the closing quote when the line begins with one, else at the
    // first blank or tab; quotes further on are part of the name.
    if (*line == L'"') {
        ++line;
        while (*line && *line != L'"')
            ++line;
        return *line ? line + 1 : line;
    }
    while (*line && *line != L' ' && *line != L'\t')
        ++line;
    return line;
}

std::wstring win32_wide_of(const Text& text)
{
    if (text.empty())
        return {};
    int length = MultiByteToWideChar(text_code_page, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(text_code_page, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

Text win32_text_of(const wchar_t* wide, int length)
{
    // A character that the code page lacks becomes "?", so a name that holds one is refused:
    // best fit would write a look-alike (a full-width quotation mark as '"'). UTF-8 needs none.
    if (length < 0)
        length = static_cast<int>(wcslen(wide));
    if (length == 0)
        return {};
    DWORD flags = text_code_page == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
    int size = WideCharToMultiByte(text_code_page, flags, wide, length, nullptr, 0, nullptr, nullptr);
    Text text(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(text_code_page, flags, wide, length, text.data(), size, nullptr, nullptr);
    return text;
}

namespace {

// The console's Ctrl-C and Ctrl-Break handler: they do nothing to Kestrel.
BOOL WINAPI on_console_event(DWORD event)
{
    // A handler routine, unlike the ignore flag, is not inherited: a command gets Ctrl-C as found.
    return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
}

// Writes every byte unless the handle refuses.
void write_all(HANDLE handle, const char* bytes, std::size_t count)
{
    while (count > 0) {
        DWORD written = 0;
        if (!WriteFile(handle, bytes, static_cast<DWORD>(count), &written, nullptr) || written == 0)
            return;
        bytes += written;
        count -= written;
    }
}

// Whether a virtual key is a modifier or a lock, which alone is no key for the key wait.
bool modifier_key(WORD key)
{
    switch (key) {
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL:
    case VK_LWIN:
    case VK_RWIN:
        return true;
    }
    return false;
}

// A child's start-up information with 0, 1 and 2 or their replacements, the only handles inherited.
STARTUPINFOW startup_with_handles(const int* standard_handles)
{
    STARTUPINFOW startup {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    HANDLE* targets[] = {&startup.hStdInput, &startup.hStdOutput, &startup.hStdError};
    for (int handle = 0; handle < 3; ++handle) {
        int descriptor = standard_handles && standard_handles[handle] >= 0 ? standard_handles[handle] : handle;
        *targets[handle] = win32_handle_of(descriptor);
        SetHandleInformation(*targets[handle], HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    }
    return startup;
}

}  // namespace

bool host_start(int, char**)
{
    text_code_page = GetConsoleCP();
    if (text_code_page == 0)
        text_code_page = GetOEMCP();
    command_tail = win32_text_of(text_after_program_name(GetCommandLineW()));
    // A drive that is not ready or a disk that is write-protected comes back as an error
    // of the call, never as the system's dialog box.
    found_error_mode = GetErrorMode();
    run_error_mode = found_error_mode | SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX;
    SetErrorMode(run_error_mode);
    // Without a console there is no Ctrl-C to ignore, so a refusal here is no failure.
    SetConsoleCtrlHandler(on_console_event, TRUE);
    return true;
}

Text host_command_tail()
{
    return command_tail;
}

bool host_environment_value(const char* name, Text& value)
{
    // Windows matches the names without regard to case and keeps them as set ("ComSpec");
    // MS-DOS programs see them in upper case, as SET writes them.
    wchar_t* block = GetEnvironmentStringsW();
    if (!block)
        return false;
    bool found = false;
    for (const wchar_t* entry = block; *entry && !found; entry += wcslen(entry) + 1) {
        Text text = win32_text_of(entry);
        std::size_t equals = text.find('=', 1);
        if (equals != Text::npos && upper_case(text.substr(0, equals)) == name) {
            value = text.substr(equals + 1);
            found = true;
        }
    }
    FreeEnvironmentStringsW(block);
    return found;
}

void host_exit(int status)
{
    ExitProcess(static_cast<UINT>(status));
}

bool host_is_terminal(int handle)
{
    DWORD mode = 0;
    return GetConsoleMode(win32_handle_of(handle), &mode) != 0;
}

void host_write_standard_output(const Text& bytes)
{
    write_all(win32_handle_of(1), bytes.data(), bytes.size());
}

void host_write_host_line(int handle, const Text& line)
{
    Text bytes = line + "\r\n";
    write_all(win32_handle_of(handle), bytes.data(), bytes.size());
}

bool host_error_output_is_standard_output()
{
    HANDLE output = win32_handle_of(1);
    HANDLE error = win32_handle_of(2);
    if (output == error || error == INVALID_HANDLE_VALUE || error == nullptr)
        return true;
    DWORD mode = 0;
    if (GetConsoleMode(output, &mode) && GetConsoleMode(error, &mode))
        return true;
    BY_HANDLE_FILE_INFORMATION output_file {}, error_file {};
    return GetFileInformationByHandle(output, &output_file) && GetFileInformationByHandle(error, &error_file) &&
           output_file.dwVolumeSerialNumber == error_file.dwVolumeSerialNumber &&
           output_file.nFileIndexHigh == error_file.nFileIndexHigh &&
           output_file.nFileIndexLow == error_file.nFileIndexLow;
}

void host_wait_for_key()
{
    HANDLE input = win32_handle_of(0);
    DWORD found_mode = 0;
    bool have_mode = GetConsoleMode(input, &found_mode) != 0;
    // Without processed input Ctrl-C arrives as a key press like any other.
    if (have_mode)
        SetConsoleMode(input, found_mode & ~static_cast<DWORD>(ENABLE_PROCESSED_INPUT | ENABLE_LINE_INPUT |
                                                               ENABLE_ECHO_INPUT));
    FlushConsoleInputBuffer(input);
    for (;;) {
        INPUT_RECORD record {};
        DWORD count = 0;
        if (!ReadConsoleInputW(input, &record, 1, &count) || count == 0)
            break;
        // A key, not the release of one nor Shift or Ctrl alone: MS-DOS read characters.
        if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown &&
            !modifier_key(record.Event.KeyEvent.wVirtualKeyCode))
            break;
    }
    if (have_mode)
        SetConsoleMode(input, found_mode);
}

ClockReading host_read_clock()
{
    SYSTEMTIME now {};
    GetLocalTime(&now);
    return ClockReading{now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond,
                        static_cast<long>(now.wMilliseconds) * 1000000L};
}

std::size_t host_longest_command() { return 124; }

bool host_reports_command_status() { return true; }

HostCondition host_run_program(const Text& path, const std::vector<Text>& arguments, int& status,
                               const int* standard_handles, bool search_path)
{
    // The command line as MS-DOS hands a command tail over: cmd.exe splits it itself.
    Text line = "\"" + path + "\"";
    for (std::size_t i = 1; i < arguments.size(); ++i)
        line += " " + arguments[i];
    std::wstring application = win32_wide_of(path);
    std::wstring command_line = win32_wide_of(line);

    STARTUPINFOW startup = startup_with_handles(standard_handles);

    // The command meets critical errors under the error mode that Kestrel found.
    SetErrorMode(found_error_mode);
    PROCESS_INFORMATION process {};
    BOOL started = CreateProcessW(search_path ? nullptr : application.c_str(), command_line.data(), nullptr,
                                  nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
    DWORD error = started ? ERROR_SUCCESS : GetLastError();
    SetErrorMode(run_error_mode);
    if (!started)
        return error == ERROR_SUCCESS ? HostCondition::general_failure : condition_of_win32_error(error);

    CloseHandle(process.hThread);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD exit_code = 0;
    GetExitCodeProcess(process.hProcess, &exit_code);
    CloseHandle(process.hProcess);
    // As cmd.exe shows it in ERRORLEVEL: 32 bits, signed.
    status = static_cast<int>(exit_code);
    return HostCondition::none;
}
