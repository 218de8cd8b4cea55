// The POSIX host's key wait: type-ahead discarded, then one whole key read without echo.
#include "host.h"
#include "posix_terminal.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace {

// One byte of a key, waiting at most the given milliseconds (for ever when negative).
bool read_key_byte(unsigned char& byte, int milliseconds)
{
    for (;;) {
        if (milliseconds >= 0) {
            pollfd entry {0, POLLIN, 0};
            int ready = poll(&entry, 1, milliseconds);
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0)
                return false;
        }
        ssize_t n = ::read(0, &byte, 1);
        if (n == 1)
            return true;
        if (n < 0 && errno == EINTR)
            continue;
        return false;
    }
}

// The rest of a key that began with ESC: a CSI sequence (ESC [ ... final byte, or the
// Linux console's ESC [ [ letter), an SS3 one (ESC O letter), or Alt with one byte. Esc
// alone is a key too: nothing follows within the wait.
void read_escape_rest(int gap)
{
    unsigned char byte = 0;
    if (!read_key_byte(byte, gap))
        return;
    if (byte == 'O') {
        read_key_byte(byte, gap);
        return;
    }
    if (byte != '[')
        return;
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
    if (byte == 0x1B) {
        read_escape_rest(gap);
        return;
    }
    int more = !host_locale_is_utf8() ? 0 : byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : byte >= 0xC0 ? 1 : 0;
    while (more-- > 0 && read_key_byte(byte, gap)) {
    }
}

}  // namespace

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
    if (have_modes)
        set_modes(0, before, TCSANOW);
}
