// Sequential text files on numbered channels: lines read one at a time, and lines
// appended through write_line, in the MS-DOS text-file convention (CR LF, Ctrl-Z).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <source_location>

#include "text.h"

enum class ChannelMode { reading, appending };

constexpr std::size_t disk_buffer_size = 512;
constexpr std::size_t scan_window = 128;
constexpr std::size_t longest_line = 32766;

struct FileChannel {
    int number = 0;
    ChannelMode mode = ChannelMode::reading;
    int handle = -1;
    bool is_device = false;
    bool is_terminal = false;  // a device that shows text: bytes written as glyphs
    bool utf8 = false;         // that terminal takes UTF-8
    char buffer[disk_buffer_size];
    std::size_t buffer_size = disk_buffer_size;  // 1 on a character device
    std::size_t fill = 0;
    std::size_t position = 0;
    bool at_end = false;
    bool durable = true;  // closing pushes what was written to the disk
    Text absolute_name;
};

// Opens a name on a channel (1 to 255) for reading or appending. Raises 52, 53, 55, 57,
// 61, 63, 64, 67, 68, 70, 75 or 76 as the failure demands.
void open_channel(const Text& name, int number, ChannelMode mode,
                  std::source_location where = std::source_location::current());

// Makes an open reading channel the source of the next read_line; raises 52 or 62.
void select_input_channel(int number, std::source_location where = std::source_location::current());

// Reads one line into target; raises 62 at the end of the file (target kept) or 5 for
// a line of 32,767 characters or more.
void read_line(Text& target, std::source_location where = std::source_location::current());

// Makes an open appending channel the target of the next write_line; raises 52 or 54.
void select_output_channel(int number, std::source_location where = std::source_location::current());

// Closes the listed channels (every open one for an empty list), writing out what is buffered
// and pushing it to the disk (see set_appending_durable). Raises 57, 61, 70 or 75 on failure.
void close_channels(std::initializer_list<int> numbers,
                    std::source_location where = std::source_location::current());

// Whether the channels opened for appending from now on push what was written to the disk
// at their close; they do unless the run says otherwise.
void set_appending_durable(bool durable);

// Registers the closing step with the end sequence and the line output with the console.
void start_file_channels();
