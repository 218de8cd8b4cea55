// The guards of a run on the activity log: one run at a time, the archive on the disk
// before the log is deleted, the log never today's archive, and a run as root kept out of
// the files that other users can change. The log held across the commands is held_log.h's.
#pragma once

#include <source_location>

#include "host.h"
#include "names.h"
#include "text.h"

// Locks the folder that holds the log for this run, until the program ends. Raises 70
// when another run holds it; a name that cannot be resolved is left to the opening.
void lock_log_folder(const Text& name, std::source_location where = std::source_location::current());

// Raises 64 when the log is the file named by the archive name in the current directory.
void refuse_archive_as_log(const Text& name, const Text& archive_name,
                           std::source_location where = std::source_location::current());

// Pushes the file systems of the current directory and of the log's folder to the disk.
// Raises 57 when the host cannot.
void flush_file_systems(const Text& name, std::source_location where = std::source_location::current());

// Run as root, a file is only opened when no other user can change it or any folder on the
// way to it, through the name as written (its links included) and as resolved (file_too:
// the file itself as well). Raises 75.
void refuse_other_users_files(const Text& name, const ResolvedName& resolved, bool file_too);
