// SCRDUMP FILE: writes the text screen to FILE: 16 bytes of BIOS data (video mode at
// 0040:0049, columns at 004A, rows less one at 0084, the cursor of page 0 at 0050 as
// column and row, the cursor shape at 0060 as end and start line, the keyboard buffer's
// head and tail at 001A and 001C as offsets, and the count of keys waiting), the 32
// bytes of the keyboard buffer at 001E, then every cell of the screen, character and
// attribute, row by row from the active page.
#include "helpers.h"

int main(int, char**)
{
    std::string tail = raw_tail();
    std::string file = take_word(tail);
    std::string dump(48, '\0');
    dump[0] = static_cast<char>(far_byte(0x40, 0x49));
    dump[1] = static_cast<char>(far_byte(0x40, 0x4A));
    dump[2] = static_cast<char>(far_byte(0x40, 0x84));
    dump[3] = static_cast<char>(far_byte(0x40, 0x50));
    dump[4] = static_cast<char>(far_byte(0x40, 0x51));
    dump[5] = static_cast<char>(far_byte(0x40, 0x60));
    dump[6] = static_cast<char>(far_byte(0x40, 0x61));
    std::uint16_t head = far_word(0x40, 0x1A), end = far_word(0x40, 0x1C);
    dump[7] = static_cast<char>(head - 0x1E);
    dump[8] = static_cast<char>(end - 0x1E);
    dump[9] = static_cast<char>(((end - head + 32) % 32) / 2);
    far_read(0x40, 0x1E, dump.data() + 16, 32);
    unsigned columns = far_word(0x40, 0x4A), rows = far_byte(0x40, 0x84) + 1u;
    std::string cells(columns * rows * 2, '\0');
    std::uint16_t segment = far_byte(0x40, 0x49) == 7 ? 0xB000 : 0xB800;
    far_read(segment, far_word(0x40, 0x4E), cells.data(), cells.size());
    write_file(file, dump);
    write_file(file, cells, true);
    return 0;
}
