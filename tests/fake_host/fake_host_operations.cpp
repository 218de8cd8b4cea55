// The operations of hosts/host.h, served by the FakeHost in memory. An operation that no
// test asks more of gives a POSIX host's plain answer (the program search none, as on
// Windows); a new operation of the contract gets one in a line or two.
#include <algorithm>

#include "fake_host.h"
#include "terminal.h"
#include "text.h"

namespace {

// The fake host of the test that runs.
FakeHost& fake()
{
    return fake_host();
}

// The open file of a descriptor; nullptr for none.
FakeDescriptor* descriptor_of(int descriptor)
{
    // The pointer leads into the table itself, so a change made through it changes the open file.
    // It is dead once host_close erases the entry, so nobody may keep it past a close.
    auto found = fake().descriptors.find(descriptor);
    return found == fake().descriptors.end() ? nullptr : &found->second;
}

// A deleted name that waited for the last close goes with it.
void drop_if_deleted(const std::shared_ptr<FakeNode>& node)
{
    // host_close erases its own descriptor before it calls this. As long as another descriptor
    // still has the node open, the name stays and the last close removes it.
    if (!node->delete_pending || fake().is_open(node))
        return;
    for (auto entry = fake().entries.begin(); entry != fake().entries.end(); ++entry)
        if (entry->second == node) {
            // Erasing ends the life of the iterator, so the loop must be left at once and not step
            // on.
            fake().entries.erase(entry);
            return;
        }
}

}  // namespace

// Process.

bool host_start(int, char**)
{
    return !fake().start_fails;
}

Text host_command_tail()
{
    return fake().command_tail;
}

bool host_environment_value(const char* name, Text& value)
{
    // A name that is not set leaves value as the caller had it; only the result tells the two
    // cases apart.
    auto found = fake().environment.find(name);
    if (found == fake().environment.end())
        return false;
    value = found->second;
    return true;
}

void host_exit(int status)
{
    // Thrown instead of ending the process, so that the test program lives on and can look at the
    // status. Whoever runs the program in memory has to catch it, and destructors on the way run,
    // unlike at a real exit.
    throw FakeExit{status};
}

// Standard handles: no terminal, what is written kept.

bool host_is_terminal(int)
{
    return false;
}

void host_write_standard_output(const Text& bytes)
{
    fake().standard_output += bytes;
}

// Handle 2 goes to standard error and every other handle to standard output. The line end is added
// here, so the caller passes the line without one.
void host_write_host_line(int handle, const Text& line)
{
    (handle == 2 ? fake().standard_error : fake().standard_output) += line + "\n";
}

bool host_error_output_is_standard_output()
{
    return false;
}

// Both arguments stay as the caller set them, so its own defaults hold.
void host_screen_size(int&, int&) {}

void host_wait_for_key()
{
    ++fake().key_waits;
}

Screen* open_terminal_screen(bool)
{
    return nullptr;
}

// Names.

HostCondition host_current_directory(Text& directory)
{
    // Filled before the condition is asked, because the condition is looked up with this very
    // path.
    directory = fake().current_directory;
    return fake().condition_of("host_current_directory", directory);
}

HostCondition host_drive_root(Text& name, Text& root)
{
    root = fake().root;
    if (HostCondition condition = fake().condition_of("host_drive_root", name); condition != HostCondition::none)
        return condition;
    // A name without a drive passes unchanged and succeeds, whatever the root looks like.
    if (name.size() < 2 || name[1] != ':')
        return HostCondition::none;
    // There is one drive at most, that of the root. Only the name's letter is put in upper case,
    // so the root has to be written with a capital: with the root "C:\" the name "c:LOG" is
    // accepted, "D:LOG" is no such unit, and under the root "/" any drive is refused.
    if (fake().root.size() < 2 || fake().root[1] != ':' || upper_case(name.substr(0, 1))[0] != fake().root[0])
        return HostCondition::no_such_unit;
    // Only the letter and the colon go: "C:\BBS" becomes "\BBS", and "C:LOG" becomes "LOG".
    name.erase(0, 2);
    return HostCondition::none;
}

