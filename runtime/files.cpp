// The file channels: opening a name on a numbered channel, reading lines, writing lines
// in the MS-DOS text-file convention, closing. The errors they raise come from
// file_errors.cpp; root's refusal of other users' files is among the guards (guards.cpp).
#include "files.h"

#include <cstring>
#include <memory>

#include "call_site.h"
#include "console.h"
#include "errors.h"
#include "file_errors.h"
#include "glyphs.h"
#include "guards.h"
#include "held_log.h"
#include "program.h"
#include "host.h"
#include "names.h"

namespace {

constexpr char carriage_return = 0x0D;
constexpr char line_feed = 0x0A;
constexpr char ctrl_z = 0x1A;

std::unique_ptr<FileChannel> channels[256];
// No channel above this number has been opened: the loops over open channels stop there.
int highest_opened = 0;
int selected_input = 0;
bool appending_durable = true;

// Whether a channel number is one of 1 to 255.
bool valid_number(int number)
{
    return number >= 1 && number <= 255;
}

// The open channel of a number; nullptr for none.
FileChannel* open_channel_numbered(int number)
{
    return valid_number(number) ? channels[number].get() : nullptr;
}

// Frees the channel's number after its handle is closed; the handle is never closed twice.
void free_channel(FileChannel& channel)
{
    host_close(channel.handle);
    channels[channel.number].reset();
}

// Frees the channel and raises the error, with the name that the channel had.
[[noreturn]] void fail_channel(FileChannel& channel, int error)
{
    Text name = channel.absolute_name;
    free_channel(channel);
    raise_file_error(error, name);
}

// Hands the waiting bytes to the host; a refused or short write frees the channel first.
void write_buffer(FileChannel& channel)
{
    if (channel.position == 0)
        return;
    std::size_t written = 0;
    HostCondition condition = host_write(channel.handle, channel.buffer, channel.position, written);
    if (condition != HostCondition::none)
        fail_channel(channel, file_error(condition, FileOperation::write, channel.is_device));
    // A short write is a full disk, as MS-DOS reports one.
    if (written < channel.position)
        fail_channel(channel, file_error(HostCondition::disk_full, FileOperation::write, channel.is_device));
    channel.position = 0;
}

// Bytes into the channel's buffer, written whenever it is full and more is to come.
void put_bytes(FileChannel& channel, const char* bytes, std::size_t count)
{
    while (count > 0) {
        if (channel.position == channel.buffer_size)
            write_buffer(channel);
        std::size_t room = channel.buffer_size - channel.position;
        std::size_t taken = count < room ? count : room;
        std::memcpy(channel.buffer + channel.position, bytes, taken);
        channel.position += taken;
        bytes += taken;
        count -= taken;
    }
}

// One byte for a device, which never gets a Ctrl-Z.
void put_byte(FileChannel& channel, char byte)
{
    if (byte != ctrl_z)
        put_bytes(channel, &byte, 1);
}

// A line and CR LF on a channel: a device gets it at once, its bytes shown, never obeyed.
void write_channel_line(int number, const Text& text)
{
    FileChannel& channel = *channels[number];
    if (!channel.is_device) {
        static constexpr char line_end[] = {carriage_return, line_feed};
        put_bytes(channel, text.data(), text.size());
        put_bytes(channel, line_end, sizeof line_end);
        return;
    }
    // On a terminal the text's bytes are shown, never obeyed: no byte of a log path or of
    // kestrel.cfg may reach it as a control of its own. A Ctrl-Z never reaches a device,
    // not even as a glyph.
    for (char byte : text)
        if (channel.is_terminal && byte != ctrl_z)
            for (char shown : glyph_bytes(static_cast<unsigned char>(byte), channel.utf8))
                put_byte(channel, shown);
        else
            put_byte(channel, byte);
    put_byte(channel, carriage_return);
    put_byte(channel, line_feed);
    write_buffer(channel);
}

// Writes out, pushes to the disk and closes one channel; raises what fails.
void close_one(FileChannel& channel)
{
    bool written = channel.mode != ChannelMode::reading;
    bool device = channel.is_device;
    if (written)
        write_buffer(channel);
    if (written && !device && channel.durable) {
        HostCondition condition = host_flush_to_disk(channel.handle);
        if (condition != HostCondition::none)
            fail_channel(channel, file_error(condition, FileOperation::close, device));
    }
    Text name = channel.absolute_name;
    HostCondition condition = host_close(channel.handle);
    channels[channel.number].reset();
    if (condition != HostCondition::none)
        raise_file_error(file_error(condition, FileOperation::close, device), name);
}

// The end sequence's closing step: the buffers written if they can be, no failure reported.
void close_all_at_end()
{
    for (int number = 1; number <= highest_opened; ++number) {
        auto& slot = channels[number];
        if (!slot)
            continue;
        FileChannel& channel = *slot;
        if (channel.mode != ChannelMode::reading && channel.position > 0) {
            std::size_t written = 0;
            host_write(channel.handle, channel.buffer, channel.position, written);
        }
        if (channel.mode != ChannelMode::reading && !channel.is_device && channel.durable)
            host_flush_to_disk(channel.handle);
        free_channel(channel);
    }
}

// Reads one byte; false at the physical end or at a Ctrl-Z, which stays unread.
bool read_byte(FileChannel& channel, char& byte)
{
    if (channel.at_end)
        return false;
    if (channel.position == channel.fill) {
        std::size_t delivered = 0;
        HostCondition condition = host_read(channel.handle, channel.buffer, channel.buffer_size, delivered);
        if (condition != HostCondition::none)
            raise_file_error(file_error(condition, FileOperation::read, channel.is_device), channel.absolute_name);
        if (delivered == 0) {
            channel.at_end = true;
            return false;
        }
        channel.fill = delivered;
        channel.position = 0;
    }
    byte = channel.buffer[channel.position++];
    if (byte == ctrl_z) {
        --channel.position;
        channel.at_end = true;
        return false;
    }
    return true;
}

// Gives back the byte just read.
void put_back(FileChannel& channel)
{
    --channel.position;
}

// Finds where appended text begins: the first Ctrl-Z in the last 128 bytes, else the end.
void find_write_position(FileChannel& channel)
{
    std::uint64_t size = 0;
    HostCondition condition = host_file_size(channel.handle, size);
    if (condition != HostCondition::none)
        raise_file_error(error_bad_record_number, channel.absolute_name);
    if (size == 0)
        return;
    std::uint64_t start = size > scan_window ? size - scan_window : 0;
    std::size_t scanned = 0;
    while (start + scanned < size) {
        std::size_t delivered = 0;
        condition = host_read_at(channel.handle, start + scanned, channel.buffer + scanned,
                                 static_cast<std::size_t>(size - start) - scanned, delivered);
        if (condition != HostCondition::none)
            raise_file_error(file_error(condition, FileOperation::read, false), channel.absolute_name);
        if (delivered == 0)
            break;
        for (std::size_t i = scanned; i < scanned + delivered; ++i) {
            if (channel.buffer[i] != ctrl_z)
                continue;
            // Only now does writing leave the end of the file: the Ctrl-Z is written over.
            condition = host_set_write_position(channel.handle, start + i);
            if (condition != HostCondition::none)
                raise_file_error(file_error(condition, FileOperation::position), channel.absolute_name);
            return;
        }
        scanned += delivered;
    }
}

// Opens a file for appending, created where missing; name: its path for the channel's messages.
HostCondition open_for_appending(const Text& path, int& handle, Text& name)
{
    // After the deletion, the renewed log comes from what was made ready before it.
    if (take_new_log(path, handle, name))
        return HostCondition::none;
    HostCondition condition = host_open_file(path, OpenMode::appending, handle);
    if (condition == HostCondition::file_not_found) {
        // The new log takes the old one's place: its mode, and as root its owner.
        const HeldFile& held = held_file();
        bool renewed = held.renewing && path == held.absolute_name;
        HostCondition created = host_create_file(path, renewed ? &held.identity : nullptr);
        if (created != HostCondition::none)
            raise_condition(created, FileOperation::create, path);
        condition = host_open_file(path, OpenMode::appending, handle);
    }
    return condition;
}

// The name resolved and vetted for opening; a missing folder on the way is the caller's to raise.
const ResolvedName& resolved_for_opening(const Text& name, ChannelMode mode)
{
    // The log that the run holds is renewed under the name it had, whatever became of it.
    const HeldFile& held = held_file();
    static ResolvedName renewed;
    bool renewing = mode != ChannelMode::reading && held.renewing && name == held.name;
    if (renewing) {
        renewed.path = held.absolute_name;
        renewed.kind_known = false;
    }
    const ResolvedName& resolved = renewing ? renewed : resolve_name(name);
    if (resolved.error == error_bad_file_name) {
        if (name[0] == '-')
            raise_run_time_error(resolved.error, name + " would reach the archive program as an option");
        for (char c : name)
            if (host_refused_in_command(c))
                raise_run_time_error(resolved.error,
                                     Text("the command interpreter would act on the ") + c + " in " + name);
    }
    if (resolved.error != 0 && resolved.error != error_path_not_found)
        raise_file_error(resolved.error, resolved.path.empty() ? name : resolved.path);
    refuse_other_users_files(name, resolved);
    return resolved;
}

// A folder refused, a device given a one-byte buffer, a disk file for appending its text's end.
void set_kind(FileChannel& channel)
{
    FileKind kind = host_file_kind(channel.handle);
    if (kind == FileKind::directory) {
        host_close(channel.handle);
        raise_run_time_error(error_path_file_access, channel.absolute_name + " is a folder");
    }
    if (kind == FileKind::device) {
        channel.is_device = true;
        channel.is_terminal = host_descriptor_is_terminal(channel.handle, channel.utf8);
        channel.buffer_size = 1;
    } else if (channel.mode == ChannelMode::appending) {
        find_write_position(channel);
    }
}

// The bytes of one line; a zero byte is dropped but counted, so a device that never ends a
// line cannot keep the run reading.
struct LineCollector {
    Text line;
    std::size_t taken = 0;
    void count()
    {
        if (++taken > longest_line)
            raise_run_time_error(error_illegal_function_call, "a line of 32,767 bytes or more");
    }
    void add(char c)
    {
        count();
        line += c;
    }
};

// Collects a line from its first byte on, to its end (see read_line).
Text collect_line(FileChannel& channel, char byte)
{
    LineCollector collected;
    bool line_feed_ends = host_line_feed_ends_line();
    for (bool more = true; more; more = read_byte(channel, byte)) {
        if (byte == line_feed && line_feed_ends)
            break;
        if (byte == carriage_return) {
            if (read_byte(channel, byte) && byte != line_feed)
                put_back(channel);
            break;
        }
        if (byte == line_feed) {
            // A line feed without a carriage return before it does not end the line; nor
            // does a carriage return that follows such line feeds.
            collected.add(byte);
            while (read_byte(channel, byte) && byte == line_feed)
                collected.add(byte);
            if (channel.at_end)
                break;
            if (byte == carriage_return)
                collected.add(byte);
            else
                put_back(channel);
            continue;
        }
        if (byte != '\0')
            collected.add(byte);
        else
            collected.count();
    }
    return collected.line;
}

// Whether a name begins with one of the run-time's own device names ("SCRN:" and the rest).
bool run_time_device_name(const Text& name)
{
    static const char* const devices[] = {"KYBD", "SCRN", "CONS", "COM1", "COM2",
                                          "LPT1", "LPT2", "LPT3", "PIPE"};
    if (name.size() < 5 || name[4] != ':')
        return false;
    Text first_four = upper_case(name.substr(0, 4));
    for (const char* device : devices)
        if (first_four == device)
            return true;
    return false;
}

}  // namespace

