// Call sites: which operation of the program's own logic a run-time error belongs to.
#pragma once

#include <cstdint>
#include <source_location>

#include "text.h"

// Marks the extent of one runtime operation called by the program's logic.
// Only the outermost scope records its call site; nested services keep it.
struct OperationScope {
    explicit OperationScope(std::source_location where);
    ~OperationScope();
    OperationScope(const OperationScope&) = delete;
    OperationScope& operator=(const OperationScope&) = delete;
};

// The call address of the outermost operation now running (or the last one), as SSSS:OOOO.
Text current_call_address();

// The address for one call site: a segment from the file's own name, the line as offset.
Text call_address_of(const char* file_name, std::uint_least32_t line);
