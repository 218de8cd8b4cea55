// The line reader over arbitrary file bytes: read_line on a file holding the input, line
// after line until the end. Every byte of the text before the first Ctrl-Z comes back in
// order, except NULs and the CR and LF bytes that ended lines; the lines are exactly those
// of the line rules, taken one byte at a time from the whole text (the reader itself works
// through 512-byte blocks and puts bytes back across their edges).
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "files.h"
#include "fuzz_support.h"

namespace {

bool dropped_between_lines(char byte)
{
    return byte == '\0' || byte == '\r' || byte == '\n';
}

void write_input(const std::string& bytes)
{
    int descriptor = open("INPUT.TXT", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    FUZZ_CHECK(descriptor >= 0);
    FUZZ_CHECK(write(descriptor, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()));
    close(descriptor);
}

// Reads lines until a run-time error ends the reading: the end of the file (62), or a
// line too long (5).
std::vector<Text> read_all_lines()
{
    std::vector<Text> lines;
    open_channel("INPUT.TXT", 1, ChannelMode::reading);
    try {
        for (;;) {
            Text line = "unchanged";
            select_input_channel(1);
            read_line(line);
            lines.push_back(line);
        }
    } catch (...) {
    }
    close_channels({1});
    return lines;
}

// The line rules over the text before the first Ctrl-Z, on a host whose files end lines
// with a line feed: a CR ends a line, together with an LF directly after it, and an LF
// ends a line too; NULs are dropped; a line that takes 32,767 bytes or more, NULs counted,
// ends the reading (error 5).
std::vector<Text> lines_by_the_rules(const std::string& text)
{
    std::vector<Text> lines;
    std::size_t i = 0;
    while (i < text.size()) {
        Text line;
        std::size_t taken = 0;
        while (i < text.size()) {
            char byte = text[i++];
            if (byte == '\n')
                break;
            if (byte == '\r') {
                if (i < text.size() && text[i] == '\n')
                    ++i;
                break;
            }
            if (++taken > longest_line)
                return lines;
            if (byte != '\0')
                line += byte;
        }
        lines.push_back(line);
    }
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    enter_scratch_folder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string bytes(reinterpret_cast<const char*>(data), size);
    write_input(bytes);
    std::vector<Text> lines = read_all_lines();

    std::string text = bytes.substr(0, bytes.find('\x1a'));
    std::size_t line_ends = 0;
    for (char byte : text)
        line_ends += byte == '\r' || byte == '\n';
    FUZZ_CHECK(lines.size() <= line_ends + 1);

    std::size_t next = 0;  // the first byte of text not yet accounted for
    for (const Text& line : lines) {
        FUZZ_CHECK(line.size() <= longest_line);
        for (std::size_t i = 0; i < line.size(); ++i) {
            FUZZ_CHECK(line[i] != '\0' && line[i] != '\x1a' && line[i] != '\r' && line[i] != '\n');
            while (next < text.size() && text[next] != line[i]) {
                FUZZ_CHECK(dropped_between_lines(text[next]));
                ++next;
            }
            FUZZ_CHECK(next < text.size());
            ++next;
        }
    }
    // What is left was dropped, or it is a line too long to read.
    std::size_t left = 0;
    bool all_dropped = true;
    for (std::size_t i = next; i < text.size(); ++i) {
        ++left;
        all_dropped = all_dropped && dropped_between_lines(text[i]);
    }
    FUZZ_CHECK(all_dropped || left > longest_line);
    FUZZ_CHECK(lines == lines_by_the_rules(text));
    return 0;
}
