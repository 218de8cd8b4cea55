// The host contract, which each host folder implements whole: every system call is made
// behind it, and a failure comes back as the MS-DOS condition that runtime/file_errors.cpp
// maps to a run-time error. Unless a line says otherwise, an operation retries a call that a
// signal interrupts, reads to the end of a file without failing and leaves short writes to the
// caller to tell. Operations that only one host has live in that host's own header.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "clock_reading.h"
#include "host_types.h"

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
    // The disk failed the transfer (POSIX: EIO, as after a file system was shut down):
    // a device input or output error whatever the operation.
    input_output_error,
    // Critical errors of a character device, which only MS-DOS tells apart.
    device_timeout,
    device_fault,
    out_of_paper,
};

// What a host reports from beneath the program that ends the run, where no C++ exception
// can carry it up (MS-DOS: a fault comes from an interrupt, and there are no exceptions).
enum class HostEnd {
    dos_too_old,       // MS-DOS before 2.10: refused
    division_by_zero,  // the processor's divide error
    processor_fault,   // any other fault of the processor
    out_of_memory,     // the heap cannot satisfy a request
};

// Given by the runtime: ends the run with the message or run-time error of the report.
[[noreturn]] void end_run_from_host(HostEnd end);

// Process.
// Takes the arguments and sets the run's handling of Ctrl-C, signals and critical errors,
// remembering what it found for the commands; false when that fails (POSIX: no /dev/null for
// a closed standard handle). MS-DOS before 2.10 ends the program here.
bool host_start(int argc, char** argv);
// The raw command tail: the arguments joined by blanks (POSIX), the command line after the
// program's name (Windows), the PSP's tail of at most 126 characters (MS-DOS). Never fails.
Text host_command_tail();
// The value of the first environment entry named name, as MS-DOS programs see the names
// (as written on POSIX and MS-DOS, in upper case on Windows); false when there is none.
bool host_environment_value(const char* name, Text& value);
// Ends the process with the status. Never returns.
[[noreturn]] void host_exit(int status);

// Standard handles (0 input, 1 output, 2 error).
// Whether the handle is the console or a terminal; false for a file, a pipe or a closed one.
bool host_is_terminal(int handle);
// Writes the bytes to standard output; errors (a full disk, a closed pipe) are ignored.
void host_write_standard_output(const Text& bytes);
// Writes a line and the host's own line end (LF, or CR LF where that is the host's) to
// handle 1 or 2; errors ignored.
void host_write_host_line(int handle, const Text& line);
// True when standard error is the same open file as standard output, or the same
// terminal, or cannot be told apart from it.
bool host_error_output_is_standard_output();

// The screen's geometry, left as it is when the host cannot tell.
void host_screen_size(int& columns, int& rows);
// The key wait: type-ahead discarded, then one whole key (every byte it sends) read
// without echo. A read that fails ends the wait.
void host_wait_for_key();

// Names. A host path begins with the root of a drive, which ends in the separator: "/" on
// a host without drive letters, "C:\" and the like on one with them.
enum class EntryKind { missing, file, directory, other, link };
// The current directory, as an absolute path; the host's condition when it cannot be read
// (a directory that was removed). Where the runtime matches names itself
// (host_file_system_matches_case false), it is the path with its links followed.
HostCondition host_current_directory(Text& directory);
// Takes a drive ("A:") off the front of a name and gives the root of that drive, or of the
// current drive when the name names none; no_such_unit when this host has no such drive,
// the condition of a drive that does not answer (MS-DOS reads the drive to know it).
HostCondition host_drive_root(Text& name, Text& root);
// The current directory of the drive whose root is given: a path that begins with the root.
// Fails as host_current_directory, and with the condition of a drive that does not answer.
HostCondition host_current_directory_on(const Text& root, Text& directory);
// The separator of the host's paths: "/" or "\".
char host_separator();
// True when the file system itself decides how the case of a name matters (Windows,
// MS-DOS); false when the runtime matches each component against its directory without
// regard to case (POSIX).
bool host_file_system_matches_case();
// What the path names, links followed: missing also when it cannot be reached at all; other
// for anything else (a device, a FIFO, a socket, a link that leads nowhere).
EntryKind host_entry_kind(const Text& path);
// What the path names with a link at its end not followed: link for a symbolic link,
// else as host_entry_kind. One look at the entry, where the host has links.
EntryKind host_entry_kind_unfollowed(const Text& path);
// Appends the names in a folder, "." and ".." left out, to names; an empty folder is no
// failure, a missing one is path_not_found.
HostCondition host_list_directory(const Text& path, std::vector<Text>& names);
// The longest component and the longest path that the host's file system takes.
std::size_t host_longest_component();
std::size_t host_longest_path();
// Puts one written component of a name into the form that the host's file system keeps
// (the 8.3 form on MS-DOS); false when it cannot take that form. The other hosts keep it.
bool host_shape_component(Text& component);
// Deletes a file; the host's condition when it cannot (file_not_found, access_denied for
// a folder or a read-only file).
HostCondition host_remove_file(const Text& path);
// The path as the host itself resolves it: links followed, "." and ".." taken as the file
// system takes them; path_not_found or file_not_found when a component is missing.
HostCondition host_real_path(const Text& path, Text& real);
// Whether every program resolves a name exactly as this one does (MS-DOS: one kernel, no
// links, its own 8.3 shaping), so that a command may carry a name as the user wrote it.
bool host_names_resolve_alike();
// A character that this host's command interpreter acts on in a command line, and which a
// log path therefore may not hold (Windows: & ^ % ! /). Never a letter, a digit, "." or "_":
// the runtime does not ask about those.
bool host_refused_in_command(char c);
// Whether a program may hold a file open for reading across its deletion by another
// (POSIX; Windows, where the holder shares it for deletion); MS-DOS would corrupt its file
// allocation table.
bool host_keeps_deleted_files_open();
// Whether a deleted file keeps its name until its last handle closes (Windows): let go first.
bool host_deleted_name_waits_for_close();
// Whether a line feed alone ends a line of kestrel.cfg (files written on this host do so).
bool host_line_feed_ends_line();

