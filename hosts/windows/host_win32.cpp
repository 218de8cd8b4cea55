// The Windows host: files, the keyboard, Ctrl-C, the clock and child processes. The
// console screen is in screen_win32.cpp.
#include "host_win32.h"

#include <windows.h>

#include <string>

namespace {

Text command_tail;

// Texts are 8-bit; Windows names and command lines are UTF-16. The console's code page
// (the OEM one without a console) turns one into the other, both ways.
UINT text_code_page = CP_OEMCP;

UINT found_error_mode = 0;
UINT run_error_mode = 0;

// Descriptors 0, 1 and 2 are the standard handles; files opened here count from 3.
struct OpenHandle {
    HANDLE handle = INVALID_HANDLE_VALUE;
    bool at_end = false;  // every write goes to the end of the file as it is then
};
std::vector<OpenHandle> open_handles;
constexpr int first_file_descriptor = 3;

}  // namespace

// The one table from Win32 errors to the MS-DOS conditions. Windows kept MS-DOS's codes:
// 2 to 5 and 8 from the handle functions, 19 to 31 from the critical-error codes plus 19,
// 32 and 33 from sharing, 82 for a directory entry that cannot be made.
HostCondition condition_of_win32_error(unsigned long error)
{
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

// Windows ends argv[0] at the closing quote when the line begins with one, else at the
// first blank or tab; quotes further on are part of the name.
const wchar_t* text_after_program_name(const wchar_t* line)
{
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

namespace {

HostCondition last_condition()
{
    return condition_of_win32_error(GetLastError());
}

std::wstring wide_of(const Text& text)
{
    if (text.empty())
        return {};
    int length = MultiByteToWideChar(text_code_page, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(text_code_page, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

// A character that the code page lacks becomes its default character, "?": a name that
// holds one is then refused instead of naming some other file. Without WC_NO_BEST_FIT_CHARS
// Windows would write a look-alike instead: a full-width quotation mark as '"', "\u0101"
// as "a". UTF-8 takes no such flag, and needs none.
Text text_of(const wchar_t* wide, int length = -1)
{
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

// Ctrl-C and Ctrl-Break do nothing to Kestrel, also while it waits for a command. A
// handler routine, unlike the ignore flag, is not inherited: a command gets Ctrl-C as
// Kestrel found it.
BOOL WINAPI on_console_event(DWORD event)
{
    return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
}

HANDLE handle_of(int descriptor)
{
    switch (descriptor) {
    case 0:
        return GetStdHandle(STD_INPUT_HANDLE);
    case 1:
        return GetStdHandle(STD_OUTPUT_HANDLE);
    case 2:
        return GetStdHandle(STD_ERROR_HANDLE);
    }
    std::size_t index = static_cast<std::size_t>(descriptor - first_file_descriptor);
    if (descriptor < first_file_descriptor || index >= open_handles.size())
        return INVALID_HANDLE_VALUE;
    return open_handles[index].handle;
}

int new_descriptor(HANDLE handle, bool at_end)
{
    std::size_t index = 0;
    while (index < open_handles.size() && open_handles[index].handle != INVALID_HANDLE_VALUE)
        ++index;
    if (index == open_handles.size())
        open_handles.emplace_back();
    open_handles[index] = {handle, at_end};
    return static_cast<int>(index) + first_file_descriptor;
}

OpenHandle* open_handle(int descriptor)
{
    std::size_t index = static_cast<std::size_t>(descriptor - first_file_descriptor);
    if (descriptor < first_file_descriptor || index >= open_handles.size())
        return nullptr;
    return &open_handles[index];
}

// Opens a name shared for reading and writing, as MS-DOS's compatibility mode lets the
// board go on writing its log. Handles are not inherited: a command gets none of them.
HostCondition open_handle_for(const Text& path, DWORD access, DWORD disposition, bool at_end, int& descriptor)
{
    HANDLE handle = CreateFileW(wide_of(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        descriptor = -1;
        return last_condition();
    }
    // Only a disk file has an end to write at; a device takes its bytes as they come.
    descriptor = new_descriptor(handle, at_end && GetFileType(handle) == FILE_TYPE_DISK);
    return HostCondition::none;
}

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

// The root of a path that Windows gives: "C:\" (its letter in upper case) or a share's
// "\\server\share\"; empty for anything else.
Text root_of(const Text& path)
{
    if (path.size() >= 2 && path[1] == ':')
        return Text{static_cast<char>(path[0] >= 'a' && path[0] <= 'z' ? path[0] - 0x20 : path[0]), ':', '\\'};
    if (path.compare(0, 2, "\\\\") != 0)
        return {};
    std::size_t server_end = path.find('\\', 2);
    if (server_end == Text::npos)
        return {};
    std::size_t share_end = path.find('\\', server_end + 1);
    return (share_end == Text::npos ? path : path.substr(0, share_end)) + "\\";
}

// A directory as Windows gives it, in the form the names layer builds on: the root in
// its own form and no separator at the end below the root.
Text directory_in_form(const Text& directory)
{
    Text root = root_of(directory);
    Text rest = directory.size() > root.size() ? directory.substr(root.size()) : Text{};
    while (!rest.empty() && rest.back() == '\\')
        rest.pop_back();
    return root + rest;
}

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

}  // namespace

bool host_start(int, char**)
{
    text_code_page = GetConsoleCP();
    if (text_code_page == 0)
        text_code_page = GetOEMCP();
    command_tail = text_of(text_after_program_name(GetCommandLineW()));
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

// Windows matches the names of the environment without regard to case and keeps them as
// they were set ("ComSpec"); MS-DOS programs see them in upper case, as SET writes them.
bool host_environment_value(const char* name, Text& value)
{
    wchar_t* block = GetEnvironmentStringsW();
    if (!block)
        return false;
    bool found = false;
    for (const wchar_t* entry = block; *entry && !found; entry += wcslen(entry) + 1) {
        Text text = text_of(entry);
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
    return GetConsoleMode(handle_of(handle), &mode) != 0;
}

void host_write_standard_output(const Text& bytes)
{
    write_all(handle_of(1), bytes.data(), bytes.size());
}

void host_wait_for_key()
{
    HANDLE input = handle_of(0);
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

HostCondition host_current_directory(Text& directory)
{
    DWORD size = GetCurrentDirectoryW(0, nullptr);
    std::wstring buffer(size, L'\0');
    DWORD length = GetCurrentDirectoryW(size, buffer.data());
    if (length == 0 || length >= size)
        return last_condition();
    directory = text_of(buffer.c_str(), static_cast<int>(length));
    return HostCondition::none;
}

HostCondition host_drive_root(Text& name, Text& root)
{
    if (name.size() >= 2 && name[1] == ':') {
        root = root_of(name);
        if (root[0] < 'A' || root[0] > 'Z' || GetDriveTypeW(wide_of(root).c_str()) == DRIVE_NO_ROOT_DIR)
            return HostCondition::no_such_unit;
        name.erase(0, 2);
        return HostCondition::none;
    }
    Text directory;
    if (host_current_directory(directory) != HostCondition::none || root_of(directory).empty())
        return HostCondition::no_such_unit;
    root = root_of(directory);
    return HostCondition::none;
}

// Each drive has its own current directory, kept by cmd.exe in the hidden variables
// "=C:" and the like: GetFullPathName of the bare drive finds it.
HostCondition host_current_directory_on(const Text& root, Text& directory)
{
    Text current;
    HostCondition condition = host_current_directory(current);
    if (condition != HostCondition::none)
        return condition;
    bool drive_letter = root.size() == 3 && root[1] == ':';
    if (root_of(current) == root || !drive_letter) {
        directory = directory_in_form(current);
        return HostCondition::none;
    }
    std::wstring drive = wide_of(root.substr(0, 2));
    DWORD size = GetFullPathNameW(drive.c_str(), 0, nullptr, nullptr);
    std::wstring buffer(size, L'\0');
    DWORD length = GetFullPathNameW(drive.c_str(), size, buffer.data(), nullptr);
    if (length == 0 || length >= size)
        return last_condition();
    directory = directory_in_form(text_of(buffer.c_str(), static_cast<int>(length)));
    return HostCondition::none;
}

char host_separator()
{
    return '\\';
}

bool host_file_system_matches_case()
{
    return true;
}

EntryKind host_entry_kind(const Text& path)
{
    DWORD attributes = GetFileAttributesW(wide_of(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return EntryKind::missing;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return EntryKind::directory;
    return attributes & FILE_ATTRIBUTE_DEVICE ? EntryKind::other : EntryKind::file;
}

HostCondition host_list_directory(const Text& path, std::vector<Text>& names)
{
    WIN32_FIND_DATAW found {};
    Text pattern = path.back() == '\\' ? path + "*" : path + "\\*";
    HANDLE search = FindFirstFileW(wide_of(pattern).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_FILE_NOT_FOUND ? HostCondition::none : last_condition();
    do {
        if (wcscmp(found.cFileName, L".") != 0 && wcscmp(found.cFileName, L"..") != 0)
            names.push_back(text_of(found.cFileName));
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return HostCondition::none;
}

std::size_t host_longest_component()
{
    return 255;
}

std::size_t host_longest_path()
{
    return MAX_PATH - 1;
}

HostCondition host_remove_file(const Text& path)
{
    return DeleteFileW(wide_of(path).c_str()) ? HostCondition::none : last_condition();
}

HostCondition host_open_file(const Text& path, OpenMode mode, int& descriptor)
{
    DWORD access = mode == OpenMode::reading     ? GENERIC_READ
                   : mode == OpenMode::appending ? GENERIC_READ | GENERIC_WRITE
                                                 : GENERIC_WRITE;
    return open_handle_for(path, access, OPEN_EXISTING, mode != OpenMode::reading, descriptor);
}

HostCondition host_create_file(const Text& path, const FileIdentity*)
{
    // CREATE_NEW: a log that another program created in the meantime is not touched here.
    HANDLE handle = CreateFileW(wide_of(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS)
            return HostCondition::none;
        if (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL)
            return HostCondition::directory_full;
        return condition_of_win32_error(error);
    }
    CloseHandle(handle);
    return HostCondition::none;
}

FileKind host_file_kind(int descriptor)
{
    HANDLE handle = handle_of(descriptor);
    DWORD type = GetFileType(handle);
    if (type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE)
        return FileKind::device;
    BY_HANDLE_FILE_INFORMATION information {};
    if (GetFileInformationByHandle(handle, &information) &&
        (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return FileKind::directory;
    return FileKind::disk;
}

HostCondition host_file_size(int descriptor, std::uint64_t& size)
{
    LARGE_INTEGER found {};
    if (!GetFileSizeEx(handle_of(descriptor), &found))
        return last_condition();
    size = static_cast<std::uint64_t>(found.QuadPart);
    return HostCondition::none;
}

HostCondition host_read_at(int descriptor, std::uint64_t offset, char* buffer, std::size_t count,
                           std::size_t& delivered)
{
    OVERLAPPED position {};
    position.Offset = static_cast<DWORD>(offset);
    position.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD read = 0;
    delivered = 0;
    if (!ReadFile(handle_of(descriptor), buffer, static_cast<DWORD>(count), &read, &position))
        return GetLastError() == ERROR_HANDLE_EOF ? HostCondition::none : last_condition();
    delivered = read;
    return HostCondition::none;
}

HostCondition host_read(int descriptor, char* buffer, std::size_t count, std::size_t& delivered)
{
    DWORD read = 0;
    delivered = 0;
    if (!ReadFile(handle_of(descriptor), buffer, static_cast<DWORD>(count), &read, nullptr)) {
        // A pipe whose writer has gone has come to its end.
        DWORD error = GetLastError();
        return error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF ? HostCondition::none
                                                                       : condition_of_win32_error(error);
    }
    delivered = read;
    return HostCondition::none;
}

HostCondition host_set_write_position(int descriptor, std::uint64_t offset)
{
    LARGE_INTEGER position {};
    position.QuadPart = static_cast<LONGLONG>(offset);
    if (!SetFilePointerEx(handle_of(descriptor), position, nullptr, FILE_BEGIN))
        return last_condition();
    if (OpenHandle* open = open_handle(descriptor))
        open->at_end = false;
    return HostCondition::none;
}

HostCondition host_write(int descriptor, const char* buffer, std::size_t count, std::size_t& written)
{
    // Both offsets at FFFFFFFFh write at the end of the file as it is at that moment, so
    // that lines the board writes at the same time are never overwritten.
    OVERLAPPED end_of_file {};
    end_of_file.Offset = 0xFFFFFFFF;
    end_of_file.OffsetHigh = 0xFFFFFFFF;
    OpenHandle* open = open_handle(descriptor);
    DWORD done = 0;
    written = 0;
    if (!WriteFile(handle_of(descriptor), buffer, static_cast<DWORD>(count), &done,
                   open && open->at_end ? &end_of_file : nullptr))
        return last_condition();
    written = done;
    return HostCondition::none;
}

HostCondition host_flush_to_disk(int descriptor)
{
    if (FlushFileBuffers(handle_of(descriptor)))
        return HostCondition::none;
    DWORD error = GetLastError();
    if (error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED)
        return HostCondition::none;
    return condition_of_win32_error(error);
}

HostCondition host_close(int descriptor)
{
    OpenHandle* open = open_handle(descriptor);
    if (!open || open->handle == INVALID_HANDLE_VALUE)
        return HostCondition::none;
    HANDLE handle = open->handle;
    *open = {};
    return CloseHandle(handle) ? HostCondition::none : last_condition();
}

HostCondition host_open_for_redirection(const Text& path, bool append, bool input, int& descriptor)
{
    if (input)
        return open_handle_for(path, GENERIC_READ, OPEN_EXISTING, false, descriptor);
    return open_handle_for(path, GENERIC_WRITE, append ? OPEN_ALWAYS : CREATE_ALWAYS, append, descriptor);
}

ClockReading host_read_clock()
{
    SYSTEMTIME now {};
    GetLocalTime(&now);
    return ClockReading{now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond,
                        static_cast<long>(now.wMilliseconds) * 1000000L};
}

HostCondition host_run_program(const Text& path, const std::vector<Text>& arguments, int& status,
                               const int* standard_handles, bool search_path)
{
    // The command line as MS-DOS hands a command tail over: cmd.exe splits it itself.
    Text line = "\"" + path + "\"";
    for (std::size_t i = 1; i < arguments.size(); ++i)
        line += " " + arguments[i];
    std::wstring application = wide_of(path);
    std::wstring command_line = wide_of(line);

    STARTUPINFOW startup {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    HANDLE* targets[] = {&startup.hStdInput, &startup.hStdOutput, &startup.hStdError};
    for (int handle = 0; handle < 3; ++handle) {
        int descriptor = standard_handles && standard_handles[handle] >= 0 ? standard_handles[handle] : handle;
        *targets[handle] = handle_of(descriptor);
        // Only the three standard handles are inherited; every other handle is opened
        // uninheritable.
        SetHandleInformation(*targets[handle], HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    }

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

std::wstring win32_wide_of(const Text& text)
{
    return wide_of(text);
}

void* win32_handle_of(int descriptor)
{
    return handle_of(descriptor);
}

void host_write_host_line(int handle, const Text& line)
{
    Text bytes = line + "\r\n";
    write_all(handle_of(handle), bytes.data(), bytes.size());
}

bool host_error_output_is_standard_output()
{
    HANDLE output = handle_of(1);
    HANDLE error = handle_of(2);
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

bool host_shape_component(Text&)
{
    return true;
}
