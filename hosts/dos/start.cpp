// The start-up of a DOS program: the .COM entry, the stack and BSS, the memory block
// shrunk to what the program needs, the static constructors, main, and the end. Also the
// small handlers that must be assembly: interrupt calls, Ctrl-C and Ctrl-Break, the
// critical error, and the processor faults.
#include "dos.h"
#include "freestanding.h"

extern "C" {
extern void (*__init_array_start[])();
extern void (*__init_array_end[])();
int program_main(int argc, char** argv) __asm__("main");
// Reached from the assembly below only: kept by "used" when the linker optimises.
[[noreturn, gnu::used]] void dos_start();
[[noreturn, gnu::used]] void dos_fault(unsigned vector);
[[gnu::used]] volatile CriticalError critical_error;
[[gnu::used]] std::uint16_t fault_vector;
[[gnu::used]] std::uint16_t block_paragraphs;  // the paragraphs MS-DOS gave from the PSP on
void divide_error_entry();
void invalid_opcode_entry();
}

// The entry: MS-DOS starts a .COM file at offset 100h with every segment register on its
// PSP. The block MS-DOS gave must hold the whole program and its least heap; it is then
// cut down to the program, so that the command interpreter and the archive program get
// the rest of memory, and grows again only as the heap needs. The data segment lies
// __data_paragraph paragraphs above the PSP (hosts/dos/dos.ld); the handlers below find
// it in data_segment_word, which is in the code, since they start with any DS.
asm(R"(
    .section .startup, "ax", @progbits
    .code16
    .globl _start
_start:
    cld
    movw %cs, %ax
    movw 2, %dx
    subw %ax, %dx
    cmpw $__least_paragraphs, %dx
    jb 1f
    addw $__data_paragraph, %ax
    movw %ax, %cs:data_segment_word
    movw %ax, %ss
    movw $__stack_top, %sp
    movw %ax, %ds
    movw %ax, %es
    movzwl %sp, %esp
    movw $__bss_start, %di
    movw $__bss_end, %cx
    subw %di, %cx
    xorb %al, %al
    rep stosb
    movw %dx, block_paragraphs
    movw %cs, %ax
    movw %ax, %es
    movw $__memory_paragraphs, %bx
    movb $0x4a, %ah
    int $0x21
    movw %ds, %ax
    movw %ax, %es
    xorl %ebp, %ebp
    calll dos_start
1:  movw $2f, %dx
    movb $0x09, %ah
    int $0x21
    movw $0x4cff, %ax
    int $0x21
2:  .ascii "\r\nOut of memory\r\n$"

    .globl data_segment_word
data_segment_word:
    .word 0
interrupt_vector:
    .long 0
interrupt_saved_esp:
    .long 0
interrupt_result_ax:
    .word 0

    .text
    .globl ignore_interrupt
ignore_interrupt:
    iretw

    .globl critical_error_entry
critical_error_entry:
    pushw %ds
    pushw %bx
    movw %bp, %ds
    movw 4(%si), %bx
    movw %cs:data_segment_word, %ds
    movw %di, critical_error
    movw %ax, critical_error+2
    movw %bx, critical_error+4
    incw critical_error+6
    popw %bx
    popw %ds
    movb $3, %al
    iretw

    .globl divide_error_entry
divide_error_entry:
    movw %cs:data_segment_word, %ax
    movw %ax, %ds
    movw $0, fault_vector
    jmp 1f
    .globl invalid_opcode_entry
invalid_opcode_entry:
    movw %cs:data_segment_word, %ax
    movw %ax, %ds
    movw $6, fault_vector
1:  movw %ax, %es
    movw %ax, %ss
    movl $__stack_top, %esp
    cld
    sti
    movzwl fault_vector, %eax
    pushl %eax
    calll dos_fault

    .code16gcc
    .globl interrupt_call
interrupt_call:
    pushl %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    movl 20(%esp), %eax
    movl 24(%esp), %ebp
    shll $2, %eax
    xorw %bx, %bx
    movw %bx, %es
    movl %es:(%eax), %ebx
    movl %ebx, %cs:interrupt_vector
    pushl %ebp
    movl %esp, %cs:interrupt_saved_esp
    movw 14(%ebp), %es
    movw 0(%ebp), %ax
    movw 2(%ebp), %bx
    movw 4(%ebp), %cx
    movw 6(%ebp), %dx
    movw 8(%ebp), %si
    movw 10(%ebp), %di
    movw 12(%ebp), %ds
    movw 18(%ebp), %bp
    pushfw
    lcallw *%cs:interrupt_vector
    movw %ax, %cs:interrupt_result_ax
    movw %cs:data_segment_word, %ax
    movw %ax, %ss
    movl %cs:interrupt_saved_esp, %esp
    pushfw
    pushw %ds
    pushw %es
    movw %ax, %ds
    movw %ax, %es
    movl 6(%esp), %ebp
    movw %cs:interrupt_result_ax, %ax
    movw %ax, 0(%ebp)
    movw %bx, 2(%ebp)
    movw %cx, 4(%ebp)
    movw %dx, 6(%ebp)
    movw %si, 8(%ebp)
    movw %di, 10(%ebp)
    popw %ax
    movw %ax, 14(%ebp)
    popw %ax
    movw %ax, 12(%ebp)
    popw %ax
    movw %ax, 16(%ebp)
    popl %ebp
    cld
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    retl
)");