HostCondition host_current_directory_on(const Text&, Text& directory)
{
    // The one current directory serves for whatever drive is asked, and a condition set for
    // host_current_directory strikes here too.
    return host_current_directory(directory);
}

char host_separator()
{
    return fake().separator;
}

bool host_file_system_matches_case()
{
    return fake().file_system_matches_case;
}

EntryKind host_entry_kind(const Text& path)
{
    std::shared_ptr<FakeNode> node = fake().node(path);
    return node ? node->kind : EntryKind::missing;
}

EntryKind host_entry_kind_unfollowed(const Text& path)
{
    // The fake keeps no symbolic links, so following one or not gives the same answer.
    return host_entry_kind(path);
}

HostCondition host_list_directory(const Text& path, std::vector<Text>& names)
{
    if (HostCondition condition = fake().condition_of("host_list_directory", path); condition != HostCondition::none)
        return condition;
    if (host_entry_kind(path) != EntryKind::directory)
        return HostCondition::path_not_found;
    // The entries are one flat table of full paths. Comparing the folder of each finds the direct
    // children only: for "/BBS" that is "/BBS/LOGS" but not "/BBS/LOGS/OLD.LOG". The root is left
    // out so that it is not listed as a child. Names are added to what the vector already holds.
    for (const auto& [entry, node] : fake().entries)
        if (entry != fake().root && fake().folder_of(entry) == path)
            names.push_back(entry.substr(entry.find_last_of(fake().separator) + 1));
    return HostCondition::none;
}

std::size_t host_longest_component()
{
    return fake().longest_component;
}

std::size_t host_longest_path()
{
    return fake().longest_path;
}

bool host_shape_component(Text&)
{
    return true;
}

HostCondition host_remove_file(const Text& path)
{
    // The condition a test has set comes first, so a removal made to fail leaves the file where it
    // was.
    HostCondition condition = fake().condition_of("host_remove_file", path);
    return condition != HostCondition::none ? condition : fake().remove(path);
}

// No links: a path that exists is its own real path, spelt as the file system keeps it.
HostCondition host_real_path(const Text& path, Text& real)
{
    if (HostCondition condition = fake().condition_of("host_real_path", path); condition != HostCondition::none)
        return condition;
    auto entry = fake().find(path);
    if (entry == fake().entries.end())
        return fake().why_missing(path);
    real = entry->first;
    return HostCondition::none;
}

bool host_names_resolve_alike()
{
    return fake().names_resolve_alike;
}

bool host_refused_in_command(char c)
{
    return fake().refused_in_command.find(c) != std::string::npos;
}

bool host_keeps_deleted_files_open()
{
    return fake().keeps_deleted_files_open;
}

bool host_deleted_name_waits_for_close()
{
    return fake().deleted_name_waits_for_close;
}

bool host_line_feed_ends_line()
{
    return fake().line_feed_ends_line;
}

// Guards of a run.

bool host_is_privileged()
{
    return fake().privileged;
}

bool host_changeable_by_others(const Text& path, bool)
{
    // The path is looked up as it is spelt, so a test must list a folder in the very form the
    // program asks for.
    return fake().changeable_by_others.count(path) != 0;
}

bool host_link_of_others(const Text&)
{
    return false;
}

HostCondition host_lock_folder(const Text& folder, int& descriptor)
{
    // Success comes without a descriptor: the caller gets -1 and must not take that for a failed
    // lock.
    descriptor = -1;
    return fake().condition_of("host_lock_folder", folder);
}

HostCondition host_flush_file_system(const Text& path)
{
    return fake().condition_of("host_flush_file_system", path);
}

bool host_open_file_changeable_by_others(int, bool, unsigned)
{
    return false;
}

HostCondition host_hold_folder(const Text& folder, bool, Text&)
{
    return fake().condition_of("host_hold_folder", folder);
}

HostCondition host_folder_locked(const Text& folder, bool& locked)
{
    locked = false;
    return fake().condition_of("host_folder_locked", folder);
}

// Files.

