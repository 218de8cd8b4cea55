// The C functions of signals and of the terminal that the POSIX host's code calls,
// for a program linked without the C library on Linux (x86-64): each a system call, or the
// little that the C library adds to one. Only what the POSIX host calls is here, and only as
// far as it calls it.
#include <cerrno>
#include <cstring>

#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "system_call.h"

extern "C" {

// Signals. The kernel's struct sigaction has a mask of one word and needs the restorer,
// the code that a handler returns to.
void kestrel_restore_signal();
asm(R"(
    .text
    .globl kestrel_restore_signal
    .type kestrel_restore_signal, @function
kestrel_restore_signal:
    mov $15, %eax
    syscall
)");

struct KernelSigaction {
    void* handler;
    unsigned long flags;
    void (*restorer)();
    unsigned long mask;
};
constexpr unsigned long restorer_flag = 0x04000000;

int sigaction(int number, const struct sigaction* action, struct sigaction* found)
{
    KernelSigaction given{};
    KernelSigaction before{};
    if (action) {
        given.handler = reinterpret_cast<void*>(action->sa_handler);
        given.flags = static_cast<unsigned long>(action->sa_flags) | restorer_flag;
        given.restorer = kestrel_restore_signal;
        std::memcpy(&given.mask, &action->sa_mask, sizeof given.mask);
    }
    long result = c_result(system_call(SYS_rt_sigaction, number, action ? argument(&given) : 0,
                                       found ? argument(&before) : 0, sizeof(unsigned long)));
    if (result == 0 && found) {
        std::memset(found, 0, sizeof *found);
        found->sa_handler = reinterpret_cast<void (*)(int)>(before.handler);
        found->sa_flags = static_cast<int>(before.flags & ~restorer_flag);
        std::memcpy(&found->sa_mask, &before.mask, sizeof before.mask);
    }
    return static_cast<int>(result);
}

int sigprocmask(int how, const sigset_t* set, sigset_t* found)
{
    return static_cast<int>(
        c_result(system_call(SYS_rt_sigprocmask, how, argument(set), argument(found), sizeof(unsigned long))));
}

int sigemptyset(sigset_t* set)
{
    std::memset(set, 0, sizeof *set);
    return 0;
}

int sigfillset(sigset_t* set)
{
    std::memset(set, 0xFF, sizeof *set);
    return 0;
}

int sigaddset(sigset_t* set, int number)
{
    if (number < 1 || number > 64) {
        kestrel_errno = EINVAL;
        return -1;
    }
    set->__val[0] |= 1UL << (number - 1);
    return 0;
}

// The terminal. The kernel's struct termios ends after 19 control characters; the C
// library's has 32 and the speeds, which this host never sets.
struct KernelTermios {
    tcflag_t input;
    tcflag_t output;
    tcflag_t control;
    tcflag_t local;
    cc_t line;
    cc_t characters[19];
};

int tcgetattr(int descriptor, struct termios* modes)
{
    KernelTermios found{};
    if (c_result(system_call(SYS_ioctl, descriptor, TCGETS, argument(&found))) < 0)
        return -1;
    std::memset(modes, 0, sizeof *modes);
    modes->c_iflag = found.input;
    modes->c_oflag = found.output;
    modes->c_cflag = found.control;
    modes->c_lflag = found.local;
    modes->c_line = found.line;
    std::memcpy(modes->c_cc, found.characters, sizeof found.characters);
    return 0;
}

int tcsetattr(int descriptor, int when, const struct termios* modes)
{
    unsigned long request = when == TCSANOW ? TCSETS : when == TCSADRAIN ? TCSETSW : when == TCSAFLUSH ? TCSETSF : 0;
    if (!request) {
        kestrel_errno = EINVAL;
        return -1;
    }
    KernelTermios given{modes->c_iflag, modes->c_oflag, modes->c_cflag, modes->c_lflag, modes->c_line, {}};
    std::memcpy(given.characters, modes->c_cc, sizeof given.characters);
    return static_cast<int>(c_result(system_call(SYS_ioctl, descriptor, argument(request), argument(&given))));
}

int tcflush(int descriptor, int queue)
{
    return static_cast<int>(c_result(system_call(SYS_ioctl, descriptor, TCFLSH, queue)));
}

pid_t tcgetpgrp(int descriptor)
{
    pid_t group = 0;
    if (c_result(system_call(SYS_ioctl, descriptor, TIOCGPGRP, argument(&group))) < 0)
        return -1;
    return group;
}

int isatty(int descriptor)
{
    struct termios modes;
    if (tcgetattr(descriptor, &modes) != 0) {
        kestrel_errno = ENOTTY;
        return 0;
    }
    return 1;
}

}  // extern "C"
