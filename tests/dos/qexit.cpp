// QEXIT N: ends a FreeDOS session in QEMU: flushes MS-DOS's buffers to the disks (disk
// reset) and writes N to the isa-debug-exit port F4h, on which QEMU ends with status
// 2N + 1. Outside such an emulator it returns, having written nothing else.
#include "helpers.h"

int main(int, char**)
{
    std::string tail = raw_tail();
    auto code = static_cast<std::uint8_t>(number_of(take_word(tail)));
    Registers r = program_registers();
    r.ax = 0x0D00;
    dos_call(r);
    asm volatile("outb %0, $0xf4" : : "a"(code));
    return 1;
}
