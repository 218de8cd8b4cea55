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

// Points interrupt number at the handler, keeping the vector found in old_vector for the
// handler to chain to, and ends the program resident, so that the handler serves the
// programs run after it.
[[noreturn]] void stay_resident_on(std::uint8_t number, void (*handler)(), std::uint32_t& old_vector);
unsigned long number_of(const std::string& text, unsigned base = 10);
