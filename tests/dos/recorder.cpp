// RECORDER: the interpreter of the shared end-to-end cases on MS-DOS. It appends the
// command tail that EXEC gave it (its arguments, "/C" and the command) and CR LF to
// COMMANDS.TXT in the current folder, writes the same line after "interpreter: " to
// standard output, and returns the number in the environment variable RECORD_STATUS (0
// without one). It runs nothing.
#include "helpers.h"

namespace {

unsigned record_status()
{
    std::uint16_t segment = far_word(program_segment(), 0x2C);
    std::uint16_t offset = 0;
    while (segment != 0 && far_byte(segment, offset) != 0) {
        std::string entry;
        for (char c; (c = static_cast<char>(far_byte(segment, offset))) != 0; ++offset)
            entry += c;
        ++offset;
        if (entry.compare(0, 14, "RECORD_STATUS=") == 0)
            return static_cast<unsigned>(number_of(entry.substr(14)));
    }
    return 0;
}

}  // namespace

int main(int, char**)
{
    std::string line = raw_tail() + "\r\n";
    write_file("COMMANDS.TXT", line, true);
    write_handle(1, "interpreter: " + line);
    return static_cast<int>(record_status());
}
