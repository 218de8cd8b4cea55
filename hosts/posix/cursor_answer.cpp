// The terminal's answer to a cursor query, read from among the keys typed meanwhile, and
// those keys given back to the terminal's input.
#include "posix_terminal.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace {

// Takes the answer, ESC [ digits ; digits R, off the end of the bytes read; false without one.
bool take_answer(std::string& bytes, int& row, int& column)
{
    std::size_t start = bytes.rfind("\x1b[");
    if (start == std::string::npos)
        return false;
    int numbers[2] = {0, 0};
    int which = 0;
    bool digits = false;
    for (std::size_t i = start + 2; i + 1 < bytes.size(); ++i) {
        char c = bytes[i];
        if (c >= '0' && c <= '9' && numbers[which] < 100000) {
            numbers[which] = numbers[which] * 10 + (c - '0');
            digits = true;
        } else if (c == ';' && which == 0 && digits) {
            which = 1;
            digits = false;
        } else {
            return false;
        }
    }
    if (which != 1 || !digits)
        return false;
    bytes.erase(start);
    row = numbers[0];
    column = numbers[1];
    return true;
}

}  // namespace

bool read_cursor_answer(int descriptor, int& row, int& column, std::string& passed)
{
    timespec start {};
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        timespec now {};
        clock_gettime(CLOCK_MONOTONIC, &now);
        long waited = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
        if (waited >= 500)
            return false;
        if (!poll_for_input(descriptor, static_cast<int>(500 - waited)))
            continue;
        char byte;
        if (::read(descriptor, &byte, 1) <= 0)
            continue;
        passed += byte;
        if (byte == 'R' && take_answer(passed, row, column))
            return true;
    }
}

bool input_can_be_given_back(int descriptor)
{
    // Many kernels allow it only to a privileged process (dev.tty.legacy_tiocsti). Asked with
    // no byte, an allowed request fails only on reading that byte (EFAULT), putting nothing back.
    return ioctl(descriptor, TIOCSTI, static_cast<char*>(nullptr)) < 0 && errno == EFAULT;
}

void give_back_input(int descriptor, const std::string& bytes)
{
    for (char byte : bytes)
        ioctl(descriptor, TIOCSTI, &byte);
}