void open_channel(const Text& name, int number, ChannelMode mode, std::source_location where)
{
    OperationScope scope(where);
    NameStep step;
    if (name.empty())
        raise_run_time_error(error_bad_file_number);
    // The run-time's own devices (SCRN:, COM1:, PIPE: and the rest) do not exist here.
    if (run_time_device_name(name))
        raise_file_error(error_device_unavailable, name);
    const ResolvedName& resolved = resolved_for_opening(name, mode);
    if (!valid_number(number))
        raise_run_time_error(error_bad_file_number);
    if (channels[number])
        raise_run_time_error(error_file_already_open);
    if (mode != ChannelMode::reading)
        for (int open = 1; open <= highest_opened; ++open)
            if (channels[open] && channels[open]->absolute_name == resolved.path)
                raise_run_time_error(error_file_already_open);
    if (resolved.error != 0)
        raise_file_error(resolved.error, resolved.path.empty() ? name : resolved.path);

    auto channel = std::make_unique<FileChannel>();
    channel->number = number;
    channel->mode = mode;
    channel->absolute_name = resolved.path;
    // A new log made ready before the deletion is pushed to the disk once the carried lines
    // follow its record.
    channel->durable = appending_durable && !held_file().prepared;
    HostCondition condition = mode == ChannelMode::reading
                                  ? host_open_file(resolved.path, OpenMode::reading, channel->handle)
                                  : open_for_appending(resolved.path, channel->handle, channel->absolute_name);
    if (condition != HostCondition::none)
        raise_condition(condition, mode == ChannelMode::reading ? FileOperation::open_reading
                                                                : FileOperation::open_appending,
                        resolved.path);
    refuse_other_users_open_file(channel->handle, resolved.path, mode == ChannelMode::reading);
    set_kind(*channel);
    channels[number] = std::move(channel);
    if (number > highest_opened)
        highest_opened = number;
}

