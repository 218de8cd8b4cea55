// The POSIX host's screen: a terminal drawn with ECMA-48 control sequences.
#include "terminal.h"

#include <algorithm>

#include "glyphs.h"
#include "host.h"
#include "posix_terminal.h"

namespace {

// Puts the terminal back whatever state the run left it in: the cursor is saved around
// the scrolling-region reset because that reset moves the cursor home.
constexpr char restore_sequence[] = "\x1b" "7" "\x1b[r" "\x1b" "8" "\x1b[0m\x1b[?7h\x1b[?25h";

// The sequence that moves the cursor to a row and column.
std::string cursor_to(int row, int column)
{
    return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

// The sequence that sets the scrolling region to rows top to bottom.
std::string region(int top, int bottom)
{
    // A terminal takes no region of one row: there the whole screen is the region.
    if (top >= bottom)
        return "\x1b[r";
    return "\x1b[" + std::to_string(top) + ";" + std::to_string(bottom) + "r";
}

// The screen on a terminal, its sequences gathered and written at each cursor placement.
struct TerminalScreen final : Screen {
    bool utf8 = false;
    bool full = true;  // else the controlling terminal, only ever cleared
    int rows = 25;
    std::string out;
    char take_sequence[48] = "";  // also written by SIGCONT's handler: never reallocated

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
    void scroll_up(int top, int bottom) override
    {
        // A window of one row scrolls by being blanked.
        if (top >= bottom) {
            blank_row(top);
            return;
        }
        // IND at the bottom margin scrolls the region that take_over set.
        out += region(top, bottom) + cursor_to(bottom, 1) + "\x1b" "D" + region(1, rows - 1);
    }
    void scroll_whole_screen_up() override
    {
        out += "\x1b[r" + cursor_to(rows, 1) + "\x1b" "D" + region(1, rows - 1);
    }
    void blank_row(int row) override { out += cursor_to(row, 1) + "\x1b[2K"; }
    void clear() override
    {
        out += "\x1b[0;37;40m\x1b[H\x1b[2J";
        // Nothing else is drawn on a terminal that is only cleared, and no end puts it
        // back: its attributes are reset at once instead of staying grey on black.
        if (!full)
            out += "\x1b[0m";
        flush();
    }
    void bell() override { out += "\a"; }
    void place_cursor(int row, int column) override
    {
        out += cursor_to(row, column);
        flush();
    }
    void take_over(int window_bottom) override
    {
        rows = window_bottom + 1;
        std::string take = "\x1b[?25l\x1b[?7l\x1b[0;37;40m" + region(1, window_bottom);
        take.copy(take_sequence, sizeof take_sequence - 1);
        take_sequence[std::min(take.size(), sizeof take_sequence - 1)] = '\0';
        host_screen_take_over(take_sequence, restore_sequence);
        out += take_sequence;
    }
    void give_back() override
    {
        out += restore_sequence;
        flush();
        host_screen_give_back();
    }
    bool query_cursor(int& row, int& column) override
    {
        flush();
        CursorAnswer answer = host_screen_query_cursor(row, column);
        if (answer != CursorAnswer::input_pending)
            return answer == CursorAnswer::answered;
        // Not asked: a new line takes the cursor to column 1 of some row, taken as the last,
        // so that the whole screen moves up and nothing of the command's output is written over.
        out += "\r\n";
        flush();
        row = rows;
        column = 1;
        return true;
    }
    bool resumed() override { return host_screen_resumed(); }
    bool continued_in_background() override { return host_screen_continued_in_background(); }
    void let_go() override
    {
        out.clear();
        host_screen_let_go();
    }
};

TerminalScreen terminal_screen;

}  // namespace

Screen* open_terminal_screen(bool full)
{
    if (!host_open_screen(full))
        return nullptr;
    terminal_screen.utf8 = host_locale_is_utf8();
    terminal_screen.full = full;
    return &terminal_screen;
}
