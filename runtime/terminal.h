// The screen on a terminal: cells drawn with ECMA-48 control sequences, bytes shown
// as code page 437 glyphs.
#pragma once

#include <string>

#include "console.h"

// The screen of the run: standard output when full is set, else the controlling
// terminal, only ever cleared. nullptr when there is none. On Windows the screen is the
// console's, drawn by screen_win32.cpp.
Screen* open_terminal_screen(bool full);

// The bytes that show one text byte as a glyph: its code page 437 character in UTF-8,
// or "?" for a non-ASCII glyph when the terminal does not take UTF-8. Never a control byte.
std::string glyph_bytes(unsigned char byte, bool utf8);
