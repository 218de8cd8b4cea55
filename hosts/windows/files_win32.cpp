// The Windows host's file guards: identities, the run's lock and the names that cmd.exe
// would act on. Windows keeps owners and modes in access lists that a new file inherits
// from its folder, so a created file needs no shaping here.
#include "host_win32.h"

#include <windows.h>

#include <cstring>

namespace {

bool identity_of(HANDLE handle, FileIdentity& identity)
{
    BY_HANDLE_FILE_INFORMATION information {};
    if (!GetFileInformationByHandle(handle, &information))
        return false;
    identity = {};
    identity.device = information.dwVolumeSerialNumber;
    identity.inode = (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
    return true;
}

HANDLE run_lock = nullptr;

}  // namespace

HostCondition host_file_identity(int descriptor, FileIdentity& identity)
{
    return identity_of(static_cast<HANDLE>(win32_handle_of(descriptor)), identity)
               ? HostCondition::none
               : condition_of_win32_error(GetLastError());
}

bool host_path_identity(const Text& path, FileIdentity& identity)
{
    HANDLE handle = CreateFileW(win32_wide_of(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    bool known = identity_of(handle, identity);
    CloseHandle(handle);
    return known;
}

bool host_descriptor_is_terminal(int, bool&)
{
    return false;
}

HostCondition host_real_path(const Text& path, Text& real)
{
    if (GetFileAttributesW(win32_wide_of(path).c_str()) == INVALID_FILE_ATTRIBUTES)
        return condition_of_win32_error(GetLastError());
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

// A file deleted while open keeps its name until its last handle closes, so the log
// cannot be held open across the deletion here.
bool host_keeps_deleted_files_open()
{
    return false;
}

bool host_line_feed_ends_line()
{
    return true;
}

bool host_is_privileged()
{
    return false;
}

bool host_changeable_by_others(const Text&, bool)
{
    return false;
}

bool host_link_of_others(const Text&)
{
    return false;
}

// A named mutex of the session, named after the folder: a kernel object that goes with
// the last handle to it, so with the process. Mutex names take no "\".
HostCondition host_lock_folder(const Text& folder, int& descriptor)
{
    std::wstring name = L"Local\\kestrel-run-";
    for (wchar_t c : win32_wide_of(folder))
        name += c == L'\\' ? L'/' : c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - 0x20) : c;
    HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
    if (!mutex)
        return condition_of_win32_error(GetLastError());
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        return HostCondition::sharing_violation;
    }
    run_lock = mutex;
    descriptor = -1;
    return HostCondition::none;
}

HostCondition host_flush_file_system(const Text&)
{
    // Flushing a whole volume takes administrator rights on Windows; each file that
    // Kestrel writes is flushed on its own as it is closed.
    return HostCondition::none;
}
