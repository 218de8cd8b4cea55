// The MS-DOS host's names and files: drives, current directories, the 8.3 form, and the
// INT 21h handle functions.
#include "host_dos.h"

namespace {

// Turns the host's name and file operations into INT 21h calls: a function fills a register set,
// passes it to dos_call, and on a set carry hands AX to dos_failure, which gives the condition.
// Reads, writes and moves of the file pointer share the helpers seek and transfer, and drive
// questions share directory_of_drive. The state kept between calls is writes_at_end, indexed by
// handle: host_open_file sets it, host_set_write_position clears it, and host_write consults it to
// decide whether to seek first. The file pointer itself lives in MS-DOS, so a size query or a
// positioned read moves it for whatever uses the handle next.
constexpr int handle_count = 256;
// A handle whose writes go to the end of the file as it is then; cleared when the
// writing position is set.
bool writes_at_end[handle_count];

// Judges by the carry left in the registers, so a caller may drop dos_call's own result; AX is an
// error code only when the carry is set.
HostCondition result_of(const Registers& r)
{
    return (r.flags & carry_flag) ? dos_failure(r.ax) : HostCondition::none;
}

// Method 0 counts from the start of the file and 2 from its end. The offset travels in CX:DX and
// the new position comes back in DX:AX: 0x00012345 goes out as CX = 0x0001, DX = 0x2345. On
// failure position keeps its old value.
HostCondition seek(int descriptor, std::uint8_t method, std::uint32_t offset, std::uint32_t& position)
{
    Registers r = program_registers();
    r.ax = static_cast<std::uint16_t>(0x4200 | method);
    r.bx = static_cast<std::uint16_t>(descriptor);
    r.cx = static_cast<std::uint16_t>(offset >> 16);
    r.dx = static_cast<std::uint16_t>(offset);
    if (!dos_call(r))
        return dos_failure(r.ax);
    position = (static_cast<std::uint32_t>(r.dx) << 16) | r.ax;
    return HostCondition::none;
}

// Function 3Fh reads and 40h writes, both at the handle's file pointer. The count must fit the 16
// bits of CX. A transfer shorter than asked still returns none, so callers have to compare moved
// with count.
HostCondition transfer(std::uint8_t function, int descriptor, const char* buffer, std::size_t count,
                       std::size_t& moved)
{
    moved = 0;
    Registers r = program_registers();
    r.ax = static_cast<std::uint16_t>(function << 8);
    r.bx = static_cast<std::uint16_t>(descriptor);
    r.cx = static_cast<std::uint16_t>(count);
    r.dx = offset_of(buffer);
    if (!dos_call(r))
        return dos_failure(r.ax);
    moved = r.ax;
    return HostCondition::none;
}

// The current directory of a drive (1 for A), as "X:\DIR\SUB".
HostCondition directory_of_drive(std::uint8_t drive, Text& directory)
{
    char buffer[64] = {};
    Registers r = program_registers();
    r.ax = 0x4700;
    r.dx = drive;
    r.si = offset_of(buffer);
    // The kernel may read the drive for it: one that does not answer meets a critical error.
    if (!dos_call(r))
        return dos_call_met_critical_error() ? dos_failure(r.ax) : HostCondition::no_such_unit;
    directory = Text{static_cast<char>('A' + drive - 1), ':', '\\'} + buffer;
    return HostCondition::none;
}

std::uint8_t current_drive()
{
    Registers r = program_registers();
    r.ax = 0x1900;
    dos_call(r);
    // Function 19h counts drives from 0 for A, while directory_of_drive takes 1 for A.
    return static_cast<std::uint8_t>((r.ax & 0xFF) + 1);
}

}  // namespace

HostCondition host_current_directory(Text& directory)
{
    return directory_of_drive(current_drive(), directory);
}

HostCondition host_drive_root(Text& name, Text& root)
{
    std::uint8_t drive = current_drive();
    if (name.size() >= 2 && name[1] == ':') {
        char letter = upper_case(name.substr(0, 1))[0];
        if (letter < 'A' || letter > 'Z')
            return HostCondition::no_such_unit;
        drive = static_cast<std::uint8_t>(letter - 'A' + 1);
        Text directory;
        if (HostCondition condition = directory_of_drive(drive, directory); condition != HostCondition::none)
            return condition;
        name.erase(0, 2);
    }
    root = Text{static_cast<char>('A' + drive - 1), ':', '\\'};
    return HostCondition::none;
}

HostCondition host_current_directory_on(const Text& root, Text& directory)
{
    // Expects a root as host_drive_root makes it, beginning with an upper-case letter.
    return directory_of_drive(static_cast<std::uint8_t>(root[0] - 'A' + 1), directory);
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
    Registers r = call_with_name(0x4300, path);
    // A failure for whatever reason counts as missing, a drive that isn't ready included.
    if (!dos_call(r))
        return EntryKind::missing;
    return (r.cx & 0x10) ? EntryKind::directory : EntryKind::file;
}

