// Linux system calls on x86-64 without the C library: the number in rax, up to six
// arguments in rdi, rsi, rdx, r10, r8, r9; the kernel gives back the result, or -errno.
#pragma once

#include <sys/syscall.h>

inline long system_call(long number, long a = 0, long b = 0, long c = 0, long d = 0, long e = 0,
                        long f = 0)
{
    register long r10 asm("r10") = d;
    register long r8 asm("r8") = e;
    register long r9 asm("r9") = f;
    long result;
    asm volatile("syscall"
                 : "=a"(result)
                 : "a"(number), "D"(a), "S"(b), "d"(c), "r"(r10), "r"(r8), "r"(r9)
                 : "rcx", "r11", "memory");
    return result;
}

// A pointer or a size as a system call's argument.
template <typename T>
inline long argument(T value)
{
    return (long)value;
}

// errno, which files_and_processes.cpp keeps: the program has one thread.
extern "C" int kestrel_errno;

// A system call's result as the C library gives it: -1 with errno for -errno.
inline long c_result(long result)
{
    if (result < 0 && result > -4096) {
        kestrel_errno = static_cast<int>(-result);
        return -1;
    }
    return result;
}
