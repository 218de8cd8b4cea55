// The MS-DOS host: the command tail and environment from the PSP, files through the
// INT 21h handle functions, the clock, EXEC of the command interpreter, Ctrl-C and
// Ctrl-Break ignored and critical errors answered with Fail. The screen and the
// keyboard are in screen_dos.cpp.
#include "host_dos.h"

#include "dos.h"
#include "errors.h"
#include "freestanding.h"
#include "program.h"

namespace {

constexpr int handle_count = 256;
// A handle whose writes go to the end of the file as it is then; cleared when the
// writing position is set.
bool writes_at_end[handle_count];

std::uint8_t found_break_setting = 0;
std::uint16_t critical_errors_seen = 0;
std::uint8_t dos_major = 0;

Registers call_with_name(std::uint16_t ax, const Text& path)
{
    Registers r = program_registers();
    r.ax = ax;
    r.dx = offset_of(path.c_str());
    return r;
}

std::uint8_t break_setting()
{
    Registers r = program_registers();
    r.ax = 0x3300;
    dos_call(r);
    return static_cast<std::uint8_t>(r.dx);
}

void set_break_setting(std::uint8_t setting)
{
    Registers r = program_registers();
    r.ax = 0x3301;
    r.dx = setting;
    dos_call(r);
}

// The extended error (MS-DOS 3.0 and later) of the call that just failed.
std::uint16_t extended_error()
{
    if (dos_major < 3)
        return 0;
    Registers r = program_registers();
    r.ax = 0x5900;
    dos_call(r);
    return r.ax;
}

// The condition of a critical error, answered with Fail: the design's table, the
// sharing and lock violations first.
HostCondition condition_of_critical_error(const volatile CriticalError& error)
{
    bool disk = (error.ax & 0x8000) == 0 || (error.device_attribute & 0x8000) == 0;
    switch (error.code & 0xFF) {
    case 0x00:
        return HostCondition::write_protected;
    case 0x01:
        return HostCondition::no_such_unit;
    case 0x02:
        return disk ? HostCondition::drive_not_ready : HostCondition::device_timeout;
    case 0x07:
        return disk ? HostCondition::media_unknown : HostCondition::general_failure;
    case 0x09:
        return HostCondition::out_of_paper;
    case 0x0A:
        return HostCondition::device_fault;
    default:
        return HostCondition::general_failure;
    }
}

// The condition of the call that just failed with the given code.
HostCondition failure(std::uint16_t code)
{
    if (critical_error.count != critical_errors_seen) {
        critical_errors_seen = critical_error.count;
        // What MS-DOS holds for a write-protected disk is dropped, so that it does not
        // try the same sectors again; a critical error of the reset itself changes nothing.
        if ((critical_error.code & 0xFF) == 0x00) {
            Registers reset = program_registers();
            reset.ax = 0x0D00;
            dos_call(reset);
            critical_errors_seen = critical_error.count;
        }
        std::uint16_t extended = extended_error();
        if (extended == 0x20 || extended == 0x21)
            return HostCondition::sharing_violation;
        return condition_of_critical_error(critical_error);
    }
    HostCondition condition = condition_of_dos_error(code);
    if (condition == HostCondition::access_denied) {
        std::uint16_t extended = extended_error();
        if (extended == 0x20 || extended == 0x21)
            return HostCondition::sharing_violation;
        if (extended == 0x52)
            return HostCondition::directory_full;
    }
    return condition;
}

HostCondition result_of(const Registers& r)
{
    return (r.flags & carry_flag) ? failure(r.ax) : HostCondition::none;
}

HostCondition seek(int descriptor, std::uint8_t method, std::uint32_t offset, std::uint32_t& position)
{
    Registers r = program_registers();
    r.ax = static_cast<std::uint16_t>(0x4200 | method);
    r.bx = static_cast<std::uint16_t>(descriptor);
    r.cx = static_cast<std::uint16_t>(offset >> 16);
    r.dx = static_cast<std::uint16_t>(offset);
    if (!dos_call(r))
        return failure(r.ax);
    position = (static_cast<std::uint32_t>(r.dx) << 16) | r.ax;
    return HostCondition::none;
}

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
        return failure(r.ax);
    moved = r.ax;
    return HostCondition::none;
}

std::uint16_t device_information(int handle, bool& known)
{
    Registers r = program_registers();
    r.ax = 0x4400;
    r.bx = static_cast<std::uint16_t>(handle);
    known = dos_call(r);
    return r.dx;
}

// The current directory of a drive (1 for A), as "X:\DIR\SUB".
HostCondition directory_of_drive(std::uint8_t drive, Text& directory)
{
    char buffer[64] = {};
    Registers r = program_registers();
    r.ax = 0x4700;
    r.dx = drive;
    r.si = offset_of(buffer);
    if (!dos_call(r))
        return HostCondition::no_such_unit;
    directory = Text{static_cast<char>('A' + drive - 1), ':', '\\'} + buffer;
    return HostCondition::none;
}

