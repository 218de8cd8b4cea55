// The POSIX host's key wait: type-ahead discarded, then one whole key read without echo,
// then whatever came with it (the rest of a paste) discarded too.
#include "host.h"
#include "posix_terminal.h"

#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace {

// One byte of a key, waiting at most the given milliseconds (for ever when negative).
bool read_key_byte(unsigned char& byte, int milliseconds)
{
    // poll waits on an input left non-blocking too, and a stop's handlers end its wait,
    // which read's would not.
    for (;;) {
        pollfd entry {0, POLLIN, 0};
        int ready = poll(&entry, 1, milliseconds);
        if (ready < 0 && errno == EINTR) {
            // Stopped and taken up again: the wait ends, and the console shows it anew.
            if (milliseconds < 0 && host_screen_taken_up_again())
                return false;
            continue;
        }
        if (ready <= 0)
            return false;
        ssize_t n = ::read(0, &byte, 1);
        if (n == 1)
            return true;
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        return false;
    }
}

// The bytes of a UTF-8 character that follow its first.
int continuation_count(unsigned char first)
{
    if (!host_locale_is_utf8())
        return 0;
    return first >= 0xF0 ? 3 : first >= 0xE0 ? 2 : first >= 0xC0 ? 1 : 0;
}

// The rest of a UTF-8 character whose first byte was read.
void read_continuation(unsigned char first, int gap)
{
    unsigned char byte = 0;
    for (int more = continuation_count(first); more > 0 && read_key_byte(byte, gap); --more) {
    }
}

// The rest of a key that began with ESC, if any follows within the wait: Esc alone is a key.
void read_escape_rest(int gap, bool after_alt = false)
{
    // A CSI sequence (ESC [ ... final byte, or the Linux console's ESC [ [ letter), an SS3 one
    // (ESC O letter), or Alt with a key, itself perhaps UTF-8 or beginning with ESC.
    unsigned char byte = 0;
    if (!read_key_byte(byte, gap))
        return;
    if (byte == 0x1B && !after_alt) {
        read_escape_rest(gap, true);
        return;
    }
    if (byte == 'O') {
        read_key_byte(byte, gap);
        return;
    }
    if (byte != '[') {
        read_continuation(byte, gap);
        return;
    }
    if (!read_key_byte(byte, gap))
        return;
    if (byte == '[') {
        read_key_byte(byte, gap);
        return;
    }
    for (int length = 0; (byte < 0x40 || byte > 0x7E) && length < 32; ++length)
        if (!read_key_byte(byte, gap))
            return;
}

// One whole key: every byte that an arrow, a function key or a UTF-8 character sends.
void read_whole_key()
{
    // A terminal sends a key's bytes together; the wait only covers a slow line.
    constexpr int gap = 100;
    unsigned char byte = 0;
    if (!read_key_byte(byte, -1))
        return;
    if (byte == 0x1B)
        read_escape_rest(gap);
    else
        read_continuation(byte, gap);
}

// The milliseconds on the monotonic clock since start.
long milliseconds_since(const timespec& start)
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
}

// Discards what came with the key (a paste's rest), until 50 ms pass without a byte, at most 1 s.
void discard_what_followed()
{
    timespec start {};
    clock_gettime(CLOCK_MONOTONIC, &start);
    do
        tcflush(0, TCIFLUSH);
    while (milliseconds_since(start) < 1000 && poll_for_input(0, 50));
}

}  // namespace

bool poll_for_input(int descriptor, int milliseconds)
{
    pollfd entry {descriptor, POLLIN, 0};
    int ready;
    while ((ready = poll(&entry, 1, milliseconds)) < 0 && errno == EINTR) {
    }
    return ready > 0 && (entry.revents & POLLIN) != 0;
}

void host_wait_for_key()
{
    termios before {};
    bool have_modes = tcgetattr(0, &before) == 0;
    tcflush(0, TCIFLUSH);
    if (have_modes) {
        termios key = before;
        key.c_lflag &= static_cast<tcflag_t>(~(ECHO | ICANON | ISIG));
        key.c_cc[VMIN] = 1;
        key.c_cc[VTIME] = 0;
        set_modes(0, key, TCSANOW);
    }
    read_whole_key();
    if (!host_screen_taken_up_again())
        discard_what_followed();
    if (have_modes)
        set_modes(0, before, TCSANOW);
}
