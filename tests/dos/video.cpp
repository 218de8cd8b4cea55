// VIDEO 50 switches the VGA text screen to 50 rows (the 8 x 8 font, INT 10h AX=1112h);
// VIDEO 7 sets the monochrome text mode 7 (video memory at B000h); VIDEO 25 sets text
// mode 3 again, 80 x 25; VIDEO 13, VIDEO 4 and VIDEO 6 set those graphics modes (13h:
// 320 x 200 in 256 colours, 40 columns; CGA 4: 40; CGA 6: 80); VIDEO 132 sets the S3
// adapter's text mode 55h, 132 x 25; VIDEO SHAPE SSEE sets the cursor shape (hexadecimal).
#include "helpers.h"

int main(int, char**)
{
    std::string tail = raw_tail();
    Registers r = program_registers();
    std::string mode = take_word(tail);
    if (mode == "50") {
        r.ax = 0x1112;
        r.bx = 0;
    } else if (mode == "7") {
        r.ax = 0x0007;
    } else if (mode == "13" || mode == "4" || mode == "6") {
        r.ax = static_cast<std::uint16_t>(number_of(mode, 16));
    } else if (mode == "132") {
        r.ax = 0x0055;
    } else if (mode == "SHAPE") {
        r.ax = 0x0100;
        r.cx = static_cast<std::uint16_t>(number_of(take_word(tail), 16));
    } else {
        r.ax = 0x0003;
    }
    interrupt_call(0x10, &r);
    return 0;
}
