// What the DOS test programs share: their command tail, files, numbers.
#pragma once

#include <string>

#include "dos.h"

// The raw command tail from the PSP, without the carriage return.
std::string raw_tail();

// Splits the first blank-delimited word off the front of text; the rest keeps its blank.
std::string take_word(std::string& text);

// Writes the bytes to an open handle (1 is standard output).
void write_handle(std::uint16_t handle, const std::string& bytes);

// Creates (or empties) a file and writes the bytes; appends instead when asked.
void write_file(const std::string& name, const std::string& bytes, bool append = false);

std::string decimal(unsigned long value);
unsigned long number_of(const std::string& text, unsigned base = 10);