HostCondition host_open_file(const Text& path, OpenMode mode, int& descriptor)
{
    // Set before the first refusal, so a failed opening never leaves an old number with the
    // caller.
    descriptor = -1;
    if (HostCondition condition = fake().condition_of("host_open_file", path); condition != HostCondition::none)
        return condition;
    std::shared_ptr<FakeNode> node = fake().node(path);
    if (!node)
        return fake().why_missing(path);
    // Every mode but reading counts as writing. A folder can therefore be opened for reading, and
    // host_file_kind then tells what it is.
    bool writing = mode != OpenMode::reading;
    // A name whose file was deleted while open refuses every opening until the last close.
    if (node->delete_pending || (writing && (node->read_only || node->kind == EntryKind::directory)))
        return HostCondition::access_denied;
    // Each opening takes the next number, not the lowest free one as POSIX does, so a number kept
    // after its close does not come to mean a file opened later.
    descriptor = fake().next_descriptor++;
    // The descriptor shares the node, so the bytes outlive the file's name, and two openings of
    // one path see each other's writes while each keeps its own offsets.
    fake().descriptors[descriptor] = FakeDescriptor{node, path, mode};
    return HostCondition::none;
}

HostCondition host_create_file(const Text& path, const FileIdentity* model)
{
    if (HostCondition condition = fake().condition_of("host_create_file", path); condition != HostCondition::none)
        return condition;
    // A file that exists is a success and keeps its bytes and mode; the model counts only for a
    // file made here. A name that waits for its last close is refused, as host_open_file refuses
    // it.
    std::shared_ptr<FakeNode> node = fake().node(path);
    if (node)
        return node->delete_pending ? HostCondition::access_denied : HostCondition::none;
    if (host_entry_kind(fake().folder_of(path)) != EntryKind::directory)
        return HostCondition::path_not_found;
    fake().add_file(path, "");
    if (model)
        fake().node(path)->mode = model->mode;
    return HostCondition::none;
}

HostCondition host_file_identity(int descriptor, FileIdentity& identity)
{
    FakeDescriptor* open = descriptor_of(descriptor);
    if (!open)
        return HostCondition::general_failure;
    // Filled before the condition is asked, so a test's failure can come with a complete identity.
    // Size and time are not given here, only by host_path_identity.
    identity = FileIdentity{1, open->node->inode, open->node->mode, 0, 0};
    return fake().condition_of("host_file_identity", open->path);
}

bool host_path_identity(const Text& path, FileIdentity& identity)
{
    std::shared_ptr<FakeNode> node = fake().node(path);
    if (!node)
        return false;
    identity = FileIdentity{1, node->inode, node->mode, 0, 0, node->bytes.size(), node->modified};
    return true;
}

bool host_descriptor_is_terminal(int, bool& utf8)
{
    utf8 = false;
    return false;
}

FileKind host_file_kind(int descriptor)
{
    FakeDescriptor* open = descriptor_of(descriptor);
    if (open && open->node->kind == EntryKind::directory)
        return FileKind::directory;
    // A number that is not open is reported as a disk file, not as an error.
    return open && open->node->kind == EntryKind::other ? FileKind::device : FileKind::disk;
}

HostCondition host_file_size(int descriptor, std::uint64_t& size)
{
    FakeDescriptor* open = descriptor_of(descriptor);
    if (!open)
        return HostCondition::general_failure;
    size = open->node->bytes.size();
    return fake().condition_of("host_file_size", open->path);
}

namespace {

// Reads from a descriptor: the operation's own condition, else up to count bytes from offset on.
HostCondition read_from(const char* operation, int descriptor, std::uint64_t offset, char* buffer,
                        std::size_t count, std::size_t& delivered)
{
    // Zero first, so that every early return reports no bytes.
    delivered = 0;
    FakeDescriptor* open = descriptor_of(descriptor);
    if (!open)
        return HostCondition::general_failure;
    if (HostCondition condition = fake().condition_of(operation, open->path); condition != HostCondition::none)
        return condition;
    const std::string& bytes = open->node->bytes;
    // Without this test, copy would throw for an offset beyond the end. Reading at or past the end
    // is a success with nothing delivered; from 10 bytes, a read of 4 at offset 8 delivers 2.
    if (offset < bytes.size())
        delivered = bytes.copy(buffer, count, offset);
    return HostCondition::none;
}

}  // namespace

