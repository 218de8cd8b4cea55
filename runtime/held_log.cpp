// The log held across the commands of a run, the new log made ready before the deletion,
// and the carrying over of what the board wrote to the old one meanwhile into the new log.
#include "held_log.h"

#include <cstdint>
#include <vector>

#include "call_site.h"
#include "console.h"
#include "errors.h"
#include "file_errors.h"
#include "guards.h"
#include "host.h"
#include "names.h"

namespace {

// The log held open across the commands of the run.
HeldFile held;

// How long the old log is watched for a board that still writes to it after the deletion.
constexpr int writers_wait_milliseconds = 2000;
// Carried lines are copied in blocks of this size, never held whole.
constexpr std::size_t carry_block = 65536;

// What follows the log's name in its recovery name, before the mark in decimal.
constexpr char recovery_infix[] = ".KESTREL-";
// What follows the log's name in the name of a replaced log kept beside it.
constexpr char replaced_infix[] = ".KESTREL-OLD-";
// What follows the log's name in the file beside it that takes a new log its name refuses.
constexpr char beside_suffix[] = ".KESTREL-NEW";

// Closes a descriptor that is open and marks it closed.
void close_if_open(int& descriptor)
{
    if (descriptor >= 0)
        host_close(descriptor);
    descriptor = -1;
}

// Writes the bytes whole, a short write with no error being a full disk.
HostCondition write_whole(int descriptor, const char* bytes, std::size_t count)
{
    for (std::size_t done = 0; done < count;) {
        std::size_t written = 0;
        HostCondition condition = host_write(descriptor, bytes + done, count - done, written);
        if (condition != HostCondition::none)
            return condition;
        if (written == 0)
            return HostCondition::disk_full;
        done += written;
    }
    return HostCondition::none;
}

// Appends what a file holds from offset on to another, block by block.
HostCondition copy_from(int from, std::uint64_t offset, int to)
{
    std::vector<char> buffer(carry_block);
    for (;;) {
        std::size_t delivered = 0;
        HostCondition condition = host_read_at(from, offset, buffer.data(), buffer.size(), delivered);
        if (condition != HostCondition::none || delivered == 0)
            return condition;
        condition = write_whole(to, buffer.data(), delivered);
        if (condition != HostCondition::none)
            return condition;
        offset += delivered;
    }
}

// Raises the write error of a condition met while carrying lines into path.
[[noreturn]] void raise_carry_error(HostCondition condition, const Text& path)
{
    raise_file_error(file_error(condition, FileOperation::write), path);
}

// Opens a file for appending, creating it in the model's shape when it is missing.
HostCondition open_appending(const Text& path, const FileIdentity& model, int& descriptor)
{
    HostCondition condition = host_open_file(path, OpenMode::appending, descriptor);
    if (condition != HostCondition::file_not_found)
        return condition;
    condition = host_create_file(path, &model);
    return condition != HostCondition::none ? condition : host_open_file(path, OpenMode::appending, descriptor);
}

// Appends a descriptor's bytes from offset on (or the bytes) to a file, pushed to the disk.
void append_to(const Text& path, const FileIdentity& model, int from, std::uint64_t offset, const Text& bytes = Text())
{
    int handle = -1;
    HostCondition condition = open_appending(path, model, handle);
    if (condition != HostCondition::none)
        raise_run_time_error(file_error(condition, FileOperation::guard));
    condition = from >= 0 ? copy_from(from, offset, handle) : write_whole(handle, bytes.data(), bytes.size());
    if (condition == HostCondition::none)
        condition = host_flush_to_disk(handle);
    host_close(handle);
    if (condition != HostCondition::none)
        raise_carry_error(condition, path);
}

// The path of a name in the held log's folder.
Text beside_log(const Text& name)
{
    Text folder = folder_of(held.absolute_name);
    return folder.back() == host_separator() ? folder + name : folder + host_separator() + name;
}

// The last component of a host path.
Text last_component(const Text& path)
{
    return path.substr(path.find_last_of(host_separator()) + 1);
}

// A value in decimal digits.
Text decimal(std::uint64_t value)
{
    Text digits;
    do
        digits.insert(digits.begin(), static_cast<char>('0' + value % 10));
    while ((value /= 10) != 0);
    return digits;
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
    // A hold begins afresh: nothing of an earlier one (the tests run several in a process).
    held = HeldFile();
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

bool held_file_replaced(std::source_location where)
{
    OperationScope scope(where);
    if (!host_keeps_deleted_files_open())
        return false;
    FileIdentity now;
    return held.handle >= 0 && host_path_identity(held.absolute_name, now) && !same_file(now, held.identity);
}

Text keep_replaced_log(std::source_location where)
{
    OperationScope scope(where);
    if (!host_keeps_deleted_files_open() || held.handle < 0)
        return Text();
    Text kept = beside_log(last_component(held.absolute_name) + replaced_infix + decimal(held.mark));
    bool existed = false;
    if (host_link_open_file(held.handle, kept, existed) == HostCondition::none)
        return kept;
    // A file that lost its last name cannot be given one again: its bytes are copied.
    int handle = -1;
    if (existed || open_appending(kept, held.identity, handle) != HostCondition::none)
        return Text();
    HostCondition condition = copy_from(held.handle, 0, handle);
    if (condition == HostCondition::none)
        condition = host_flush_to_disk(handle);
    host_close(handle);
    if (condition != HostCondition::none)
        raise_carry_error(condition, kept);
    return kept;
}

namespace {

// Raises the error of a new log that could not be made ready: the old log stays.
[[noreturn]] void refuse_renewal(HostCondition condition)
{
    Text cause = condition == HostCondition::too_many_open_files ? " (too many open files)" : "";
    raise_run_time_error(file_error(condition, FileOperation::guard),
                         "the new log for " + held.absolute_name + " could not be made ready" + cause +
                             ", so the activity log was not deleted");
}

}  // namespace

void prepare_renewal(std::source_location where)
{
    OperationScope scope(where);
    // Asked first, so that a host without it (MS-DOS) leaves the rest out of its program.
    if (!host_keeps_deleted_files_open() || held.handle < 0 || host_deleted_name_waits_for_close())
        return;
    // 1. The new log, made in the old one's shape; a file system without unnamed files
    // gets it by name after the deletion, from a spare descriptor.
    HostCondition condition = host_create_unnamed_file(folder_of(held.absolute_name), held.identity, held.unnamed);
    if (condition != HostCondition::none && condition != HostCondition::no_such_unit)
        refuse_renewal(condition);
    // 2. Two descriptors kept free: one for a file that the board may make at the name
    // meanwhile (or the one beside it), one for the channel's copy of it.
    for (int& spare : held.spares)
        if ((condition = host_duplicate(held.handle, spare)) != HostCondition::none)
            refuse_renewal(condition);
    // 3. Last, so that a failure above leaves no second name: until the lines written to the
    // old log are safe, it stays reachable, and a run after a kill finds it. A file system
    // without links goes without.
    Text recovery = beside_log(last_component(held.absolute_name) + recovery_infix + decimal(held.mark));
    bool existed = false;
    if (host_link_open_file(held.handle, recovery, existed) == HostCondition::none)
        held.recovery = recovery;
    held.prepared = true;
}

void release_held_file(std::source_location where)
{
    OperationScope scope(where);
    if (!host_keeps_deleted_files_open() || held.handle < 0 || !host_deleted_name_waits_for_close())
        return;
    // Read before the close: once the name is free, nothing reaches the deleted file.
    Text bytes;
    char buffer[4096];
    for (std::uint64_t offset = held.mark;;) {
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
    // Carried only once gone from its name: still there, it was not deleted after all and
    // holds what the board wrote.
    FileIdentity now;
    if (!host_path_identity(held.absolute_name, now) || !same_file(now, held.identity))
        held.carried = bytes;
}

namespace {

// The file for the second record: the unnamed log given the name, the board's, or one beside.
void choose_new_log()
{
    // Each step frees a descriptor that the next one takes.
    bool existed = false;
    if (held.unnamed >= 0 && host_link_open_file(held.unnamed, held.absolute_name, existed) == HostCondition::none) {
        held.target = held.unnamed;
        held.unnamed = -1;
        held.target_path = held.absolute_name;
        return;
    }
    close_if_open(held.spares[0]);
    if (open_appending(held.absolute_name, held.identity, held.target) == HostCondition::none) {
        close_if_open(held.unnamed);
        held.target_path = held.absolute_name;
        return;
    }
    held.target = -1;
    held.beside = true;
    held.target_path = beside_log(last_component(held.absolute_name) + beside_suffix);
    if (held.unnamed >= 0 && host_link_open_file(held.unnamed, held.target_path, existed) == HostCondition::none) {
        held.target = held.unnamed;
        held.unnamed = -1;
        return;
    }
    close_if_open(held.unnamed);
    HostCondition condition = open_appending(held.target_path, held.identity, held.target);
    if (condition != HostCondition::none)
        raise_run_time_error(file_error(condition, FileOperation::create),
                             "neither " + held.absolute_name + " nor " + held.target_path +
                                 " could take the new log; the old log's lines are kept in " +
                                 (held.recovery.empty() ? Text("no file") : held.recovery));
}

}  // namespace

bool take_new_log(const Text& path, int& descriptor, Text& actual)
{
    if (!host_keeps_deleted_files_open() || !held.prepared || !held.renewing || path != held.absolute_name)
        return false;
    if (held.target < 0)
        choose_new_log();
    close_if_open(held.spares[1]);
    HostCondition condition = host_duplicate(held.target, descriptor);
    if (condition != HostCondition::none)
        raise_file_error(file_error(condition, FileOperation::open_appending), held.target_path);
    actual = held.target_path;
    return true;
}

namespace {

// Whether the file that took the second record is the held one: the deletion did not happen.
bool target_is_held_file()
{
    FileIdentity identity;
    return host_file_identity(held.target, identity) == HostCondition::none && same_file(identity, held.identity);
}

// The held file's lines after the mark into the prepared new log, pushed to the disk.
void carry_into_target()
{
    HostCondition condition = HostCondition::none;
    if (!target_is_held_file()) {
        // A board that opened the log before the deletion may still write to it.
        host_wait_for_writers(held.handle, writers_wait_milliseconds);
        condition = copy_from(held.handle, held.mark, held.target);
    }
    if (condition == HostCondition::none)
        condition = host_flush_to_disk(held.target);
    if (condition == HostCondition::none)
        condition = host_flush_path(folder_of(held.target_path));
    if (condition != HostCondition::none)
        raise_carry_error(condition, held.target_path);
}

}  // namespace

void carry_over_held_file(std::source_location where)
{
    OperationScope scope(where);
    if (!host_keeps_deleted_files_open() || !held.renewing)
        return;
    if (held.target >= 0) {
        carry_into_target();
    } else if (held.handle >= 0) {
        FileIdentity now;
        // Not deleted after all: what the board wrote is already in the same file.
        if (host_path_identity(held.absolute_name, now) && !same_file(now, held.identity)) {
            host_wait_for_writers(held.handle, writers_wait_milliseconds);
            append_to(held.absolute_name, held.identity, held.handle, held.mark);
        }
    } else if (!held.carried.empty()) {
        append_to(held.absolute_name, held.identity, -1, 0, held.carried);
    }
    // The lines are safe: the old log may go.
    if (!held.recovery.empty())
        host_remove_file(held.recovery);
    close_if_open(held.target);
    close_if_open(held.unnamed);
    for (int& spare : held.spares)
        close_if_open(spare);
    close_if_open(held.handle);
    held.renewing = false;
    held.carried.clear();
    if (held.beside) {
        write_line("Activity log refused the record, new activity log is " + held.target_path);
        raise_run_time_error(error_path_file_access,
                             held.absolute_name + " refused the new log; it is in " + held.target_path);
    }
}

namespace {

// The mark in a recovery name of the log whose name is component; false for any other name.
bool recovery_mark(const Text& entry, const Text& component, std::uint64_t& mark)
{
    Text prefix = upper_case(component + recovery_infix);
    if (entry.size() <= prefix.size() || upper_case(entry.substr(0, prefix.size())) != prefix)
        return false;
    mark = 0;
    for (std::size_t i = prefix.size(); i < entry.size(); ++i) {
        if (entry[i] < '0' || entry[i] > '9' || mark > (UINT64_MAX - 9) / 10)
            return false;
        mark = mark * 10 + static_cast<std::uint64_t>(entry[i] - '0');
    }
    return true;
}

// One recovery name's lines after the mark into the log, unless it is the log itself.
void recover_from(const Text& path, std::uint64_t mark, const Text& log_path)
{
    int handle = -1;
    if (host_open_file(path, OpenMode::reading, handle) != HostCondition::none)
        return;
    FileIdentity recovered, log;
    bool usable = host_file_kind(handle) == FileKind::disk &&
                  host_file_identity(handle, recovered) == HostCondition::none;
    if (usable && !(host_path_identity(log_path, log) && same_file(log, recovered)))
        append_to(log_path, recovered, handle, mark);
    host_close(handle);
    if (usable)
        host_remove_file(path);
}

}  // namespace

void recover_killed_run(const Text& name, std::source_location where)
{
    OperationScope scope(where);
    if (!host_keeps_deleted_files_open())
        return;
    NameStep step;
    const ResolvedName& resolved = resolve_name(name);
    if (resolved.error != 0)
        return;
    Text log_path = resolved.path;
    Text folder = folder_of(log_path);
    std::vector<Text> entries;
    if (host_list_directory(folder, entries) != HostCondition::none)
        return;
    Text component = last_component(log_path);
    for (const Text& entry : entries) {
        std::uint64_t mark = 0;
        if (recovery_mark(entry, component, mark))
            recover_from(folder.back() == host_separator() ? folder + entry : folder + host_separator() + entry,
                         mark, log_path);
    }
}
