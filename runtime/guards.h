// The guards of a run on the activity log: one run at a time, the log held open across the
// commands so that nothing the board writes meanwhile is lost, the archive on the disk
// before the log is deleted, the log never today's archive, and a run as root kept out of
// the files that other users can change.
#pragma once

#include <cstdint>
#include <source_location>

#include "host.h"
#include "names.h"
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

// Locks every folder that a run on the log writes in (the current directory, where the
// archive is written, and the log's folder), in a fixed order, until the program ends.
// Raises 70 when another run holds one, 75 as root for another user's folders; a name that
// cannot be resolved is left to the opening.
// asking_only (a dry run): every refusal the same, the locks only asked about, nothing
// changed on the disk.
void lock_run_folders(const Text& name, bool asking_only = false,
                      std::source_location where = std::source_location::current());

// Whether another run holds the lock of a folder that a run on the log would write in,
// asked without changing anything on the disk (a dry run); false for a name that cannot be
// resolved. Raises the error of a folder that cannot be examined.
bool run_folders_locked(const Text& name, std::source_location where = std::source_location::current());

// Raises 64 when the log is the file named by the archive name in the current directory.
void refuse_archive_as_log(const Text& name, const Text& archive_name,
                           std::source_location where = std::source_location::current());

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

// Pushes the file systems of the current directory and of the log's folder to the disk.
// Raises 57 when the host cannot.
void flush_file_systems(const Text& name, std::source_location where = std::source_location::current());

// Run as root, a file is only opened when no other user can change any folder on the way
// to it, through the name as written (its links included) and as resolved; its own folder
// is then held, checked on what was opened (host_hold_folder), for every later opening in
// it. Raises 75.
void refuse_other_users_files(const Text& name, const ResolvedName& resolved, bool file_too);

// Run as root, the file just opened as handle (at path) is closed and refused (75) where
// another user can change it: with owner_too (kestrel.cfg) one that another user owns or that
// group or others may write to; without (the log) a disk file with a second name.
void refuse_other_users_open_file(int handle, const Text& path, bool owner_too);
