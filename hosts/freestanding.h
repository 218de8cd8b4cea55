// The runtime of a program without a C library (hosts/freestanding.cpp), and the two things
// that its host gives it.
#pragma once

#include <cstddef>

// Runs when the heap cannot satisfy a request, with a little memory set free for it to
// report that; the program ends with status 255 if it returns, if none is set, or when
// memory runs out again.
extern void (*out_of_memory_action)();

// Given by the host: ends the program at once with the status.
[[noreturn]] void freestanding_exit(int status);

// Given by the host: a further region of memory for the heap, of at least `size` bytes
// where it can; false when there is none.
bool freestanding_more_memory(std::size_t size, char*& start, std::size_t& length);
