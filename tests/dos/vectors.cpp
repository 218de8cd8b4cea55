// VECTORS FILE: writes the interrupt vectors that Kestrel takes over (00h, 06h, 1Bh, 23h,
// 24h, four bytes each, offset then segment) and MS-DOS's Ctrl-Break setting (one byte)
// to FILE. VECTORS /B1 and VECTORS /B0 switch Ctrl-Break checking on and off instead.
#include "helpers.h"

int main(int, char**)
{
    std::string tail = raw_tail();
    std::string file = take_word(tail);
    if (file == "/B1" || file == "/B0") {
        Registers r = program_registers();
        r.ax = 0x3301;
        r.dx = file == "/B1" ? 1 : 0;
        dos_call(r);
        return 0;
    }
    std::string record;
    give_back_vectors();  // this program's own start-up took over 00h and 06h
    for (std::uint8_t vector : {0x00, 0x06, 0x1B, 0x23, 0x24}) {
        char bytes[4];
        far_read(0, static_cast<std::uint16_t>(vector * 4), bytes, 4);
        record.append(bytes, 4);
    }
    Registers r = program_registers();
    r.ax = 0x3300;
    dos_call(r);
    record += static_cast<char>(r.dx);
    write_file(file, record);
    return 0;
}