// Guards of a run.
// True when the program runs with the host's highest privilege (root); false on the hosts
// of hosts/single_user.cpp.
bool host_is_privileged();
// Whether someone other than the privileged user can change an entry: owned by another
// user, or writable by group or others (a folder with the sticky bit excepted). False when
// the entry cannot be examined: the opening that follows finds out why.
bool host_changeable_by_others(const Text& path, bool folder);
// Whether another user can swap the entry itself (not followed): a link they own, or an
// entry they own in a folder that others may write to, sticky or not. False as above.
bool host_link_of_others(const Text& path);
// Whether another user can change an open disk file: with owner_too, owned by another user or
// writable by group or others; without, a second name beyond the run's own_links. False when
// it cannot be examined, and on hosts without owners.
bool host_open_file_changeable_by_others(int descriptor, bool owner_too, unsigned own_links);
// Opens a folder once and holds it for the run: later operations on a path directly in it go
// through what was opened (as root following no link). checked: from the root down, no link
// followed, access_denied (path in refused) for one others may change; none where nothing is held.
HostCondition host_hold_folder(const Text& folder, bool checked, Text& refused);
// Locks a folder for this process alone, with a lock that dies with it and that a reader of
// the folder cannot hold (POSIX: flock of a 0600 lock file); sharing_violation when another
// holds it; none, unlocked, where the file system cannot lock or the run cannot write there.
HostCondition host_lock_folder(const Text& folder, int& descriptor);
// Whether another process holds the lock of a folder, asked without changing anything on
// the disk (a lock file is not made); the host's condition when that cannot be told.
HostCondition host_folder_locked(const Text& folder, bool& locked);
// Pushes to the disk everything written to the file system that holds the path (syncfs;
// a disk reset on MS-DOS). The host's condition when the file system refuses; none where
// the host can only flush each file as it is closed (Windows).
HostCondition host_flush_file_system(const Text& path);

// Files. A descriptor is an int; every descriptor is closed on exec.
enum class OpenMode { reading, appending };
enum class FileKind { disk, device, directory };
// Opens an existing file without blocking, refusing a FIFO or a socket (no_such_unit) before
// anything reads from it; else file_not_found, path_not_found (a file on the way),
// access_denied, sharing_violation, write_protected, too_many_open_files.
HostCondition host_open_file(const Text& path, OpenMode mode, int& descriptor);
// What the runtime keeps of a file: its identity, mode, owner, size and time of its last
// change (zero where the host has none: owners and modes on MS-DOS and Windows; on MS-DOS
// the identity is the drive and a hash of the full name, a file being known by its name).
struct FileIdentity {
    std::uint64_t device = 0, inode = 0;
    unsigned mode = 0, owner = 0, group = 0;
    std::uint64_t size = 0;     // in bytes
    std::int64_t modified = 0;  // last change of its contents: ns (POSIX), 100 ns (Windows),
                                // the directory entry's date and time words (MS-DOS)
};
// Whether two identities are of the same file.
inline bool same_file(const FileIdentity& a, const FileIdentity& b)
{
    return a.device == b.device && a.inode == b.inode;
}
// Creates the file if it does not exist yet, at once with the model's mode (and, as root, its
// owner and group) when one is given; directory_full when the folder or the disk can take no
// new entry, else as host_open_file.
HostCondition host_create_file(const Text& path, const FileIdentity* model = nullptr);
// The identity of an open file; the host's condition when it cannot be read. Until
// something is written through the descriptor, it and host_file_size may give the file as it
// was when opened (POSIX: the status taken at the opening).
HostCondition host_file_identity(int descriptor, FileIdentity& identity);
// The identity of the entry a path names, following links; false when there is none.
bool host_path_identity(const Text& path, FileIdentity& identity);
// Whether a descriptor is a terminal, and whether that terminal takes UTF-8; false on the
// hosts whose console devices take bytes as they are (Windows, MS-DOS).
bool host_descriptor_is_terminal(int descriptor, bool& utf8);
// A disk file, a character device (a pipe counts as one) or a folder; disk when the host
// cannot tell.
FileKind host_file_kind(int descriptor);
// The size of an open file in bytes; the host's condition when it cannot be read.
HostCondition host_file_size(int descriptor, std::uint64_t& size);
// Reads up to count bytes from offset on, the file position left alone; delivered is 0 at
// or past the end of the file, which is no failure.
HostCondition host_read_at(int descriptor, std::uint64_t offset, char* buffer, std::size_t count,
                           std::size_t& delivered);
