// VIDEO 50 switches the VGA text screen to 50 rows (the 8 x 8 font, INT 10h AX=1112h);
// VIDEO 7 sets the monochrome text mode 7 (video memory at B000h); VIDEO 25 sets text
// mode 3 again, 80 x 25.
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
    } else {
        r.ax = 0x0003;
    }
    interrupt_call(0x10, &r);
    return 0;
}