// MS-DOS has no links.
EntryKind host_entry_kind_unfollowed(const Text& path)
{
    return host_entry_kind(path);
}

namespace {

// A search (find first, find next) fills a disk transfer area of its own; the one found
// is put back when the search ends.
struct SearchArea {
    char bytes[43] = {};
    std::uint16_t found_offset, found_segment;

    SearchArea()
    {
        Registers r = program_registers();
        r.ax = 0x2F00;
        dos_call(r);
        found_offset = r.bx, found_segment = r.es;
        set(data_segment(), offset_of(bytes));
    }
    ~SearchArea() { set(found_segment, found_offset); }
    static void set(std::uint16_t segment, std::uint16_t offset)
    {
        Registers r = program_registers();
        r.ax = 0x1A00;
        r.ds = segment;
        r.dx = offset;
        dos_call(r);
    }
    // The found entry's fields: time and date at 16h, size at 1Ah, name at 1Eh.
    std::uint32_t dword_at(int offset) const
    {
        std::uint32_t value = 0;
        for (int i = 3; i >= 0; --i)
            value = value << 8 | static_cast<std::uint8_t>(bytes[offset + i]);
        return value;
    }
};

}  // namespace

HostCondition host_list_directory(const Text& path, std::vector<Text>& names)
{
    SearchArea area;
    Text pattern = path.back() == '\\' ? path + "*.*" : path + "\\*.*";
    Registers r = call_with_name(0x4E00, pattern);
    r.cx = 0x16;  // directories, hidden and system files too
    for (bool found = dos_call(r); found; found = dos_call(r)) {
        Text name(area.bytes + 30);
        if (name != "." && name != "..")
            names.push_back(name);
        r = program_registers();
        r.ax = 0x4F00;
    }
    std::uint16_t code = r.ax;
    return code == 18 || code == 2 ? HostCondition::none : dos_failure(code);
}

// MS-DOS has no links and no file numbers: a file is known by its drive and its full
// name (a hash of it), and its directory entry gives its size and its time of last
// change (date and time words, two seconds apart).
bool host_path_identity(const Text& path, FileIdentity& identity)
{
    SearchArea area;
    Registers r = call_with_name(0x4E00, path);
    r.cx = 0x16;
    if (!dos_call(r))
        return false;
    std::uint32_t hash = 2166136261u;
    for (char c : upper_case(path))
        hash = (hash ^ static_cast<std::uint8_t>(c)) * 16777619u;
    identity = {};
    identity.device = static_cast<std::uint8_t>(path[0]);
    identity.inode = hash;
    identity.size = area.dword_at(0x1A);
    identity.modified = static_cast<std::int64_t>(area.dword_at(0x16));
    return true;
}

std::size_t host_longest_component()
{
    return 129;
}

// The 8.3 form: eight characters of name; a ninth begins the extension, a dot put before
// it, so a written dot after it is a second one and refused; three of extension, the
// rest dropped.
bool host_shape_component(Text& component)
{
    if (component[0] == '.')
        return false;
    Text shaped;
    std::size_t name_length = 0, extension_length = 0;
    bool in_extension = false;
    for (char c : component) {
        // "ACTIVITYLOG" becomes "ACTIVITY.LOG": the ninth character, L, opens the extension and is
        // then stored as its first letter. "REPORT.LOGS" becomes "REPORT.LOG", and
        // "ACTIVITYLOG.TXT" is refused at its written dot. A refusal leaves component unchanged.
        if (c == '.' || (!in_extension && name_length == 8)) {
            if (in_extension)
                return false;
            in_extension = true;
            shaped += '.';
            if (c == '.')
                continue;
        }
        if (!in_extension)
            ++name_length, shaped += c;
        else if (extension_length < 3)
            ++extension_length, shaped += c;
    }
    component = shaped;
    return true;
}

std::size_t host_longest_path()
{
    return 129;
}

HostCondition host_remove_file(const Text& path)
{
    Registers r = call_with_name(0x4100, path);
    dos_call(r);
    return result_of(r);
}

HostCondition host_open_file(const Text& path, OpenMode mode, int& descriptor)
{
    std::uint8_t access = mode == OpenMode::reading ? 0x00 : mode == OpenMode::appending ? 0x02 : 0x01;
    Registers r = call_with_name(static_cast<std::uint16_t>(0x3D00 | access), path);
    descriptor = -1;
    if (!dos_call(r))
        return dos_failure(r.ax);
    descriptor = r.ax;
    bool known = false;
    std::uint16_t information = device_information(descriptor, known);
    bool device = known && (information & 0x80);
    if (device) {
        // A character device takes the record's bytes as they are: raw mode.
        Registers raw = program_registers();
        raw.ax = 0x4401;
        raw.bx = static_cast<std::uint16_t>(descriptor);
        // Bit 5 asks for raw mode. The mask leaves DH zero, which MS-DOS requires when device
        // information is set.
        raw.dx = static_cast<std::uint16_t>((information & 0xFF) | 0x20);
        if (!dos_call(raw)) {
            host_close(descriptor);
            descriptor = -1;
            return HostCondition::general_failure;
        }
    }
    // Assigned in both cases, not just set when true, because MS-DOS reuses handle numbers and an
    // earlier file's flag may still be there.
    if (descriptor < handle_count)
        writes_at_end[descriptor] = mode != OpenMode::reading && !device;
    return HostCondition::none;
}

