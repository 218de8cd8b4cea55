// RECCMD: a command interpreter for the tests. It appends the command tail that it was
// given (the count byte, the bytes and the carriage return, as EXEC passed them) to
// CMDS.BIN in the current directory, and returns 3 when the tail holds "FAIL", else 0.
// It runs nothing.
#include "helpers.h"

int main(int, char**)
{
    std::uint8_t count = far_byte(program_segment(), 0x80);
    // The tail area ends at offset FFh: a count of 127 leaves no room for the CR.
    std::string tail(count + 2u > 128 ? 128u : count + 2u, '\0');
    far_read(program_segment(), 0x80, tail.data(), tail.size());
    write_file("CMDS.BIN", tail, true);
    return tail.find("FAIL") != std::string::npos ? 3 : 0;
}
