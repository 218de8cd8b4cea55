// The log held open across the commands of a run: what the board appends to it after the
// first record follows the second record into the new log, so no line is lost.
#pragma once

#include <cstdint>
#include <source_location>

#include "host.h"
#include "text.h"

struct HeldFile {
    bool renewing = false;  // from the first record until what was written meanwhile is carried over
    int handle = -1;        // open for reading from the first record on; -1 when none is held
    Text name;           // as the run names it
    Text absolute_name;  // as it was resolved when first held
    FileIdentity identity;
    std::uint64_t mark = 0;  // its size when first held
    Text carried;            // what was written after the mark, once taken from a released file
};

const HeldFile& held_file();

// Keeps the log (a disk file) open for reading and notes its size. A later appending
// channel on the same name renews it under the name it had, with its mode and owner.
void hold_file(const Text& name, std::source_location where = std::source_location::current());

// Where a deleted file keeps its name until it is closed, takes what was written to the
// held file after its size was noted and lets it go, so that the new file can take the
// name; elsewhere does nothing. Raises 57.
void release_held_file(std::source_location where = std::source_location::current());

// When the held file was deleted or replaced by a new one, appends to the new one what was
// written to the held one after its size was noted; then lets it go. Raises 57 or 61.
void carry_over_held_file(std::source_location where = std::source_location::current());
