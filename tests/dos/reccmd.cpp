// RECCMD: a command interpreter for the tests. It appends the command tail that it was
// given (the count byte, the bytes and the carriage return, as EXEC passed them) to
// C:\CMDS.BIN, and returns 3 when the tail holds "FAIL", else 0. It runs nothing.
#include "helpers.h"

int main(int, char**)
{
    std::uint8_t count = far_byte(program_segment(), 0x80);
    std::string tail(count + 2u, '\0');
    far_read(program_segment(), 0x80, tail.data(), tail.size());
    write_file("C:\\CMDS.BIN", tail, true);
    return tail.find("FAIL") != std::string::npos ? 3 : 0;
}