namespace {

// Keeps both the address found and the program's own handler, so that a vector can be switched
// back and forth without asking MS-DOS again.
struct TakenVector {
    std::uint8_t number;
    std::uint16_t found_offset, found_segment;
    std::uint16_t handler;
};
// In the order of taking; the program may take eight in all, two of which go to dos_start.
TakenVector taken[8];
int taken_count = 0;

void set_vector(std::uint8_t number, std::uint16_t segment, std::uint16_t offset)
{
    Registers r = program_registers();
    r.ax = static_cast<std::uint16_t>(0x2500 | number);
    r.ds = segment;
    r.dx = offset;
    dos_call(r);
}

}  // namespace

// Gets each call first; true means it has served the call and set the registers, flags included,
// so MS-DOS is not called.
bool (*dos_call_hook)(Registers& registers) = nullptr;
void (*fault_action)(int vector) = nullptr;

Registers program_registers()
{
    std::uint16_t segment = data_segment();
    return Registers{0, 0, 0, 0, 0, 0, segment, segment, 0, 0};
}

namespace {
bool last_call_met_critical_error = false;
}

bool dos_call(Registers& registers)
{
    std::uint16_t critical_errors_before = critical_error.count;
    if (!(dos_call_hook && dos_call_hook(registers)))
        interrupt_call(0x21, &registers);
    // The handler answers "fail", so the call returns like any other failure; only the moved count
    // shows that a critical error lay behind it.
    last_call_met_critical_error = critical_error.count != critical_errors_before;
    return (registers.flags & carry_flag) == 0;
}

// Speaks of the latest dos_call alone, so ask before making another. A direct interrupt_call
// leaves the answer as it was.
bool dos_call_met_critical_error()
{
    return last_call_met_critical_error;
}

std::uint16_t program_segment()
{
    std::uint16_t segment;
    asm("movw %%cs, %0" : "=r"(segment));
    return segment;
}

std::uint16_t data_segment()
{
    std::uint16_t segment;
    asm("movw %%ds, %0" : "=r"(segment));
    return segment;
}

std::uint16_t offset_of(const void* pointer)
{
    return static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(pointer));
}

// DS points at the source during the copy, so nothing between the push and the pop may touch a
// variable of the program. The target is reached through ES, which must hold the program's
// segment.
void far_read(std::uint16_t segment, std::uint16_t offset, void* target, std::size_t count)
{
    std::uint32_t source = offset;
    asm volatile("pushw %%ds\n\tmovw %w3, %%ds\n\trep movsb\n\tpopw %%ds"
                 : "+S"(source), "+D"(target), "+c"(count)
                 : "r"(segment)
                 : "memory");
}

