// The heap of the freestanding runtime.
#pragma once

#include <cstddef>

// Runs when the heap cannot satisfy a request; the program ends with status 255 if it
// returns, or if none is set.
extern void (*out_of_memory_action)();

// The largest request that the heap could satisfy now, in bytes.
std::size_t largest_free_block();
