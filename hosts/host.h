// The host layer: every system call of the program is made behind this interface.
// Failures come back as the MS-DOS conditions that the runtime maps to run-time errors.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "text.h"

enum class HostCondition {
    none,
    file_not_found,
    path_not_found,
    access_denied,
    sharing_violation,
    write_protected,
    disk_full,
    directory_full,
    drive_not_ready,
    media_unknown,
    no_such_unit,
    too_many_open_files,
    out_of_memory,
    general_failure,
    // Critical errors of a character device, which only MS-DOS tells apart.
    device_timeout,
    device_fault,
    out_of_paper,
};

// Process. host_start takes the arguments, sets the signal dispositions of the run and
// remembers those found; false when that fails.
bool host_start(int argc, char** argv);
// kestrel-command's start (the hosts that build it): the start-up hygiene of host_start
// (standard handles, SIGCHLD, file-size limit) without the run's own dispositions.
bool host_start_interpreter();
Text host_command_tail();
// The value of the first environment entry named name, as MS-DOS programs see the names
// (exactly as written on POSIX, in upper case on Windows); false when there is none.
bool host_environment_value(const char* name, Text& value);
[[noreturn]] void host_exit(int status);

// Standard handles (0 and 1).
bool host_is_terminal(int handle);
void host_write_standard_output(const Text& bytes);  // errors ignored
// Writes a line and the host's own line end (LF, or CR LF where that is the host's) to
// handle 1 or 2; errors ignored.
void host_write_host_line(int handle, const Text& line);
// True when standard error is the same open file as standard output, or the same
// terminal, or cannot be told apart from it.
bool host_error_output_is_standard_output();

// The screen's geometry, left as it is when the host cannot tell.
void host_screen_size(int& columns, int& rows);
// The key wait: type-ahead discarded, then one whole key (every byte it sends) read
// without echo.
void host_wait_for_key();

// Names. A host path begins with the root of a drive, which ends in the separator: "/" on
// a host without drive letters, "C:\" and the like on one with them.
enum class EntryKind { missing, file, directory, other };
HostCondition host_current_directory(Text& directory);
// Takes a drive ("A:") off the front of a name and gives the root of that drive, or of the
// current drive when the name names none; no_such_unit when this host has no such drive.
HostCondition host_drive_root(Text& name, Text& root);
// The current directory of the drive whose root is given: a path that begins with the root.
HostCondition host_current_directory_on(const Text& root, Text& directory);
char host_separator();
// True when the file system itself decides how the case of a name matters (Windows); false
// when the runtime matches each component against its directory without regard to case.
bool host_file_system_matches_case();
EntryKind host_entry_kind(const Text& path);
HostCondition host_list_directory(const Text& path, std::vector<Text>& names);
std::size_t host_longest_component();
// Puts one written component of a name into the form that the host's file system keeps
// (the 8.3 form on MS-DOS); false when it cannot take that form. The other hosts keep it.
bool host_shape_component(Text& component);
std::size_t host_longest_path();
HostCondition host_remove_file(const Text& path);
// The path as the host itself resolves it: links followed, "." and ".." taken as the file
// system takes them; path_not_found or file_not_found when a component is missing.
HostCondition host_real_path(const Text& path, Text& real);
// Whether every program resolves a name exactly as this one does (MS-DOS: one kernel, no
// links, its own 8.3 shaping), so that a command may carry a name as the user wrote it.
bool host_names_resolve_alike();
// A character that this host's command interpreter acts on in a command line, and which a
// log path therefore may not hold (Windows: & ^ % ! /).
bool host_refused_in_command(char c);
// Whether a file deleted while open leaves its name free at once, so that a program may
// hold it open across its deletion (POSIX); Windows keeps the name until the last close.
bool host_keeps_deleted_files_open();
// Whether a line feed alone ends a line of kestrel.cfg (files written on this host do so).
bool host_line_feed_ends_line();

// Guards of a run. True when the program runs with the host's highest privilege (root).
bool host_is_privileged();
// Whether someone other than the privileged user can change an entry: owned by another
// user, or writable by group or others (a folder with the sticky bit excepted).
bool host_changeable_by_others(const Text& path, bool folder);
// Whether another user can swap the entry itself (not followed): a link they own, or an
// entry they own in a folder that others may write to, sticky or not.
bool host_link_of_others(const Text& path);
// Opens a folder and locks it for this process alone; the lock dies with the process.
// sharing_violation when another process holds it; none, unlocked, where the file system
// cannot lock a folder.
HostCondition host_lock_folder(const Text& folder, int& descriptor);
// Pushes to the disk everything written to the file system that holds the path (syncfs).
HostCondition host_flush_file_system(const Text& path);

// Files. A descriptor is an int; every descriptor is closed on exec.
enum class OpenMode { reading, appending, writing_only };
enum class FileKind { disk, device, directory };
// Opens without blocking and refuses a FIFO or a socket (no_such_unit) before anything
// reads from it; the descriptor blocks as usual afterwards.
HostCondition host_open_file(const Text& path, OpenMode mode, int& descriptor);
// What the runtime keeps of a file: its identity, mode and owner.
struct FileIdentity {
    std::uint64_t device = 0, inode = 0;
    unsigned mode = 0, owner = 0, group = 0;
};
// Creates the file if it still does not exist; an existing file is left as it is. With a
// model, the new file appears at once with the model's mode and, when the program runs
// with the host's highest privilege, its owner and group.
HostCondition host_create_file(const Text& path, const FileIdentity* model = nullptr);
HostCondition host_file_identity(int descriptor, FileIdentity& identity);
// The identity of the entry a path names, following links; false when there is none.
bool host_path_identity(const Text& path, FileIdentity& identity);
// Whether a descriptor is a terminal, and whether that terminal takes UTF-8.
bool host_descriptor_is_terminal(int descriptor, bool& utf8);
FileKind host_file_kind(int descriptor);
HostCondition host_file_size(int descriptor, std::uint64_t& size);
HostCondition host_read_at(int descriptor, std::uint64_t offset, char* buffer, std::size_t count,
                           std::size_t& delivered);
HostCondition host_read(int descriptor, char* buffer, std::size_t count, std::size_t& delivered);
// Writing from then on goes to the given offset instead of the end of the file.
HostCondition host_set_write_position(int descriptor, std::uint64_t offset);
HostCondition host_write(int descriptor, const char* buffer, std::size_t count, std::size_t& written);
HostCondition host_flush_to_disk(int descriptor);
HostCondition host_close(int descriptor);
// Truncates (or creates) a file for writing, or opens it for appending: the command
// interpreter's redirections.
HostCondition host_open_for_redirection(const Text& path, bool append, bool input, int& descriptor);

// Date and time: the local calendar date and time of day.
struct ClockReading {
    int year, month, day, hour, minute, second;
    long nanosecond;
};
ClockReading host_read_clock();

// Runs a program with the given arguments (argv[0] first) and waits for it. The child
// gets the signal dispositions found at start and descriptors 0, 1 and 2 (or the given
// replacements for them). status: its exit status, or 128 + the signal that ended it.
// Where a program takes one command line (Windows), it is argv[0] in double quotes and
// then each further argument after one blank, as written: the program splits it itself.
HostCondition host_run_program(const Text& path, const std::vector<Text>& arguments, int& status,
                               const int* standard_handles = nullptr, bool search_path = false);
// The same program run in place of this process, which it becomes (hosts that build
// kestrel-command). Returns only when it could not be run, 0, 1 and 2 perhaps replaced.
HostCondition host_exec_program(const Text& path, const std::vector<Text>& arguments,
                                const int* standard_handles, bool search_path);
