// SETCLOCK MM DD YYYY HH MM SS: sets the MS-DOS date and time.
#include "helpers.h"

int main(int, char**)
{
    std::string tail = raw_tail();
    unsigned long field[6] = {};
    // A missing word is empty and reads as 0.
    for (unsigned long& value : field)
        value = number_of(take_word(tail));
    Registers r = program_registers();
    r.ax = 0x2B00;
    r.cx = static_cast<std::uint16_t>(field[2]);
    // Month in DH, day in DL: 12 and 31 give 0C1Fh.
    r.dx = static_cast<std::uint16_t>(field[0] << 8 | field[1]);
    dos_call(r);
    // AL is 0 when MS-DOS accepts the date; after a refusal the time is still tried.
    bool date_set = (r.ax & 0xFF) == 0;
    r = program_registers();
    r.ax = 0x2D00;
    r.cx = static_cast<std::uint16_t>(field[3] << 8 | field[4]);
    r.dx = static_cast<std::uint16_t>(field[5] << 8);
    dos_call(r);
    bool time_set = (r.ax & 0xFF) == 0;
    return date_set && time_set ? 0 : 1;
}
