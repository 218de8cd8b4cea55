// KEYS TEXT: puts the characters of TEXT (after the blank that follows the name) into
// the BIOS keyboard buffer as typed keys (INT 16h function 05h), up to 15 of them.
// KEYS /W C: stays resident and types the key C once, at the first moment a program
// asks the BIOS for a key (INT 16h function 00h or 10h) while the buffer is empty: a
// key pressed while a program waits, after whatever it did with the keys typed ahead.
#include "helpers.h"

extern "C" {
[[gnu::used]] std::uint8_t key_armed;
[[gnu::used]] std::uint16_t key_value;
[[gnu::used]] std::uint32_t key_old_vector;
void key_hook();
}

asm(R"(
    .text
    .code16
    .globl key_hook
key_hook:
    cmpb $0, %cs:key_armed
    je 1f
    cmpb $0x00, %ah
    je 2f
    cmpb $0x10, %ah
    jne 1f
2:  pushw %ds
    pushw %bx
    movw $0x40, %bx
    movw %bx, %ds
    movw 0x1A, %bx
    cmpw 0x1C, %bx
    popw %bx
    popw %ds
    jne 1f
    movb $0, %cs:key_armed
    pushw %ax
    pushw %cx
    movw %cs:key_value, %cx
    movb $0x05, %ah
    pushfw
    lcallw *%cs:key_old_vector
    popw %cx
    popw %ax
1:  ljmpw *%cs:key_old_vector
    .code16gcc
)");

namespace {

void stay_resident_with_key(char key)
{
    key_value = static_cast<std::uint8_t>(key);
    key_armed = 1;
    stay_resident_on(0x16, key_hook, key_old_vector);
}

}  // namespace

int main(int, char**)
{
    std::string tail = raw_tail();
    if (tail.size() >= 5 && tail.compare(1, 3, "/W ") == 0)
        stay_resident_with_key(tail[4]);
    for (std::size_t i = 1; i < tail.size(); ++i) {
        Registers r = program_registers();
        r.ax = 0x0500;
        r.cx = static_cast<std::uint8_t>(tail[i]);
        interrupt_call(0x16, &r);
    }
    return 0;
}
