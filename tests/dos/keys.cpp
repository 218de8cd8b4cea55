// KEYS TEXT: puts the characters of TEXT (after the blank that follows the name) into
// the BIOS keyboard buffer as typed keys (INT 16h function 05h), up to 15 of them.
#include "helpers.h"

int main(int, char**)
{
    std::string tail = raw_tail();
    for (std::size_t i = 1; i < tail.size(); ++i) {
        Registers r = program_registers();
        r.ax = 0x0500;
        r.cx = static_cast<std::uint8_t>(tail[i]);
        interrupt_call(0x16, &r);
    }
    return 0;
}
