// The Windows host's files: descriptors over handles, opening, reading and writing, and the
// guards of a run (identities, the run's lock). Windows keeps owners and modes in access
// lists that a new file inherits from its folder, so a created file needs no shaping here.
#include "host_win32.h"

#include <vector>

namespace {

// A file opened here: descriptors 0, 1 and 2 are the standard handles, these count from 3.
struct OpenHandle {
    HANDLE handle = INVALID_HANDLE_VALUE;
    bool at_end = false;  // every write goes to the end of the file as it is then
};
std::vector<OpenHandle> open_handles;
constexpr int first_file_descriptor = 3;

// The open file of a descriptor from 3 on; nullptr for none.
OpenHandle* open_handle(int descriptor)
{
    std::size_t index = static_cast<std::size_t>(descriptor - first_file_descriptor);
    if (descriptor < first_file_descriptor || index >= open_handles.size())
        return nullptr;
    return &open_handles[index];
}

}  // namespace

HANDLE win32_handle_of(int descriptor)
{
    switch (descriptor) {
    case 0:
        return GetStdHandle(STD_INPUT_HANDLE);
    case 1:
        return GetStdHandle(STD_OUTPUT_HANDLE);
    case 2:
        return GetStdHandle(STD_ERROR_HANDLE);
    }
    OpenHandle* open = open_handle(descriptor);
    return open ? open->handle : INVALID_HANDLE_VALUE;
}

namespace {

// The lowest free descriptor from 3 on, given to a handle.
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

// Opens a name as a descriptor, shared as MS-DOS's compatibility mode shares it; not inherited.
HostCondition open_handle_for(const Text& path, DWORD access, DWORD disposition, bool at_end, int& descriptor)
{
    // Shared for writing, so the board goes on writing its log; for deletion when only read,
    // so a log held for reading can still be deleted by the command that deletes it.
    DWORD sharing = FILE_SHARE_READ | FILE_SHARE_WRITE | (access == GENERIC_READ ? FILE_SHARE_DELETE : 0);
    HANDLE handle = CreateFileW(win32_wide_of(path).c_str(), access, sharing, nullptr, disposition,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        descriptor = -1;
        return win32_last_condition();
    }
    // Only a disk file has an end to write at; a device takes its bytes as they come.
    descriptor = new_descriptor(handle, at_end && GetFileType(handle) == FILE_TYPE_DISK);
    return HostCondition::none;
}

}  // namespace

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
    HANDLE handle = CreateFileW(win32_wide_of(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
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
    HANDLE handle = win32_handle_of(descriptor);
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
    if (!GetFileSizeEx(win32_handle_of(descriptor), &found))
        return win32_last_condition();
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
    if (!ReadFile(win32_handle_of(descriptor), buffer, static_cast<DWORD>(count), &read, &position))
        return GetLastError() == ERROR_HANDLE_EOF ? HostCondition::none : win32_last_condition();
    delivered = read;
    return HostCondition::none;
}

HostCondition host_read(int descriptor, char* buffer, std::size_t count, std::size_t& delivered)
{
    DWORD read = 0;
    delivered = 0;
    if (!ReadFile(win32_handle_of(descriptor), buffer, static_cast<DWORD>(count), &read, nullptr)) {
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
    if (!SetFilePointerEx(win32_handle_of(descriptor), position, nullptr, FILE_BEGIN))
        return win32_last_condition();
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
    if (!WriteFile(win32_handle_of(descriptor), buffer, static_cast<DWORD>(count), &done,
                   open && open->at_end ? &end_of_file : nullptr))
        return win32_last_condition();
    written = done;
    return HostCondition::none;
}

HostCondition host_flush_to_disk(int descriptor)
{
    if (FlushFileBuffers(win32_handle_of(descriptor)))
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
    return CloseHandle(handle) ? HostCondition::none : win32_last_condition();
}

HostCondition host_open_for_redirection(const Text& path, bool append, bool input, int& descriptor)
{
    if (input)
        return host_open_file(path, OpenMode::reading, descriptor);
    return open_handle_for(path, GENERIC_WRITE, append ? OPEN_ALWAYS : CREATE_ALWAYS, append, descriptor);
}

namespace {

// The identity of an open handle; false when Windows cannot give it.
bool identity_of(HANDLE handle, FileIdentity& identity)
{
    BY_HANDLE_FILE_INFORMATION information {};
    if (!GetFileInformationByHandle(handle, &information))
        return false;
    identity = {};
    identity.device = information.dwVolumeSerialNumber;
    identity.inode = (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
    identity.size = (static_cast<std::uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
    // In the host's own units, 100 ns since 1601.
    identity.modified = static_cast<std::int64_t>(
        (static_cast<std::uint64_t>(information.ftLastWriteTime.dwHighDateTime) << 32) |
        information.ftLastWriteTime.dwLowDateTime);
    return true;
}

// The run's lock, held until the process ends.
HANDLE run_lock = nullptr;

}  // namespace

HostCondition host_file_identity(int descriptor, FileIdentity& identity)
{
    return identity_of(win32_handle_of(descriptor), identity)
               ? HostCondition::none
               : win32_last_condition();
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

bool host_keeps_deleted_files_open()
{
    // A file opened for reading shares deletion: cmd.exe's del can delete it while it is held.
    return true;
}

bool host_deleted_name_waits_for_close()
{
    // The name stays taken ("delete pending") until the last handle closes, unless the file
    // system frees it at once.
    return true;
}

bool host_line_feed_ends_line()
{
    return true;
}

namespace {

// The name of a folder's run lock, a named mutex of the session: the folder in capitals.
std::wstring run_lock_name(const Text& folder)
{
    // A mutex goes with its last handle, so with the process; its name takes no "\".
    std::wstring name = L"Local\\kestrel-run-";
    for (wchar_t c : win32_wide_of(folder))
        name += c == L'\\' ? L'/' : c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - 0x20) : c;
    return name;
}

}  // namespace

HostCondition host_lock_folder(const Text& folder, int& descriptor)
{
    HANDLE mutex = CreateMutexW(nullptr, FALSE, run_lock_name(folder).c_str());
    if (!mutex)
        return win32_last_condition();
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        return HostCondition::sharing_violation;
    }
    run_lock = mutex;
    descriptor = -1;
    return HostCondition::none;
}

HostCondition host_folder_locked(const Text& folder, bool& locked)
{
    HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, run_lock_name(folder).c_str());
    locked = mutex != nullptr;
    if (mutex)
        CloseHandle(mutex);
    return HostCondition::none;
}

HostCondition host_flush_file_system(const Text&)
{
    // Flushing a whole volume takes administrator rights on Windows; each file that
    // Kestrel writes is flushed on its own as it is closed.
    return HostCondition::none;
}

HostCondition host_flush_path(const Text& path)
{
    // The held log is let go before the deletion here: the renewal asks no more than this.
    HANDLE handle = CreateFileW(win32_wide_of(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // A folder is flushed with its entries by the file system itself.
    if (handle == INVALID_HANDLE_VALUE)
        return HostCondition::none;
    bool flushed = FlushFileBuffers(handle);
    HostCondition condition = flushed ? HostCondition::none : win32_last_condition();
    CloseHandle(handle);
    return condition;
}