// Reads up to count bytes; delivered is 0 at the end of the file, or of a pipe whose
// writer has gone. The host's condition (general_failure for an I/O error) when it fails.
HostCondition host_read(int descriptor, char* buffer, std::size_t count, std::size_t& delivered);
// Writing from then on goes to the given offset instead of the end of the file;
// access_denied for a file that only takes appending (POSIX's append-only attribute).
HostCondition host_set_write_position(int descriptor, std::uint64_t offset);
// Writes up to count bytes, at the end of the file as it is at that moment when it was
// opened for appending; written may be short of count (a full disk) with none, which the
// caller tells apart. The host's condition (disk_full, general_failure) when it fails.
HostCondition host_write(int descriptor, const char* buffer, std::size_t count, std::size_t& written);
// Pushes what was written to the file to the disk (fsync, commit file); none for a device
// or a file system that cannot, the host's condition when the disk refuses.
HostCondition host_flush_to_disk(int descriptor);
// Closes a descriptor. It is free afterwards even when the close reports a failure (an
// interrupted close included), so it is never closed twice.
HostCondition host_close(int descriptor);
// Truncates (or creates) a file for writing, or opens it for appending or for input: the
// command interpreter's redirections. Fails as host_open_file.
HostCondition host_open_for_redirection(const Text& path, bool append, bool input, int& descriptor);

// Renewing the log: the new log and the old one's second name are made while the old log is
// whole, so that nothing after its deletion needs what may fail.
// Pushes to the disk what was written to a file, or the entries of a folder, by its path
// (fsync); none where the host flushes a folder by itself or not at all (Windows).
HostCondition host_flush_path(const Text& path);
// Creates a file without a name in the folder, shaped like the model (its mode, and its
// owner and group when the program runs with the host's highest privilege), open for
// reading and appending; no_such_unit where the host or its file system cannot.
HostCondition host_create_unnamed_file(const Text& folder, const FileIdentity& model, int& descriptor);
// Gives an open file (one without a name, or one whose name may go) a further name in the
// same file system. existed, with nothing done, when the name is taken; access_denied where
// the host or the file system has no links.
HostCondition host_link_open_file(int descriptor, const Text& path, bool& existed);
// A second descriptor of the same open file; too_many_open_files when none is free.
HostCondition host_duplicate(int descriptor, int& copy);
// Waits, at most the milliseconds given, until no other program has the open file open for
// writing (Linux: a read lease); where that cannot be told, until its size and time have been
// still for a tenth of a second. Returns at once where the host has no leases (Windows, MS-DOS).
void host_wait_for_writers(int descriptor, int milliseconds);

// Date and time: the local calendar date and time of day. Never fails.
ClockReading host_read_clock();

// Runs a program (argv[0] first; Windows: one command line, the arguments as written) and
// waits; the child gets the dispositions found at start and 0 to 2 or their replacements.
// status: exit status or 128 + signal; file_not_found, path_not_found, access_denied, no memory.
HostCondition host_run_program(const Text& path, const std::vector<Text>& arguments, int& status,
                               const int* standard_handles = nullptr, bool search_path = false);
// The folders in which host_run_program with search_path looks, in turn, for a name without
// a separator ("" the current folder): PATH's value, or the host's own when PATH is not set
// (from_path false). Empty where the host searches by rules of its own (Windows, MS-DOS).
Text host_program_folders(bool& from_path);
// Where host_run_program with search_path would find a program, asked without starting it:
// the path it would start, or the condition its start would meet (file_not_found,
// access_denied); general_failure where the host cannot tell before it starts one.
HostCondition host_find_program(const Text& name, Text& path);
// The longest command that the interpreter can be handed after "/C ": 124, or 123 on
// MS-DOS, where the tail with its carriage return must fit the 127 bytes of the PSP.
std::size_t host_longest_command();
// Whether the interpreter passes on the exit status of the command it ran; false on
// MS-DOS, whose COMMAND.COM returns 0 whatever the archive program returned.
bool host_reports_command_status();
