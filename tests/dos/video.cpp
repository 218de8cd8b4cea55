// VIDEO 50 switches the VGA text screen to 50 rows (the 8 x 8 font, INT 10h AX=1112h);
// VIDEO 25 sets text mode 3 again, 80 x 25.
#include "helpers.h"

int main(int, char**)
{
    std::string tail = raw_tail();
    Registers r = program_registers();
    if (take_word(tail) == "50") {
        r.ax = 0x1112;
        r.bx = 0;
    } else {
        r.ax = 0x0003;
    }
    interrupt_call(0x10, &r);
    return 0;
}
