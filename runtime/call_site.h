// Call sites: which operation of the program's own logic a run-time error belongs to.
#pragma once

#include <cstdint>
#include <source_location>

#include "text.h"

// Marks the extent of one runtime operation called by the program's logic: the outermost
// scope records its call site and, unless host_work is false, first sends the report's lines
// still waiting, so that a run stopped in it has shown how far it got.
struct OperationScope {
    explicit OperationScope(std::source_location where, bool host_work = true);
    ~OperationScope() { --depth; }
    OperationScope(const OperationScope&) = delete;
    OperationScope& operator=(const OperationScope&) = delete;

    // How many scopes are open, and the call site of the outermost one (or of the last).
    static inline int depth = 0;
    static inline std::source_location site {};
};

// The call address of the outermost operation now running (or the last one), as SSSS:OOOO.
Text current_call_address();

// The address for one call site: a segment from the file's own name, the line as offset.
Text call_address_of(const char* file_name, std::uint_least32_t line);

// Lines of the report that follow one another with no other work of the host between them
// go out in one write: the console keeps them until the next such work, which calls this
// first. The console installs the sender; without one this does nothing.
extern void (*waiting_output_sender)();
inline void send_waiting_output()
{
    if (waiting_output_sender)
        waiting_output_sender();
}

inline OperationScope::OperationScope(std::source_location where, bool host_work)
{
    if (depth++ == 0) {
        site = where;
        if (host_work)
            send_waiting_output();
    }
}
