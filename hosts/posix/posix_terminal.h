// The POSIX host's terminal: the operations that terminal.cpp draws the screen with.
// A host with a console of its own (Windows) draws its screen in its own file instead.
#pragma once

#include <termios.h>

#include <string>

// host_open_screen: standard output when full, else the controlling terminal; false when
// it cannot be drawn on (TERM unset, empty or dumb) or the run is in the background.
bool host_open_screen(bool full);
bool host_locale_is_utf8();
void host_screen_write(const std::string& bytes);
// Modes of the run (no echo, no line editing). take is what SIGCONT writes to take the
// terminal again after a stop, restore what every end and Ctrl-Z write before the modes
// are put back; both stay valid for the run.
void host_screen_take_over(const char* take, const char* restore);
void host_screen_give_back();
// True once after the terminal was taken again on SIGCONT: the console asks for the cursor.
bool host_screen_resumed();
bool host_screen_query_cursor(int& row, int& column);
// tcsetattr, retried when a signal interrupts it.
void set_modes(int descriptor, const termios& modes, int when);
