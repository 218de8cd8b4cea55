// The log held across the commands of a run, and the carrying over of what the board
// wrote to it meanwhile into the new log.
#include "held_log.h"

#include "call_site.h"
#include "errors.h"
#include "file_errors.h"
#include "host.h"
#include "names.h"

namespace {

// The log held open across the commands of a run, so that what the board appends to it
// after the first record can follow the second record into the new log.
HeldFile held;

// Appends bytes to the end of a file as it is now, and pushes them to the disk.
void append_to(const Text& path, const Text& bytes)
{
    int handle = -1;
    HostCondition condition = host_open_file(path, OpenMode::appending, handle);
    if (condition != HostCondition::none)
        raise_run_time_error(file_error(condition, FileOperation::guard));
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

void hold_file(const Text& name, std::source_location where)
{
    OperationScope scope(where);
    NameStep step;
    const ResolvedName& resolved = resolve_name(name);
    if (!host_keeps_deleted_files_open() || resolved.error != 0 ||
        (resolved.kind_known ? resolved.kind : host_entry_kind(resolved.path)) != EntryKind::file)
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
        raise_run_time_error(file_error(condition, FileOperation::guard));
    }
    held.renewing = true;
    held.handle = handle;
    held.name = name;
    held.absolute_name = resolved.path;
}

namespace {

// What was written to the held file from its mark on.
Text read_past_mark()
{
    Text bytes;
    char buffer[4096];
    for (std::uint64_t offset = held.mark;;) {
        std::size_t delivered = 0;
        if (host_read_at(held.handle, offset, buffer, sizeof buffer, delivered) != HostCondition::none)
            raise_run_time_error(error_device_io);
        if (delivered == 0)
            return bytes;
        bytes.append(buffer, delivered);
        offset += delivered;
    }
}

}  // namespace

void release_held_file(std::source_location where)
{
    OperationScope scope(where);
    if (held.handle < 0 || !host_deleted_name_waits_for_close())
        return;
    // Read before the close: once the name is free, nothing reaches the deleted file.
    Text bytes = read_past_mark();
    host_close(held.handle);
    held.handle = -1;
    // Carried only once gone from its name: still there, it was not deleted after all and
    // holds what the board wrote.
    FileIdentity now;
    if (!host_path_identity(held.absolute_name, now) || !same_file(now, held.identity))
        held.carried = bytes;
}

void carry_over_held_file(std::source_location where)
{
    OperationScope scope(where);
    if (!held.renewing)
        return;
    Text bytes = held.carried;
    if (held.handle >= 0) {
        FileIdentity now;
        // Not deleted after all: what the board wrote is already in the same file.
        if (host_path_identity(held.absolute_name, now) && !same_file(now, held.identity))
            bytes = read_past_mark();
        host_close(held.handle);
        held.handle = -1;
    }
    held.renewing = false;
    held.carried.clear();
    if (!bytes.empty())
        append_to(held.absolute_name, bytes);
}
