// Glyphs: the characters that the bytes of a text show on the screen, code page 437's.
#pragma once

// The character of code page 437 that a byte shows as a glyph; 00h shows a blank.
char16_t glyph_character(unsigned char byte);
