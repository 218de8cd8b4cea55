// The log held open across the commands of a run: what the board appends after the first
// record follows the second record into the new log. Where the host keeps a deleted file open,
// the new log is made and the old one kept under a recovery name before the deletion, so that
// neither a failure nor a kill after it loses a line.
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
    // Taken before the deletion, where the host keeps a deleted file open.
    bool prepared = false;
    int unnamed = -1;          // the new log, without a name until the old one is gone; -1 when the file system cannot
    int spares[2] = {-1, -1};  // descriptors kept free for the new log and its copy
    Text recovery;             // the old log's second name; empty when it has none
    // After the deletion: the file that the second record and the carried lines go to.
    int target = -1;
    Text target_path;
    bool beside = false;  // the log's name refused them: target_path is a file beside it
};

const HeldFile& held_file();

// Keeps the log (a disk file) open for reading and notes its size. A later appending
// channel on the same name renews it under the name it had, with its mode and owner.
void hold_file(const Text& name, std::source_location where = std::source_location::current());

// Whether the log's name leads to a file other than the held one: the board replaced the
// log during the run, and the file at the name was never archived.
bool held_file_replaced(std::source_location where = std::source_location::current());

// For a log that was replaced: the held file kept beside it as NAME.KESTREL-OLD-N (N its size
// at the first record; a copy where it has no name left); that name, or empty where none can
// be made. Raises 57 or 61 when the copy fails.
Text keep_replaced_log(std::source_location where = std::source_location::current());

// Before the deletion: the new log without a name (where the file system can), two spare
// descriptors and the recovery name. Raises the error of a descriptor or file that cannot
// be had (67, 75 and the like), before anything is deleted.
void prepare_renewal(std::source_location where = std::source_location::current());

// Where a deleted file keeps its name until it is closed, takes what was written to the
// held file after its size was noted and lets it go, so that the new file can take the
// name; elsewhere does nothing. Raises 57.
void release_held_file(std::source_location where = std::source_location::current());

// For the channel that appends to path after the deletion: the new log that prepare_renewal
// made ready (given the log's name, the board's file at that name, or a file beside it), its
// path in actual; false when path is not the renewed log or nothing was prepared.
bool take_new_log(const Text& path, int& descriptor, Text& actual);

// Once the held file was deleted or replaced, appends to the new log what was written to it
// after the mark (once no other program writes to it, at most about 2 s), pushes that to the
// disk and drops the recovery name. Raises 57 or 61; 75 after writing to a file beside the log.
void carry_over_held_file(std::source_location where = std::source_location::current());

// A run killed after the deletion left the old log under its recovery name: what was
// written to it after that run's first record is appended to the log, and the name
// dropped. Raises 57 or 61 when the lines cannot be moved; they then stay where they are.
void recover_killed_run(const Text& name, std::source_location where = std::source_location::current());
