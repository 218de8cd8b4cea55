// The screen that the console draws on, as each host shows it: a terminal drawn with
// ECMA-48 control sequences, the Windows console or MS-DOS video memory, bytes shown as
// code page 437 glyphs.
#pragma once

#include "glyphs.h"
#include "host_types.h"

// Where the console's cells are shown: a terminal, or an in-memory grid in tests.
// Rows and columns count from 1.
struct Screen {
    virtual ~Screen() = default;
    virtual void put_text(int row, int column, const Text& bytes) = 0;  // one row, glyphs
    virtual void scroll_up(int top, int bottom) = 0;  // rows top..bottom up one, bottom blanked
    virtual void scroll_whole_screen_up() = 0;        // every row up one, last row blanked
    virtual void blank_row(int row) = 0;
    virtual void clear() = 0;
    virtual void bell() = 0;
    virtual void place_cursor(int row, int column) = 0;  // the end of every console operation
    virtual void take_over(int /*window_bottom*/) {}         // hide cursor, window, modes of the run
    virtual void give_back() {}  // terminal as found, cursor shown where it was placed
    virtual bool query_cursor(int& /*row*/, int& /*column*/) { return false; }
    // True once after a stopped run was continued and the terminal taken again.
    virtual bool resumed() { return false; }
    // True once after a stopped run was continued in the background (bg).
    virtual bool continued_in_background() { return false; }
    // Forgets the terminal without writing to it: it was put back when the run stopped.
    virtual void let_go() {}
};

// The screen of the run: standard output when full is set, else the controlling
// terminal, only ever cleared. nullptr when there is none. On Windows the screen is the
// console's, drawn by screen_win32.cpp.
Screen* open_terminal_screen(bool full);
