// RUNRC FILE PROGRAM [TAIL]: runs PROGRAM (a full name) with the rest of the line as its
// command tail, exactly as written, and writes its return code (function 4Dh) to FILE as
// a decimal number and CR LF; "E" and the MS-DOS error code when it could not be run.
#include "helpers.h"

int main(int, char**)
{
    std::string tail = raw_tail();
    std::string file = take_word(tail);
    std::string program = take_word(tail);
    std::string child_tail = std::string(1, static_cast<char>(tail.size())) + tail + "\r";
    static std::uint8_t fcb[2][37];
    std::uint16_t segment = program_segment();
    std::uint16_t block[7] = {0, offset_of(child_tail.data()), segment, offset_of(fcb[0]), segment,
                              offset_of(fcb[1]), segment};
    Registers r = program_registers();
    r.ax = 0x4B00;
    r.dx = offset_of(program.c_str());
    r.bx = offset_of(block);
    std::string result;
    if (dos_call(r)) {
        r = program_registers();
        r.ax = 0x4D00;
        dos_call(r);
        result = decimal(r.ax & 0xFF);
    } else {
        result = "E" + decimal(r.ax);
    }
    write_file(file, result + "\r\n");
    return 0;
}
