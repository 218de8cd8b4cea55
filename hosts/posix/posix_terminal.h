// The POSIX host's terminal: the operations that terminal.cpp draws the screen with.
// A host with a console of its own (Windows) draws its screen in its own file instead.
#pragma once

#include <termios.h>

#include <string>

// host_open_screen: standard output when full, else the controlling terminal; false when
// it cannot be drawn on (TERM unset, empty or dumb) or the run is in the background.
bool host_open_screen(bool full);
// Whether the locale's character set is UTF-8.
bool host_locale_is_utf8();
// Writes the bytes to the screen's terminal; a terminating signal abandons the rest.
void host_screen_write(const std::string& bytes);
// Modes of the run (no echo, no line editing). take is what SIGCONT writes to take the
// terminal again after a stop, restore what every end and Ctrl-Z write before the modes
// are put back; both stay valid for the run. No mode changes from the background.
void host_screen_take_over(const char* take, const char* restore);
// Puts the modes found back, unless a stop put them back already.
void host_screen_give_back();
// True once after the terminal was taken again on SIGCONT: the console asks for the cursor.
bool host_screen_resumed();
// The same without using it up: whether the terminal has been taken again and the console
// has not yet asked (the key wait ends there, to be shown anew).
bool host_screen_taken_up_again();
// True once after a SIGCONT that left the run in the background (bg).
bool host_screen_continued_in_background();
// Forgets the terminal without writing to it or setting its modes (put back at the stop);
// the run's writes from the background then never stop it.
void host_screen_let_go();
// The terminal's answer to a cursor query, keys that came with it put back; input_pending:
// not asked, as keys typed ahead could not be put back after it. Never from the background.
enum class CursorAnswer { answered, none, input_pending };
CursorAnswer host_screen_query_cursor(int& row, int& column);
// Reads the answer to a cursor query, ESC [ row ; column R, for at most half a second in all;
// the bytes that are not the answer (keys typed meanwhile) are kept in passed.
bool read_cursor_answer(int descriptor, int& row, int& column, std::string& passed);
// Whether bytes can be put back into the terminal's input (TIOCSTI).
bool input_can_be_given_back(int descriptor);
// Puts bytes back into the terminal's input, as if typed.
void give_back_input(int descriptor, const std::string& bytes);
// tcsetattr, retried when a signal interrupts it.
void set_modes(int descriptor, const termios& modes, int when);
// Whether input is waiting on the descriptor, waiting at most the milliseconds given.
bool poll_for_input(int descriptor, int milliseconds);
