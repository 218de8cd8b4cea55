// The heap of the freestanding runtime.
#pragma once

#include <cstddef>

// Runs when the heap cannot satisfy a request, with a little memory set free for it to
// report that; the program ends with status 255 if it returns, if none is set, or when
// memory runs out again.
extern void (*out_of_memory_action)();
