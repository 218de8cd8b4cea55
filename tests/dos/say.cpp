// SAY TEXT: writes TEXT (the tail after its first blank) to standard output, with no
// line end after it.
#include "helpers.h"

int main(int, char**)
{
    std::string text = raw_tail().substr(1);
    Registers r = program_registers();
    r.ax = 0x4000;
    r.bx = 1;
    r.cx = static_cast<std::uint16_t>(text.size());
    r.dx = offset_of(text.data());
    dos_call(r);
    return 0;
}
