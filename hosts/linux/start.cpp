// The start and end of a program linked without the C library on Linux (x86-64): the kernel
// starts it at _start with the arguments and the environment on the stack; the program's
// constructors run, then main, then the process ends with main's status. The heap starts
// in the program's own data and grows with brk.
#include <cstddef>
#include <cstdint>

#include "errors.h"
#include "freestanding.h"
#include "kernel_functions.h"
#include "system_call.h"

namespace {

// Memory running out is run-time error 14, as a C++ library's bad_alloc is elsewhere.
void on_out_of_memory()
{
    raise_run_time_error(error_out_of_string_space);
}

}  // namespace

extern "C" {

char** environ = nullptr;

int main(int argc, char** argv);

using Constructor = void (*)();
extern Constructor __preinit_array_start[] __attribute__((weak));
extern Constructor __preinit_array_end[] __attribute__((weak));
extern Constructor __init_array_start[] __attribute__((weak));
extern Constructor __init_array_end[] __attribute__((weak));

[[noreturn, gnu::used]] void kestrel_start(long* stack)
{
    int argc = static_cast<int>(stack[0]);
    char** argv = reinterpret_cast<char**>(stack + 1);
    environ = argv + argc + 1;
    char** end_of_environment = environ;
    while (*end_of_environment)
        ++end_of_environment;
    note_auxiliary_vector(reinterpret_cast<const unsigned long*>(end_of_environment + 1));
    out_of_memory_action = on_out_of_memory;
    for (Constructor* c = __preinit_array_start; c != __preinit_array_end; ++c)
        (*c)();
    for (Constructor* c = __init_array_start; c != __init_array_end; ++c)
        (*c)();
    freestanding_exit(main(argc, argv));
}

}  // extern "C"

// The stack pointer at entry points at argc; the call needs it aligned to 16 bytes.
asm(R"(
    .text
    .globl _start
    .type _start, @function
_start:
    xor %ebp, %ebp
    mov %rsp, %rdi
    and $-16, %rsp
    call kestrel_start
    hlt
)");

void freestanding_exit(int status)
{
    for (;;)
        system_call(SYS_exit_group, status);
}

bool freestanding_more_memory(std::size_t size, char*& start, std::size_t& length)
{
    // A run needs less than this: no system call gives it its memory.
    alignas(16) static char first_region[256 * 1024];
    static bool first_given = false;
    if (!first_given && size <= sizeof first_region) {
        first_given = true;
        start = first_region;
        length = sizeof first_region;
        return true;
    }
    constexpr std::size_t step = 256 * 1024;
    static std::uintptr_t end = 0;
    if (!end)
        end = static_cast<std::uintptr_t>(system_call(SYS_brk, 0));
    std::size_t wanted = (size + step - 1) / step * step;
    auto grown = static_cast<std::uintptr_t>(system_call(SYS_brk, argument(end + wanted)));
    if (grown < end + wanted)
        return false;
    start = reinterpret_cast<char*>(end);
    length = grown - end;
    end = grown;
    return true;
}
