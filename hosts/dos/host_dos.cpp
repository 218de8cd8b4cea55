// The MS-DOS host: the command tail and environment from the PSP, the clock, EXEC of the
// command interpreter, Ctrl-C and Ctrl-Break ignored, critical errors answered with Fail,
// and the one table of MS-DOS errors. Names and files are in files_dos.cpp, the screen
// and the keyboard in screen_dos.cpp.
#include "host_dos.h"

#include "dos.h"
#include "freestanding.h"

namespace {

std::uint8_t found_break_setting = 0;
bool break_setting_taken = false;
std::uint8_t dos_major = 0;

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

// The condition of a critical error, answered with Fail (sharing and lock violations are
// told by the extended error before). With bit 7 of AH set, MS-DOS's device header tells
// the kind: bit 15 of its attribute is set for a character device.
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

}  // namespace

HostCondition dos_failure(std::uint16_t code)
{
    // The extended error belongs to the call that failed: it is read before any other.
    bool critical = dos_call_met_critical_error();
    HostCondition condition = condition_of_dos_error(code);
    std::uint16_t extended = critical || condition == HostCondition::access_denied ? extended_error() : 0;
    if (extended == 0x20 || extended == 0x21)
        return HostCondition::sharing_violation;
    if (critical) {
        // What MS-DOS holds for a write-protected disk is dropped, so that it does not
        // try the same sectors again.
        if ((critical_error.code & 0xFF) == 0x00) {
            Registers reset = program_registers();
            reset.ax = 0x0D00;
            dos_call(reset);
        }
        return condition_of_critical_error(critical_error);
    }
    if (condition == HostCondition::access_denied && extended == 0x52)
        return HostCondition::directory_full;
    return condition;
}

std::uint16_t device_information(int handle, bool& known)
{
    Registers r = program_registers();
    r.ax = 0x4400;
    r.bx = static_cast<std::uint16_t>(handle);
    known = dos_call(r);
    return r.dx;
}

Registers call_with_name(std::uint16_t ax, const Text& path)
{
    Registers r = program_registers();
    r.ax = ax;
    r.dx = offset_of(path.c_str());
    return r;
}

std::uint8_t dos_major_version()
{
    return dos_major;
}

namespace {

// Writes bytes to a handle; errors ignored, as every write of the report's lines.
void write_bytes(int handle, const Text& bytes)
{
    Registers r = program_registers();
    r.ax = 0x4000;
    r.bx = static_cast<std::uint16_t>(handle);
    r.cx = static_cast<std::uint16_t>(bytes.size());
    r.dx = offset_of(bytes.data());
    dos_call(r);
}

void on_fault(int vector)
{
    end_run_from_host(vector == 0 ? HostEnd::division_by_zero : HostEnd::processor_fault);
}

void on_out_of_memory()
{
    end_run_from_host(HostEnd::out_of_memory);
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
        end_run_from_host(HostEnd::dos_too_old);
    fault_action = on_fault;
    out_of_memory_action = on_out_of_memory;
    take_vector(0x23, ignore_interrupt);
    take_vector(0x1B, ignore_interrupt);
    take_vector(0x24, critical_error_entry);
    found_break_setting = break_setting();
    break_setting_taken = true;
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

// The environment block: NAME=value entries, each ended by a zero byte, an empty entry
// after the last. A name is matched as SET wrote it.
bool host_environment_value(const char* name, Text& value)
{
    std::uint16_t segment = far_word(program_segment(), 0x2C);
    for (std::uint16_t at = 0; segment != 0 && far_byte(segment, at) != 0; ++at) {
        const char* wanted = name;
        while (*wanted && far_byte(segment, at) == static_cast<std::uint8_t>(*wanted))
            ++at, ++wanted;
        if (*wanted == '\0' && far_byte(segment, at) == '=') {
            value.clear();
            while (far_byte(segment, ++at) != 0)
                value += static_cast<char>(far_byte(segment, at));
            return true;
        }
        while (far_byte(segment, at) != 0)
            ++at;
    }
    return false;
}

void host_exit(int status)
{
    // An end before the start took the setting over (a refused version) leaves it alone.
    if (break_setting_taken)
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
    write_bytes(1, bytes);
}

void host_write_host_line(int handle, const Text& line)
{
    write_bytes(handle, line + "\r\n");
}

// One open file when both handles name the same entry of the job file table in the PSP
// (MS-DOS 3.0 and later); one screen when both are the console. Before 3.0 only a line to
// the console while output goes elsewhere can be told apart.
bool host_error_output_is_standard_output()
{
    bool error_console = host_is_terminal(2), output_console = host_is_terminal(1);
    if (dos_major < 3)
        return !(error_console && !output_console);
    std::uint16_t table_offset = far_word(program_segment(), 0x34);
    std::uint16_t table_segment = far_word(program_segment(), 0x36);
    bool same_file = far_byte(table_segment, static_cast<std::uint16_t>(table_offset + 1)) ==
                     far_byte(table_segment, static_cast<std::uint16_t>(table_offset + 2));
    return same_file || (error_console && output_console);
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

// "/C ", the command and the carriage return in the PSP's 127 bytes after the count.
std::size_t host_longest_command()
{
    return 123;
}

bool host_reports_command_status()
{
    return false;
}

HostCondition host_run_program(const Text& path, const std::vector<Text>& arguments, int& status,
                               const int*, bool)
{
    ExecBlock block {};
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
        return dos_failure(error);
    Registers code = program_registers();
    code.ax = 0x4D00;
    dos_call(code);
    status = code.ax & 0xFF;
    return HostCondition::none;
}

void prepare_exec_block(ExecBlock& block, const Text& tail)
{
    std::uint16_t segment = data_segment();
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
