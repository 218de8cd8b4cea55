// The Windows host's names: drives and their current directories, folders listed, kinds
// of entry, the limits of a name, and the characters that cmd.exe would act on.
#include "host_win32.h"

#include <cstring>

namespace {

// The root of a path: "C:\" (its letter in upper case) or a share's "\\server\share\"; else empty.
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

// A directory as Windows gives it, in the runtime's form: no separator at its end below the root.
Text directory_in_form(const Text& directory)
{
    Text root = root_of(directory);
    Text rest = directory.size() > root.size() ? directory.substr(root.size()) : Text{};
    while (!rest.empty() && rest.back() == '\\')
        rest.pop_back();
    return root + rest;
}

}  // namespace

HostCondition host_current_directory(Text& directory)
{
    DWORD size = GetCurrentDirectoryW(0, nullptr);
    std::wstring buffer(size, L'\0');
    DWORD length = GetCurrentDirectoryW(size, buffer.data());
    if (length == 0 || length >= size)
        return win32_last_condition();
    directory = win32_text_of(buffer.c_str(), static_cast<int>(length));
    return HostCondition::none;
}

HostCondition host_drive_root(Text& name, Text& root)
{
    if (name.size() >= 2 && name[1] == ':') {
        root = root_of(name);
        if (root[0] < 'A' || root[0] > 'Z' || GetDriveTypeW(win32_wide_of(root).c_str()) == DRIVE_NO_ROOT_DIR)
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

HostCondition host_current_directory_on(const Text& root, Text& directory)
{
    // Each drive has its own current directory, kept by cmd.exe in the hidden variables "=C:"
    // and the like: GetFullPathName of the bare drive finds it.
    Text current;
    HostCondition condition = host_current_directory(current);
    if (condition != HostCondition::none)
        return condition;
    bool drive_letter = root.size() == 3 && root[1] == ':';
    if (root_of(current) == root || !drive_letter) {
        directory = directory_in_form(current);
        return HostCondition::none;
    }
    std::wstring drive = win32_wide_of(root.substr(0, 2));
    DWORD size = GetFullPathNameW(drive.c_str(), 0, nullptr, nullptr);
    std::wstring buffer(size, L'\0');
    DWORD length = GetFullPathNameW(drive.c_str(), size, buffer.data(), nullptr);
    if (length == 0 || length >= size)
        return win32_last_condition();
    directory = directory_in_form(win32_text_of(buffer.c_str(), static_cast<int>(length)));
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
    DWORD attributes = GetFileAttributesW(win32_wide_of(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return EntryKind::missing;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return EntryKind::directory;
    return attributes & FILE_ATTRIBUTE_DEVICE ? EntryKind::other : EntryKind::file;
}

EntryKind host_entry_kind_unfollowed(const Text& path)
{
    DWORD attributes = GetFileAttributesW(win32_wide_of(path).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return EntryKind::link;
    return host_entry_kind(path);
}

HostCondition host_list_directory(const Text& path, std::vector<Text>& names)
{
    WIN32_FIND_DATAW found {};
    Text pattern = path.back() == '\\' ? path + "*" : path + "\\*";
    HANDLE search = FindFirstFileW(win32_wide_of(pattern).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_FILE_NOT_FOUND ? HostCondition::none : win32_last_condition();
    do {
        if (wcscmp(found.cFileName, L".") != 0 && wcscmp(found.cFileName, L"..") != 0)
            names.push_back(win32_text_of(found.cFileName));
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

bool host_shape_component(Text&)
{
    return true;
}

HostCondition host_remove_file(const Text& path)
{
    return DeleteFileW(win32_wide_of(path).c_str()) ? HostCondition::none : win32_last_condition();
}

HostCondition host_real_path(const Text& path, Text& real)
{
    if (GetFileAttributesW(win32_wide_of(path).c_str()) == INVALID_FILE_ATTRIBUTES)
        return win32_last_condition();
    real = path;
    return HostCondition::none;
}

bool host_names_resolve_alike()
{
    return false;
}

bool host_refused_in_command(char c)
{
    // cmd.exe splits a command at & and |, escapes with ^, expands %NAME% and, with
    // delayed expansion, !NAME!, and takes a / as the start of a switch.
    return c != '\0' && std::strchr("&^%!/", c) != nullptr;
}
