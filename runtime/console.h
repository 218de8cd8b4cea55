// Console output: the screen report, redirected standard output, and the line output
// that file channels borrow.
#pragma once

#include <source_location>

#include "terminal.h"
#include "text.h"

// The text position, the window and where lines go; the cells' attribute (07h) and the
// hidden cursor are each screen's own.
struct ConsoleState {
    int row = 1;
    int column = 1;  // may be width + 1: the pending wrap
    int width = 80;
    int screen_rows = 25;
    int window_top = 1;
    int window_bottom = 24;
    // Redirected output is written as bytes; the screen, when there is one, is then only
    // cleared.
    bool output_redirected = false;
    bool input_redirected = false;
    // The plain lines go to a terminal (TERM=dumb, a run in the background): every byte
    // but the line ends and the bell is shown as its glyph (in UTF-8 when utf8), so that
    // none acts as a control.
    bool lines_on_terminal = false;
    bool utf8 = false;
    bool screen_used = false;
    int selected_output = 0;  // file channel for the next write_line only; 0 for none
    Screen* screen = nullptr;   // null when there is no screen at all
};

extern ConsoleState console;

// The line output of a selected file channel; the file channels install it.
extern void (*channel_line_writer)(int channel, const Text& text);

// Decides the redirection flags and finds the screen and its geometry.
void start_console();

// Sets the console up over a given screen (or none); used by start_console and by tests.
void attach_console(Screen* screen, int width, int rows, bool output_redirected, bool input_redirected);

// Blanks the whole screen, text position to row 1, column 1.
void clear_screen(std::source_location where = std::source_location::current());

// Writes the text and a line end: to the selected channel, redirected output, or the screen.
void write_line(const Text& text, std::source_location where = std::source_location::current());

// Writes bytes as direct console output does: CR to column 1, LF one row down, the rest
// as glyphs, no fit rule. Used for the fatal report and the key wait.
void write_report(const Text& bytes);

// The key wait: the message, then one key. A run stopped during the wait and taken up
// again shows the message anew and waits again.
void wait_for_key(const Text& message);

// Around a command: the terminal given back, then taken over again where the command left
// the cursor; a row it left unended on the last row, below the window, is ended first.
void give_back_console();
void take_back_console();

// Shows the cursor again at the text position and puts the terminal back.
void finish_console();