std::uint8_t current_drive()
{
    Registers r = program_registers();
    r.ax = 0x1900;
    dos_call(r);
    return static_cast<std::uint8_t>((r.ax & 0xFF) + 1);
}

void on_fault(int vector)
{
    raise_run_time_error(vector == 0 ? error_division_by_zero : error_internal);
}

void on_out_of_memory()
{
    raise_run_time_error(error_out_of_string_space);
}

}  // namespace

// The one table from MS-DOS error codes to the conditions.
HostCondition condition_of_dos_error(std::uint16_t code)
{
    switch (code) {
    case 2:
        return HostCondition::file_not_found;
    case 3:
        return HostCondition::path_not_found;
    case 4:
        return HostCondition::too_many_open_files;
    case 5:
        return HostCondition::access_denied;
    case 8:
        return HostCondition::out_of_memory;
    case 15:
        return HostCondition::no_such_unit;
    case 19:
        return HostCondition::write_protected;
    case 20:
        return HostCondition::no_such_unit;
    case 21:
        return HostCondition::drive_not_ready;
    case 26:
        return HostCondition::media_unknown;
    case 32:
    case 33:
        return HostCondition::sharing_violation;
    default:
        return HostCondition::general_failure;
    }
}

bool host_start(int, char**)
{
    Registers r = program_registers();
    r.ax = 0x3000;
    dos_call(r);
    dos_major = static_cast<std::uint8_t>(r.ax);
    if (dos_major < 2 || (dos_major == 2 && (r.ax >> 8) < 10))
        report_and_end(message_requires_dos);
    fault_action = on_fault;
    out_of_memory_action = on_out_of_memory;
    take_vector(0x23, ignore_interrupt);
    take_vector(0x1B, ignore_interrupt);
    take_vector(0x24, critical_error_entry);
    found_break_setting = break_setting();
    set_break_setting(0);
    return true;
}

Text host_command_tail()
{
    std::uint8_t length = far_byte(program_segment(), 0x80);
    Text tail(length > 126 ? 126 : length, '\0');
    far_read(program_segment(), 0x81, tail.data(), tail.size());
    return tail;
}

std::vector<Text> host_environment()
{
    std::vector<Text> entries;
    std::uint16_t segment = far_word(program_segment(), 0x2C);
    std::uint16_t offset = 0;
    while (segment != 0 && far_byte(segment, offset) != 0) {
        Text entry;
        for (char c; (c = static_cast<char>(far_byte(segment, offset))) != 0; ++offset)
            entry += c;
        ++offset;
        entries.push_back(entry);
    }
    return entries;
}

void host_exit(int status)
{
    set_break_setting(found_break_setting);
    dos_exit(status);
}

bool host_is_terminal(int handle)
{
    bool known = false;
    std::uint16_t information = device_information(handle, known);
    return known && (information & 0x80) && (information & 0x03);
}

void host_write_standard_output(const Text& bytes)
{
    std::size_t written = 0;
    transfer(0x40, 1, bytes.data(), bytes.size(), written);
}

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
        if (directory_of_drive(drive, directory) != HostCondition::none)
            return HostCondition::no_such_unit;
        name.erase(0, 2);
    }
    root = Text{static_cast<char>('A' + drive - 1), ':', '\\'};
    return HostCondition::none;
}

HostCondition host_current_directory_on(const Text& root, Text& directory)
{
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
    if (!dos_call(r))
        return EntryKind::missing;
    return (r.cx & 0x10) ? EntryKind::directory : EntryKind::file;
}

HostCondition host_list_directory(const Text& path, std::vector<Text>& names)
{
    char area[43] = {};
    Registers r = program_registers();
    r.ax = 0x1A00;
    r.dx = offset_of(area);
    dos_call(r);
    Text pattern = path.back() == '\\' ? path + "*.*" : path + "\\*.*";
    r = call_with_name(0x4E00, pattern);
    r.cx = 0x16;  // directories, hidden and system files too
    for (bool found = dos_call(r); found; found = dos_call(r)) {
        Text name(area + 30);
        if (name != "." && name != "..")
            names.push_back(name);
        r = program_registers();
        r.ax = 0x4F00;
    }
    return r.ax == 18 || r.ax == 2 ? HostCondition::none : failure(r.ax);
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
        return failure(r.ax);
    descriptor = r.ax;
    bool known = false;
    std::uint16_t information = device_information(descriptor, known);
    if (known && (information & 0x80)) {
        // A character device takes the record's bytes as they are: raw mode.
        Registers raw = program_registers();
        raw.ax = 0x4401;
        raw.bx = static_cast<std::uint16_t>(descriptor);
        raw.dx = static_cast<std::uint16_t>((information & 0xFF) | 0x20);
        if (!dos_call(raw)) {
            host_close(descriptor);
            descriptor = -1;
            return HostCondition::general_failure;
        }
    }
    if (descriptor < handle_count)
        writes_at_end[descriptor] = mode != OpenMode::reading && !(known && (information & 0x80));
    return HostCondition::none;
}

