// Text: counted strings of 8-bit characters, as the archiver and the runtime share them.
#pragma once

#include <initializer_list>
#include <source_location>
#include <string>
#include <string_view>

#include "host_types.h"

// Longest text the program builds; a join past it raises run-time error 5.
constexpr std::size_t longest_text = 32767;

// Joins the parts in order, copying each once; raises 5 when the result would exceed
// longest_text.
Text join_texts(std::initializer_list<std::string_view> parts,
                std::source_location where = std::source_location::current());

// Removes trailing blanks (20h) only.
Text trim_end(Text text);

// Where the first of two bytes stands from a position on; npos when neither does.
std::size_t find_either(const Text& text, char a, char b, std::size_t from = 0);

// The last n characters; the whole text when n exceeds its length.
Text right_part(const Text& text, std::size_t n);
