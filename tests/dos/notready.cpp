// NOTREADY: stays resident and makes the BIOS disk service (INT 13h) answer every read,
// write and verify (AH = 02h to 04h) of drive B: (DL = 1) with status 80h, time-out: a
// floppy drive whose door is open. The kernel then meets a real critical error, "not
// ready", on that drive.
#include "helpers.h"

extern "C" {
[[gnu::used]] std::uint32_t disk_old_vector;
void disk_hook();
}

asm(R"(
    .text
    .code16
    .globl disk_hook
disk_hook:
    cmpb $0x01, %dl
    jne 1f
    cmpb $0x02, %ah
    jb 1f
    cmpb $0x04, %ah
    ja 1f
    movw $0x8000, %ax
    pushw %bp
    movw %sp, %bp
    orb $0x01, 6(%bp)
    popw %bp
    iretw
1:  ljmpw *%cs:disk_old_vector
    .code16gcc
)");

int main(int, char**)
{
    stay_resident_on(0x13, disk_hook, disk_old_vector);
}
