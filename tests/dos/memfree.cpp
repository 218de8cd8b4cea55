// MEMFREE FILE: writes the size in bytes of the largest free block of conventional
// memory to FILE, as a decimal number and CR LF.
#include "helpers.h"

int main(int, char**)
{
    std::string tail = raw_tail();
    std::string file = take_word(tail);
    Registers r = program_registers();
    r.ax = 0x4800;
    r.bx = 0xFFFF;
    dos_call(r);
    write_file(file, decimal(static_cast<unsigned long>(r.bx) * 16) + "\r\n");
    return 0;
}
