#include "guards.h"

#include "call_site.h"
#include "errors.h"
#include "host.h"
#include "names.h"

namespace {

// The log held open across the commands of a run, so that what the board appends to it
// after the first record can follow the second record into the new log.
HeldFile held;

Text folder_above(const Text& path)
{
    std::size_t separator = path.find_last_of(host_separator());
    Text folder = separator == Text::npos ? path : path.substr(0, separator);
    return folder.find(host_separator()) == Text::npos ? folder + host_separator() : folder;
}

int opening_error(HostCondition condition)
{
    switch (condition) {
    case HostCondition::sharing_violation:
    case HostCondition::write_protected:
        return error_permission_denied;
    case HostCondition::path_not_found:
        return error_path_not_found;
    case HostCondition::no_such_unit:
        return error_device_unavailable;
    case HostCondition::access_denied:
        return error_path_file_access;
    default:
        return error_device_io;
    }
}

// Appends bytes to the end of a file as it is now, and pushes them to the disk.
void append_to(const Text& path, const Text& bytes)
{
    int handle = -1;
    HostCondition condition = host_open_file(path, OpenMode::appending, handle);
    if (condition != HostCondition::none)
        raise_run_time_error(opening_error(condition));
    std::size_t done = 0;
    while (condition == HostCondition::none && done < bytes.size()) {
        std::size_t written = 0;
        condition = host_write(handle, bytes.data() + done, bytes.size() - done, written);
        if (condition == HostCondition::none && written == 0)
            condition = HostCondition::disk_full;
        done += written;
    }
    if (condition == HostCondition::none)
        condition = host_flush_to_disk(handle);
    host_close(handle);
    if (condition != HostCondition::none)
        raise_run_time_error(condition == HostCondition::disk_full ? error_disk_full : error_device_io);
}

}  // namespace

const HeldFile& held_file()
{
    return held;
}

void lock_log_folder(const Text& name, std::source_location where)
{
    OperationScope scope(where);
    ResolvedName resolved = resolve_name(name);
    // A name that cannot be opened fails where the record opens it, with that error.
    if (name.empty() || resolved.error != 0)
        return;
    Text folder = folder_above(resolved.path);
    int descriptor = -1;
    HostCondition condition = host_lock_folder(folder, descriptor);
    if (condition == HostCondition::sharing_violation)
        raise_run_time_error(error_permission_denied,
                             "another run of Kestrel is archiving a log in " + folder);
    if (condition != HostCondition::none)
        raise_run_time_error(opening_error(condition));
}

void refuse_archive_as_log(const Text& name, const Text& archive_name, std::source_location where)
{
    OperationScope scope(where);
    ResolvedName log = resolve_name(name);
    ResolvedName archive = resolve_name(archive_name);
    if (log.error != 0 || archive.error != 0)
        return;
    FileIdentity a, b;
    bool same = log.path == archive.path ||
                (host_path_identity(log.path, a) && host_path_identity(archive.path, b) && a.device == b.device &&
                 a.inode == b.inode);
    if (same)
        raise_run_time_error(error_bad_file_name, "the activity log is today's archive " + archive_name);
}

void hold_file(const Text& name, std::source_location where)
{
    OperationScope scope(where);
    ResolvedName resolved = resolve_name(name);
    if (!host_keeps_deleted_files_open() || resolved.error != 0 ||
        host_entry_kind(resolved.path) != EntryKind::file)
        return;
    int handle = -1;
    HostCondition condition = host_open_file(resolved.path, OpenMode::reading, handle);
    if (condition == HostCondition::none)
        condition = host_file_identity(handle, held.identity);
    if (condition == HostCondition::none)
        condition = host_file_size(handle, held.mark);
    if (condition != HostCondition::none) {
        if (handle >= 0)
            host_close(handle);
        raise_run_time_error(opening_error(condition));
    }
    held.handle = handle;
    held.name = name;
    held.absolute_name = resolved.path;
}

void carry_over_held_file(std::source_location where)
{
    OperationScope scope(where);
    if (held.handle < 0)
        return;
    FileIdentity now;
    // Not deleted after all: what the board wrote is already in the same file.
    bool renewed = host_path_identity(held.absolute_name, now) &&
                   !(now.device == held.identity.device && now.inode == held.identity.inode);
    Text bytes;
    char buffer[4096];
    for (std::uint64_t offset = held.mark; renewed;) {
        std::size_t delivered = 0;
        if (host_read_at(held.handle, offset, buffer, sizeof buffer, delivered) != HostCondition::none)
            raise_run_time_error(error_device_io);
        if (delivered == 0)
            break;
        bytes.append(buffer, delivered);
        offset += delivered;
    }
    host_close(held.handle);
    held.handle = -1;
    if (renewed && !bytes.empty())
        append_to(held.absolute_name, bytes);
}

void flush_file_systems(const Text& name, std::source_location where)
{
    OperationScope scope(where);
    ResolvedName working = resolve_name(".");
    ResolvedName log = resolve_name(name);
    Text folders[2] = {working.error == 0 ? working.path : Text("."), folder_above(log.path)};
    FileIdentity first, second;
    bool one = log.error != 0 || (host_path_identity(folders[0], first) && host_path_identity(folders[1], second) &&
                                  first.device == second.device);
    for (int i = 0; i < (one ? 1 : 2); ++i)
        if (host_flush_file_system(folders[i]) != HostCondition::none)
            raise_run_time_error(error_device_io,
                                 "the archive could not be pushed to the disk in " + folders[i] +
                                     ", so the activity log was not deleted");
}
