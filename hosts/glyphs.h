// Glyphs: the characters that the bytes of a text show on the screen, code page 437's.
#pragma once

#include "host_types.h"

// The character of code page 437 that a byte shows as a glyph; 00h shows a blank.
char16_t glyph_character(unsigned char byte);

// The bytes that show a byte as a glyph on a terminal: printable ASCII as itself, else its
// character in UTF-8, or "?" (a blank for 00h) where the terminal does not take UTF-8. Never
// a control byte.
Text glyph_bytes(unsigned char byte, bool utf8);

// Plain lines as a terminal is to show them: CR and LF kept as line ends and the bell as
// the bell, a tab as spaces up to the next tab stop (column 9, 17, ...), every other byte
// as glyph_bytes gives it. So no byte of a name or of kestrel.cfg acts as a control.
Text terminal_lines(const Text& bytes, bool utf8);