HostCondition host_read_at(int descriptor, std::uint64_t offset, char* buffer, std::size_t count,
                           std::size_t& delivered)
{
    // The offset comes from the caller, and the descriptor's own read offset stays where it is.
    return read_from("host_read_at", descriptor, offset, buffer, count, delivered);
}

HostCondition host_read(int descriptor, char* buffer, std::size_t count, std::size_t& delivered)
{
    FakeDescriptor* open = descriptor_of(descriptor);
    // For a number that is not open the 0 is never used, since read_from refuses it before
    // reading.
    HostCondition condition = read_from("host_read", descriptor, open ? open->read_offset : 0, buffer, count, delivered);
    // Moved by what was delivered, not by what was asked, so a failed read can be repeated from
    // the same place.
    if (open)
        open->read_offset += delivered;
    return condition;
}

HostCondition host_set_write_position(int descriptor, std::uint64_t offset)
{
    FakeDescriptor* open = descriptor_of(descriptor);
    if (!open)
        return HostCondition::general_failure;
    // Ends appending for this descriptor: from here on host_write goes by the offset. Both changes
    // are made even when the condition that follows is a failure.
    open->write_at_end = false;
    open->write_offset = offset;
    return fake().condition_of("host_set_write_position", open->path);
}

HostCondition host_write(int descriptor, const char* buffer, std::size_t count, std::size_t& written)
{
    written = 0;
    FakeDescriptor* open = descriptor_of(descriptor);
    if (!open || open->mode == OpenMode::reading)
        return HostCondition::access_denied;
    if (HostCondition condition = fake().condition_of("host_write", open->path); condition != HostCondition::none)
        return condition;
    // Cuts the write short, as a filling disk does, but never below zero: short by 3, a write of
    // 10 takes 7 and a write of 2 takes none. The result is still success, so the caller has to
    // compare written with count.
    if (count > 0)
        count -= count < fake().writes_short_by ? count : fake().writes_short_by;
    std::string& bytes = open->node->bytes;
    // The end is looked up anew at each appending write, so text that another descriptor has added
    // meanwhile is kept. A device appends even after host_set_write_position.
    std::uint64_t at = open->write_at_end || open->node->kind == EntryKind::other ? bytes.size() : open->write_offset;
    // replace throws when it starts past the end, so the bytes are made long enough first. A gap
    // fills with zero bytes: 2 bytes written at offset 8 of a 5-byte file make it 10 long, with
    // zeros at 5 to 7.
    if (bytes.size() < at + count)
        bytes.resize(at + count);
    bytes.replace(at, count, buffer, count);
    open->write_offset = at + count;
    written = count;
    return HostCondition::none;
}

HostCondition host_flush_to_disk(int descriptor)
{
    FakeDescriptor* open = descriptor_of(descriptor);
    return open ? fake().condition_of("host_flush_to_disk", open->path) : HostCondition::general_failure;
}

HostCondition host_close(int descriptor)
{
    FakeDescriptor* open = descriptor_of(descriptor);
    if (!open)
        return HostCondition::general_failure;
    // Node and path are copied out because the erase below destroys what open points to, and both
    // are needed after it.
    std::shared_ptr<FakeNode> node = open->node;
    Text path = open->path;
    fake().descriptors.erase(descriptor);
    drop_if_deleted(node);
    // Asked last, so the descriptor is gone even when the close reports a failure; closing it
    // again is a general failure.
    return fake().condition_of("host_close", path);
}

HostCondition host_open_for_redirection(const Text& path, bool, bool input, int& descriptor)
{
    // Output makes the file when it is missing and then appends to it. Input makes nothing, so a
    // missing file is refused by the opening.
    HostCondition condition = input ? HostCondition::none : host_create_file(path);
    return condition != HostCondition::none ? condition
                                            : host_open_file(path, input ? OpenMode::reading : OpenMode::appending, descriptor);
}

