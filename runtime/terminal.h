// The screen on a terminal: cells drawn with ECMA-48 control sequences, bytes shown
// as code page 437 glyphs.
#pragma once

#include <string>

#include "console.h"
#include "glyphs.h"

// The screen of the run: standard output when full is set, else the controlling
// terminal, only ever cleared. nullptr when there is none. On Windows the screen is the
// console's, drawn by screen_win32.cpp.
Screen* open_terminal_screen(bool full);