HostCondition host_create_file(const Text& path, const FileIdentity*)
{
    // Create new (MS-DOS 3.0 and later): a file that exists by now is left as it is.
    Registers r = call_with_name(dos_major_version() >= 3 ? 0x5B00 : 0x3C00, path);
    r.cx = 0;
    if (!dos_call(r)) {
        // Error 80 means the file already exists, which is as good as having created it.
        if (r.ax == 80)
            return HostCondition::none;
        HostCondition condition = dos_failure(r.ax);
        // Before 3.0 there is no extended error for dos_failure to tell a full directory by, so a
        // denied creation is taken as one.
        return condition == HostCondition::access_denied && dos_major_version() < 3 ? HostCondition::directory_full
                                                                          : condition;
    }
    // The handle is closed at once; callers open the file separately in the mode they need.
    return host_close(r.ax);
}

FileKind host_file_kind(int descriptor)
{
    bool known = false;
    return (device_information(descriptor, known) & 0x80) ? FileKind::device : FileKind::disk;
}

// Measures by seeking to the end, and leaves the file pointer there: a host_read straight after
// would find nothing more. On failure size is 0.
HostCondition host_file_size(int descriptor, std::uint64_t& size)
{
    std::uint32_t end = 0;
    HostCondition condition = seek(descriptor, 2, 0, end);
    size = end;
    return condition;
}

HostCondition host_read_at(int descriptor, std::uint64_t offset, char* buffer, std::size_t count,
                           std::size_t& delivered)
{
    std::uint32_t position = 0;
    delivered = 0;
    HostCondition condition = seek(descriptor, 0, static_cast<std::uint32_t>(offset), position);
    if (condition != HostCondition::none)
        return condition;
    return transfer(0x3F, descriptor, buffer, count, delivered);
}

// Continues from the file pointer, unlike host_read_at, which seeks first.
HostCondition host_read(int descriptor, char* buffer, std::size_t count, std::size_t& delivered)
{
    return transfer(0x3F, descriptor, buffer, count, delivered);
}

HostCondition host_set_write_position(int descriptor, std::uint64_t offset)
{
    std::uint32_t position = 0;
    // Without this, the next host_write would seek back to the end and lose the position set here.
    if (descriptor >= 0 && descriptor < handle_count)
        writes_at_end[descriptor] = false;
    return seek(descriptor, 0, static_cast<std::uint32_t>(offset), position);
}

HostCondition host_write(int descriptor, const char* buffer, std::size_t count, std::size_t& written)
{
    // At the end of the file as it is now: lines the board wrote since are kept.
    written = 0;
    if (descriptor >= 0 && descriptor < handle_count && writes_at_end[descriptor]) {
        std::uint32_t end = 0;
        HostCondition condition = seek(descriptor, 2, 0, end);
        if (condition != HostCondition::none)
            return condition;
    }
    // A full disk shows up as a short count with no error, so written has to be checked as well as
    // the condition.
    return transfer(0x40, descriptor, buffer, count, written);
}

HostCondition host_flush_to_disk(int descriptor)
{
    // Commit file (MS-DOS 3.3 and later); older systems write a closed file out anyway.
    Registers r = program_registers();
    r.ax = 0x6800;
    r.bx = static_cast<std::uint16_t>(descriptor);
    // Error 1 (invalid function) is how a version without this call answers, and it counts as
    // success.
    if (dos_call(r) || r.ax == 1)
        return HostCondition::none;
    return dos_failure(r.ax);
}

HostCondition host_close(int descriptor)
{
    Registers r = program_registers();
    r.ax = 0x3E00;
    r.bx = static_cast<std::uint16_t>(descriptor);
    dos_call(r);
    return result_of(r);
}

HostCondition host_open_for_redirection(const Text& path, bool append, bool input, int& descriptor)
{
    if (input)
        return host_open_file(path, OpenMode::reading, descriptor);
    if (!append) {
        // Function 3Ch creates the file or empties an existing one, and the handle stays open for
        // the redirection.
        Registers r = call_with_name(0x3C00, path);
        r.cx = 0;
        if (!dos_call(r))
            return dos_failure(r.ax);
        descriptor = r.ax;
        return HostCondition::none;
    }
    HostCondition condition = host_create_file(path);
    return condition != HostCondition::none ? condition : host_open_file(path, OpenMode::appending, descriptor);
}