// Date and time.

ClockReading host_read_clock()
{
    FakeHost& host = fake();
    // The readings are given in order and the last one repeats: with two of them, the calls get
    // the first, the second, the second. There must be at least one, since the size less one would
    // wrap round for an empty list.
    std::size_t next = std::min(host.clock_reads++, host.readings.size() - 1);
    return host.readings[next];
}

// Running a program.

HostCondition host_run_program(const Text& path, const std::vector<Text>& arguments, int& status,
                               const int*, bool)
{
    status = 0;
    if (HostCondition condition = fake().condition_of("host_run_program", path); condition != HostCondition::none)
        return condition;
    // The command itself is the interpreter's third argument. It is noted before the program runs
    // and also when no program is set, where the status stays 0; a run refused by a condition is
    // not noted.
    fake().commands.push_back(arguments.size() > 2 ? arguments[2] : Text());
    if (fake().program)
        status = fake().program(arguments);
    return HostCondition::none;
}


// The renewal's preparations, as a POSIX host gives them; no other program writes here.
HostCondition host_flush_path(const Text& path)
{
    return fake().condition_of("host_flush_path", path);
}

HostCondition host_create_unnamed_file(const Text& folder, const FileIdentity& model, int& descriptor)
{
    descriptor = -1;
    if (!fake().has_links)
        return HostCondition::no_such_unit;
    if (HostCondition condition = fake().condition_of("host_create_unnamed_file", folder); condition != HostCondition::none)
        return condition;
    // The node is in no entry yet, so no path finds it. It lives through its descriptor alone and
    // is gone after the close unless host_link_open_file has named it.
    auto node = std::make_shared<FakeNode>();
    node->inode = fake().next_inode++;
    // Only the permission bits are taken over: a mode of 0100600 gives 0600. A model with mode 0
    // gives 0644.
    node->mode = model.mode ? model.mode & 0777 : 0644;
    descriptor = fake().next_descriptor++;
    // The path kept is the folder's, and linking does not change it, so conditions for later
    // reads, writes and closes of this descriptor are asked with the folder.
    fake().descriptors[descriptor] = FakeDescriptor{node, folder, OpenMode::appending};
    return HostCondition::none;
}

HostCondition host_link_open_file(int descriptor, const Text& path, bool& existed)
{
    existed = false;
    if (!fake().has_links)
        return HostCondition::access_denied;
    if (HostCondition condition = fake().condition_of("host_link_open_file", path); condition != HostCondition::none)
        return condition;
    FakeDescriptor* open = descriptor_of(descriptor);
    if (!open)
        return HostCondition::general_failure;
    // A taken name is never replaced. The flag tells this refusal from the same condition given
    // for a host without links.
    if (fake().node(path)) {
        existed = true;
        return HostCondition::access_denied;
    }
    // The name leads to the very node that is open, so writes through the descriptor after this
    // show under the path.
    fake().entries[path] = open->node;
    return HostCondition::none;
}

HostCondition host_duplicate(int descriptor, int& copy)
{
    copy = -1;
    if (!fake().has_links)
        return HostCondition::too_many_open_files;
    if (HostCondition condition = fake().condition_of("host_duplicate", Text()); condition != HostCondition::none)
        return condition;
    FakeDescriptor* open = descriptor_of(descriptor);
    if (!open)
        return HostCondition::general_failure;
    copy = fake().next_descriptor++;
    // The copy starts with the offsets and mode of the original and then moves on its own, over
    // the same bytes. Each of the two needs its own host_close.
    fake().descriptors[copy] = *open;
    return HostCondition::none;
}

// Returns at once: nothing in memory writes while the program would be waiting.
void host_wait_for_writers(int, int) {}

// Commands: the interpreter's status reaches the run, and the design's longest command.
bool host_reports_command_status()
{
    return fake().reports_command_status;
}

std::size_t host_longest_command()
{
    return fake().longest_command;
}