HostCondition host_create_file(const Text& path)
{
    // Create new (MS-DOS 3.0 and later): a file that exists by now is left as it is.
    Registers r = call_with_name(dos_major >= 3 ? 0x5B00 : 0x3C00, path);
    r.cx = 0;
    if (!dos_call(r)) {
        if (r.ax == 80)
            return HostCondition::none;
        HostCondition condition = failure(r.ax);
        return condition == HostCondition::access_denied && dos_major < 3 ? HostCondition::directory_full
                                                                          : condition;
    }
    return host_close(r.ax);
}

FileKind host_file_kind(int descriptor)
{
    bool known = false;
    return (device_information(descriptor, known) & 0x80) ? FileKind::device : FileKind::disk;
}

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

HostCondition host_read(int descriptor, char* buffer, std::size_t count, std::size_t& delivered)
{
    return transfer(0x3F, descriptor, buffer, count, delivered);
}

HostCondition host_set_write_position(int descriptor, std::uint64_t offset)
{
    std::uint32_t position = 0;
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
    return transfer(0x40, descriptor, buffer, count, written);
}

HostCondition host_flush_to_disk(int descriptor)
{
    // Commit file (MS-DOS 3.3 and later); older systems write a closed file out anyway.
    Registers r = program_registers();
    r.ax = 0x6800;
    r.bx = static_cast<std::uint16_t>(descriptor);
    if (dos_call(r) || r.ax == 1)
        return HostCondition::none;
    return failure(r.ax);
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
        Registers r = call_with_name(0x3C00, path);
        r.cx = 0;
        if (!dos_call(r))
            return failure(r.ax);
        descriptor = r.ax;
        return HostCondition::none;
    }
    HostCondition condition = host_create_file(path);
    return condition != HostCondition::none ? condition : host_open_file(path, OpenMode::appending, descriptor);
}

ClockReading host_read_clock()
{
    Registers date = program_registers();
    date.ax = 0x2A00;
    dos_call(date);
    Registers time = program_registers();
    time.ax = 0x2C00;
    dos_call(time);
    return ClockReading{date.cx, date.dx >> 8, date.dx & 0xFF, time.cx >> 8, time.cx & 0xFF, time.dx >> 8,
                        static_cast<long>(time.dx & 0xFF) * 10000000L};
}

Text exec_command_tail(const std::vector<Text>& arguments)
{
    Text tail;
    for (std::size_t i = 1; i < arguments.size(); ++i)
        tail += (i > 1 ? " " : "") + arguments[i];
    return Text(1, static_cast<char>(tail.size())) + tail + "\r";
}

HostCondition host_run_program(const Text& path, const std::vector<Text>& arguments, int& status,
                               const int*, bool)
{
    ExecBlock block;
    prepare_exec_block(block, exec_command_tail(arguments));
    // 1. The machine as it was found: vectors and the Ctrl-Break setting.
    give_back_vectors();
    std::uint8_t run_break_setting = break_setting();
    set_break_setting(found_break_setting);
    // 2. Load and execute; the program's block was cut to its size at start.
    Registers r = call_with_name(0x4B00, path);
    r.bx = offset_of(&block.parameters);
    bool started = dos_call(r);
    std::uint16_t error = r.ax;
    // 3. Taken over again: the setting the command left is the one to give back next.
    found_break_setting = break_setting();
    set_break_setting(run_break_setting);
    take_vectors_again();
    if (!started)
        return failure(error);
    Registers code = program_registers();
    code.ax = 0x4D00;
    dos_call(code);
    status = code.ax & 0xFF;
    return HostCondition::none;
}

void prepare_exec_block(ExecBlock& block, const Text& tail)
{
    std::uint16_t segment = program_segment();
    block.tail = tail;
    block.parameters = {0, offset_of(block.tail.data()), segment, offset_of(block.first_fcb), segment,
                        offset_of(block.second_fcb), segment};
    // The FCBs as MS-DOS's own interpreter fills them, from the command's first words
    // (from the count byte when there is no command), for programs that still read them.
    const char* text = block.tail.data() + (block.tail.size() > 2 ? 4 : 0);
    std::uint8_t* fcbs[] = {block.first_fcb, block.first_fcb, block.second_fcb};
    std::uint8_t option = 0x01;
    for (std::uint8_t* fcb : fcbs) {
        Registers r = program_registers();
        r.ax = static_cast<std::uint16_t>(0x2900 | option);
        r.si = offset_of(text);
        r.di = offset_of(fcb);
        dos_call(r);
        text = reinterpret_cast<const char*>(static_cast<std::uintptr_t>(r.si));
        option = static_cast<std::uint8_t>(r.ax);
    }
}
