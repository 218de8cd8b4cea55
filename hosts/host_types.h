// The plain types that the host contract names, shared with the runtime above it.
#pragma once

#include <string>

// Counted strings of 8-bit characters.
using Text = std::string;
