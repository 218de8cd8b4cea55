// RECCMD: a command interpreter for the tests. It appends the command tail that it was
// given (the count byte, the bytes and the carriage return, as EXEC passed them) to
// CMDS.BIN in the current directory, and returns 3 when the tail holds "FAIL", else 0.
// It runs nothing; but a command of PACK writes its archive as an archive program
// would: the tail appended to the file that its last word but one names.
#include "helpers.h"

namespace {

void write_archive(std::string words)
{
    std::string before_last, last;
    for (std::string word = take_word(words); !word.empty(); word = take_word(words))
        before_last = last, last = word;
    write_file(before_last, before_last + " " + last + "\r\n", true);
}

}  // namespace

int main(int, char**)
{
    std::uint8_t count = far_byte(program_segment(), 0x80);
    // The tail area ends at offset FFh: a count of 127 leaves no room for the CR.
    std::string tail(count + 2u > 128 ? 128u : count + 2u, '\0');
    far_read(program_segment(), 0x80, tail.data(), tail.size());
    write_file("CMDS.BIN", tail, true);
    if (tail.find("PACK") != std::string::npos)
        write_archive(tail.substr(1, count));
    return tail.find("FAIL") != std::string::npos ? 3 : 0;
}