void far_write(std::uint16_t segment, std::uint16_t offset, const void* source, std::size_t count)
{
    std::uint32_t target = offset;
    asm volatile("pushw %%es\n\tmovw %w3, %%es\n\trep movsb\n\tpopw %%es"
                 : "+S"(source), "+D"(target), "+c"(count)
                 : "r"(segment)
                 : "memory");
}

std::uint8_t far_byte(std::uint16_t segment, std::uint16_t offset)
{
    std::uint8_t value;
    far_read(segment, offset, &value, 1);
    return value;
}

std::uint16_t far_word(std::uint16_t segment, std::uint16_t offset)
{
    std::uint16_t value;
    far_read(segment, offset, &value, 2);
    return value;
}

// The old address comes back in ES:BX and must be recorded before the new one is set. For vector 6
// the calls are AX=3506h, then AX=2506h.
void take_vector(std::uint8_t number, void (*handler)())
{
    Registers r = program_registers();
    r.ax = static_cast<std::uint16_t>(0x3500 | number);
    dos_call(r);
    TakenVector& vector = taken[taken_count++];
    vector = {number, r.bx, r.es, offset_of(reinterpret_cast<const void*>(handler))};
    set_vector(number, program_segment(), vector.handler);
}

// Goes backwards so that a vector taken twice ends with the address found first. The entries stay,
// for take_vectors_again.
void give_back_vectors()
{
    for (int i = taken_count - 1; i >= 0; --i)
        set_vector(taken[i].number, taken[i].found_segment, taken[i].found_offset);
}

void take_vectors_again()
{
    for (int i = 0; i < taken_count; ++i)
        set_vector(taken[i].number, program_segment(), taken[i].handler);
}

// The vectors go back first: once the program's memory is freed, they would point into whatever is
// loaded there next. Only the low byte of the status is passed on, so 256 ends as 0.
void dos_exit(int status)
{
    give_back_vectors();
    Registers r = program_registers();
    r.ax = static_cast<std::uint16_t>(0x4C00 | (status & 0xFF));
    for (;;)
        dos_call(r);
}

void freestanding_exit(int status)
{
    dos_exit(status);
}

// The heap lies above the stack (hosts/dos/dos.ld) and grows in steps of at least 4 KiB
// up to the end of the data segment, or of the memory MS-DOS gave at the start: the memory
// block grows with it, so that it holds only what the program has used while a command
// runs.
extern "C" char __heap_start[];
extern "C" char __data_paragraph[];

bool freestanding_more_memory(std::size_t size, char*& start, std::size_t& length)
{
    static char* heap_top = __heap_start;
    std::uint32_t data_paragraph = offset_of(__data_paragraph);
    std::uint32_t given = block_paragraphs > data_paragraph ? (block_paragraphs - data_paragraph) * 16u : 0;
    std::uint32_t limit = given > 0xFFF0 ? 0xFFF0 : given;
    std::uint32_t top = offset_of(heap_top);
    std::uint32_t step = ((size > 0x1000 ? size : 0x1000) + 15) & ~15u;
    if (top + step > limit)
        step = limit > top ? limit - top : 0;
    if (step < size)
        return false;
    Registers r = program_registers();
    r.ax = 0x4A00;
    r.bx = static_cast<std::uint16_t>(data_paragraph + (top + step + 15) / 16);
    r.es = program_segment();
    if (!dos_call(r))
        return false;
    start = heap_top;
    length = step;
    heap_top += step;
    return true;
}

// The vectors are taken before the constructors run, so that a fault in one of them already
// reaches dos_fault.
extern "C" void dos_start()
{
    take_vector(0x00, divide_error_entry);
    take_vector(0x06, invalid_opcode_entry);
    for (auto constructor = __init_array_start; constructor != __init_array_end; ++constructor)
        (*constructor)();
    dos_exit(program_main(0, nullptr));
}

// A fault during the fault's own handling ends the program at once.
extern "C" void dos_fault(unsigned vector)
{
    // Static because the fault entries reset the stack to its top, which loses every local of the
    // first fault.
    static bool faulting = false;
    if (!faulting && fault_action) {
        faulting = true;
        fault_action(static_cast<int>(vector));
    }
    // Reached when no action is set, when the action returns, or on a second fault.
    dos_exit(255);
}
