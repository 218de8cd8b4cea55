// The POSIX host's terminal: the operations that terminal.cpp draws the screen with.
// A host with a console of its own (Windows) draws its screen in its own file instead.
#pragma once

#include <string>

// host_open_screen: standard output when full, else the controlling terminal.
bool host_open_screen(bool full);
bool host_locale_is_utf8();
void host_screen_write(const std::string& bytes);
// Modes of the run (no echo, no line editing); restore_sequence is what a terminating
// signal writes before the modes are put back.
void host_screen_take_over(const char* restore_sequence);
void host_screen_give_back();
bool host_screen_query_cursor(int& row, int& column);