void select_input_channel(int number, std::source_location where)
{
    OperationScope scope(where, false);
    FileChannel* channel = open_channel_numbered(number);
    if (!channel)
        raise_run_time_error(error_bad_file_number);
    if (channel->mode != ChannelMode::reading)
        raise_run_time_error(error_input_past_end);
    selected_input = number;
}

void read_line(Text& target, std::source_location where)
{
    OperationScope scope(where);
    FileChannel* selected = open_channel_numbered(selected_input);
    selected_input = 0;
    if (!selected)
        raise_run_time_error(error_bad_file_number);
    FileChannel& channel = *selected;
    char byte;
    if (!read_byte(channel, byte))
        raise_file_error(error_input_past_end, channel.absolute_name);
    target = collect_line(channel, byte);
}

void select_output_channel(int number, std::source_location where)
{
    OperationScope scope(where, false);
    FileChannel* channel = open_channel_numbered(number);
    if (!channel)
        raise_run_time_error(error_bad_file_number);
    if (channel->mode == ChannelMode::reading)
        raise_run_time_error(error_bad_file_mode);
    console.selected_output = number;
}

void close_channels(std::initializer_list<int> numbers, std::source_location where)
{
    OperationScope scope(where);
    if (numbers.size() == 0) {
        for (int number = 1; number <= highest_opened; ++number)
            if (channels[number])
                close_one(*channels[number]);
        return;
    }
    for (int number : numbers)
        if (FileChannel* channel = open_channel_numbered(number))
            close_one(*channel);
}

void set_appending_durable(bool durable)
{
    appending_durable = durable;
}

void start_file_channels()
{
    register_closing_step(close_all_at_end);
    channel_line_writer = write_channel_line;
}
