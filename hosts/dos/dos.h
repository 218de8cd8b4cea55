// The MS-DOS machine as the DOS build reaches it: interrupt calls with every register,
// far memory, the program segment prefix, interrupt vectors and the end of the program.
// The program is a .COM file: its code is in the program segment (CS, which also holds the
// PSP), its data, heap and stack in the data segment (DS, ES and SS), so a data pointer's
// value is its offset in the data segment and a function's its offset in the code.
#pragma once

#include <cstddef>
#include <cstdint>

struct Registers {
    std::uint16_t ax, bx, cx, dx, si, di, ds, es;
    std::uint16_t flags;  // as the interrupt handler left them: bit 0 is the carry
    std::uint16_t bp;     // passed in only (MS-DOS hands a critical error BP:SI)
};

constexpr std::uint16_t carry_flag = 0x0001;

// Registers with DS and ES set to the data segment and the rest zero.
Registers program_registers();

// Calls interrupt n with the given registers and gives back the registers it left.
extern "C" void interrupt_call(unsigned number, Registers* registers);

// INT 21h with AH = function; the carry tells failure, AX then holds the MS-DOS error code.
// Every MS-DOS call of the program goes through here, so that a test can stand in for one.
bool dos_call(Registers& registers);

// Whether the last dos_call met a critical error (and the handler answered Fail).
bool dos_call_met_critical_error();

// The test seam: when set, it sees every dos_call first and may answer it instead (true).
extern bool (*dos_call_hook)(Registers& registers);

std::uint16_t program_segment();  // the segment of the code and of the PSP
std::uint16_t data_segment();     // the segment of the data, the heap and the stack
std::uint16_t offset_of(const void* pointer);

// Far memory: the BIOS data area, the text video memory, the environment block.
void far_read(std::uint16_t segment, std::uint16_t offset, void* target, std::size_t count);
void far_write(std::uint16_t segment, std::uint16_t offset, const void* source, std::size_t count);
std::uint8_t far_byte(std::uint16_t segment, std::uint16_t offset);
std::uint16_t far_word(std::uint16_t segment, std::uint16_t offset);

// Interrupt vectors that the program takes over. take_vector installs one of the
// program's own handlers and keeps the vector found; every vector taken is put back by
// give_back_vectors (around a command and at the end) and installed again by
// take_vectors_again.
void take_vector(std::uint8_t number, void (*handler)());
void give_back_vectors();
void take_vectors_again();

// What a divide error (0) or an invalid opcode (6) does once the start-up has reset the
// stack; without one the program ends with status 255.
extern void (*fault_action)(int vector);

// Ends the program with the status as its return code, every vector put back.
[[noreturn]] void dos_exit(int status);

// The handlers of the start-up code.
extern "C" void ignore_interrupt();     // an IRET: Ctrl-C (23h) and Ctrl-Break (1Bh)
extern "C" void critical_error_entry();  // INT 24h: notes the error, answers Fail

// What the last critical error was: MS-DOS's code (low byte of DI), AH and AL as MS-DOS
// passed them, and the attribute word of the device header at BP:SI.
struct CriticalError {
    std::uint16_t code, ax, device_attribute;
    std::uint16_t count;  // grows with every critical error
};
extern "C" volatile CriticalError critical_error;
