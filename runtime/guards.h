// The guards of a run on the activity log: one run at a time, the log never today's
// archive, and a run as root kept out of the files that other users can change. The log
// held across the commands is held_log.h's, the archive made durable archive_files.h's.
#pragma once

#include <source_location>

#include "host.h"
#include "names.h"
#include "text.h"

// Locks the folders that a run on the log writes in (the current directory and the log's), in
// a fixed order, until the program ends; raises 70 when another run holds one, 75 as root for
// another user's. asking_only (a dry run): the same refusals, the locks only asked about.
void lock_run_folders(const Text& name, bool asking_only = false,
                      std::source_location where = std::source_location::current());

// Raises 64 when the log is the file named by the archive name in the current directory.
void refuse_archive_as_log(const Text& name, const Text& archive_name,
                           std::source_location where = std::source_location::current());

// Run as root, raises 75 unless no other user can change a folder on the way to the file, by
// the name as written (its links included) and as resolved; its folder is then held, checked
// (host_hold_folder), for every later opening in it.
void refuse_other_users_files(const Text& name, const ResolvedName& resolved);

// Run as root, the file just opened as handle (at path) is closed and refused (75) where
// another user can change it: with owner_too (kestrel.cfg) one that another user owns or that
// group or others may write to; without (the log) a disk file with a second name.
void refuse_other_users_open_file(int handle, const Text& path, bool owner_too);
