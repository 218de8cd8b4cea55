/*
 * Draws a text screen on a terminal with escape sequences, rows and columns counted from 1. Output
 * gathers in one string and reaches the host at a flush, so several changes go out in one write.
 * While the screen is taken over, the scrolling region covers all rows but the bottom one, and
 * each scroll sets it back to that. Text bytes pass through glyph_bytes, which turns them into
 * UTF-8 or into plain ASCII.
 */
#include "terminal.h"

#include "host.h"

namespace {

// Code page 437: the characters that the bytes 00h to 1Fh, 7Fh and 80h to FFh show.
constexpr char16_t low_glyphs[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
};
// Indexed by the byte less 80h: byte DBh is entry 5Bh, the full block 0x2588.
constexpr char16_t high_glyphs[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Puts the terminal back whatever state the run left it in: the cursor is saved around
// the scrolling-region reset because that reset moves the cursor home.
constexpr char restore_sequence[] = "\x1b" "7" "\x1b[r" "\x1b" "8" "\x1b[0m\x1b[?7h\x1b[?25h";

// Three bytes are the most that a 16-bit code needs: 0x00E9 gives C3 A9, and 0x2588 gives E2 96
// 88. The glyph tables hold no surrogates, so none are handled.
std::string utf8_of(char16_t code)
{
    std::string bytes;
    if (code < 0x80) {
        bytes += static_cast<char>(code);
    } else if (code < 0x800) {
        bytes += static_cast<char>(0xC0 | (code >> 6));
        bytes += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        bytes += static_cast<char>(0xE0 | (code >> 12));
        bytes += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        bytes += static_cast<char>(0x80 | (code & 0x3F));
    }
    return bytes;
}

std::string cursor_to(int row, int column)
{
    return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

struct TerminalScreen final : Screen {
    bool utf8 = false;
    int rows = 25;
    // Text, scrolls, blanked rows and the bell only wait here; they show at the next flush, which
    // placing the cursor brings about.
    std::string out;

    void flush()
    {
        if (!out.empty())
            host_screen_write(out);
        out.clear();
    }
    void put_text(int row, int column, const Text& bytes) override
    {
        out += cursor_to(row, column);
        for (char byte : bytes)
            out += glyph_bytes(static_cast<unsigned char>(byte), utf8);
    }
    // With rows at 25, scrolling 5 to 20 narrows the region to these rows, scrolls them up by one
    // and sets the region back to 1 to 24. The cursor is placed after the region is set, because
    // setting it moves the cursor home.
    void scroll_up(int top, int bottom) override
    {
        // IND at the bottom margin scrolls the region that take_over set.
        out += "\x1b[" + std::to_string(top) + ";" + std::to_string(bottom) + "r";
        out += cursor_to(bottom, 1) + "\x1b" "D";
        out += "\x1b[1;" + std::to_string(rows - 1) + "r";
    }
    // The region is opened to the full screen first, since otherwise the bottom row would stay
    // where it is.
    void scroll_whole_screen_up() override
    {
        out += "\x1b[r" + cursor_to(rows, 1) + "\x1b" "D";
        out += "\x1b[1;" + std::to_string(rows - 1) + "r";
    }
    void blank_row(int row) override { out += cursor_to(row, 1) + "\x1b[2K"; }
    void clear() override
    {
        out += "\x1b[0;37;40m\x1b[H\x1b[2J";
        flush();
    }
    void bell() override { out += "\a"; }
    void place_cursor(int row, int column) override
    {
        out += cursor_to(row, column);
        flush();
    }
    // A window bottom of 24 makes 25 rows, the last one outside the scrolling region. The host
    // gets the restore sequence before any change is sent. Line wrap goes off so that a character
    // in the last column does not move the cursor to the next row.
    void take_over(int window_bottom) override
    {
        rows = window_bottom + 1;
        host_screen_take_over(restore_sequence);
        out += "\x1b[?25l\x1b[?7l\x1b[0;37;40m\x1b[1;" + std::to_string(window_bottom) + "r";
    }
    void give_back() override
    {
        // Flushed before the host gives the screen back, so that the restore sequence goes out
        // ahead of that.
        out += restore_sequence;
        flush();
        host_screen_give_back();
    }
    bool query_cursor(int& row, int& column) override
    {
        // Waiting output may still move the cursor, so it goes out before the position is asked
        // for.
        flush();
        return host_screen_query_cursor(row, column);
    }
};

TerminalScreen terminal_screen;

}  // namespace

// Control bytes are never passed on raw, so text cannot steer the terminal: byte 07h becomes a
// bullet in UTF-8 and "?" without it. Byte 00h is a blank either way.
std::string glyph_bytes(unsigned char byte, bool utf8)
{
    if (byte >= 0x20 && byte < 0x7F)
        return std::string(1, static_cast<char>(byte));
    if (!utf8)
        return byte == 0x00 ? " " : "?";
    if (byte < 0x20)
        return utf8_of(low_glyphs[byte]);
    if (byte == 0x7F)
        return utf8_of(0x2302);
    return utf8_of(high_glyphs[byte - 0x80]);
}

// Gives the one shared screen object, which the caller must not delete, or null when the host
// cannot open the screen.
Screen* open_terminal_screen(bool full)
{
    if (!host_open_screen(full))
        return nullptr;
    terminal_screen.utf8 = host_locale_is_utf8();
    return &terminal_screen;
}
