// A host in memory for tests, at the seam of hosts/host.h: files in a map, a clock the test
// sets, the outputs captured, and the answers that only Windows or MS-DOS give settable, so
// that their branches of the shared code run here. The end-to-end tests use the real hosts.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "host.h"

// An entry of the file system. Descriptors hold it, so a deleted file lives on while open.
struct FakeNode {
    EntryKind kind = EntryKind::file;  // file, directory, or other: a character device
    std::string bytes;                 // a file's contents; what a device was sent
    std::uint64_t inode = 0;
    unsigned mode = 0644;
    bool read_only = false;
    bool delete_pending = false;  // deleted while open, on a host whose name waits for the close
    std::int64_t modified = 0;    // its time, as the test sets it: writing leaves it alone
};

// An open file: the entry it holds and where it reads and writes.
struct FakeDescriptor {
    std::shared_ptr<FakeNode> node;
    Text path;
    OpenMode mode = OpenMode::reading;
    std::uint64_t read_offset = 0;
    bool write_at_end = true;  // until a write position is set
    std::uint64_t write_offset = 0;
};

// What host_exit throws: the test that ran the program catches it.
struct FakeExit {
    int status;
};

// The host in memory: its answers, its process, its clock and its file system.
struct FakeHost {
    // The host's answers: a POSIX host's unless the test sets them.
    char separator = '/';
    Text root = "/";  // "C:\" on a host with drive letters: that one drive
    bool file_system_matches_case = false;  // true: the file system ignores case, as on Windows and MS-DOS
    bool keeps_deleted_files_open = true;
    bool deleted_name_waits_for_close = false;
    bool names_resolve_alike = false;
    bool has_links = true;  // unnamed files and links to open files, as on POSIX
    bool reports_command_status = true;  // false: the interpreter's status is always 0 (MS-DOS)
    std::size_t longest_command = 124;
    bool line_feed_ends_line = true;
    bool privileged = false;
    bool start_fails = false;  // host_start cannot set up the process
    std::size_t writes_short_by = 0;  // each host_write takes that many bytes less than it is given
    std::set<Text> changeable_by_others;  // the folders and files that a user other than root may change
    std::string refused_in_command;
    std::size_t longest_component = 255, longest_path = 4095;

    // The process.
    Text command_tail;
    std::map<std::string, Text> environment;
    Text current_directory = "/";
    // The program that host_run_program runs: its arguments in, its status out.
    std::function<int(const std::vector<Text>& arguments)> program;

    // The clock: each reading gives the next of these; the last one repeats.
    std::vector<ClockReading> readings = {{1994, 12, 21, 23, 15, 2, 0}};
    std::size_t clock_reads = 0;

    // The file system, by absolute path as created; the open files.
    std::map<Text, std::shared_ptr<FakeNode>> entries;
    std::map<int, FakeDescriptor> descriptors;
    std::uint64_t next_inode = 1;
    int next_descriptor = 3;

    // Called first by each operation that answers with a condition, with its name
    // ("host_open_file") and the path it works on (a descriptor's path, as opened): a
    // condition other than none is then the operation's answer.
    std::function<HostCondition(const std::string& operation, const Text& path)> before;

    // What came out.
    std::string standard_output, standard_error;
    std::vector<Text> commands;  // each command line the program was given after "/C"
    int key_waits = 0;

    // The test's own work on the file system.
    void add_folder(const Text& path);
    void add_file(const Text& path, const std::string& bytes);
    void add_device(const Text& path);
    std::string contents(const Text& path) const;  // "" when missing
    bool exists(const Text& path) const;
    // A name relative to the current directory made absolute, separators as the host's.
    Text absolute(const Text& name) const;
    // Another program's writing: the file opened for appending, the bytes, the close; nothing
    // reaches a deleted name that waits for its last close.
    void append(const Text& path, const std::string& bytes);
    void rename(const Text& from, const Text& to);

    // The file system's own work, shared by the operations.
    // The entry for a path, found as the file system finds it; entries.end() when none.
    std::map<Text, std::shared_ptr<FakeNode>>::iterator find(const Text& path);
    std::map<Text, std::shared_ptr<FakeNode>>::const_iterator find(const Text& path) const;
    std::shared_ptr<FakeNode> node(const Text& path) const;  // nullptr when none
    // The folder that holds a path; a root is its own.
    Text folder_of(const Text& path) const;
    // Why a path names nothing: file_not_found, or path_not_found without its folder.
    HostCondition why_missing(const Text& path) const;
    // Deletes a file, as del does; where a deleted name waits for the close, an open file
    // keeps its name until then.
    HostCondition remove(const Text& path);
    // Whether a descriptor holds the entry.
    bool is_open(const std::shared_ptr<FakeNode>& node) const;
    // The condition that the test set for the operation on the path (before), or none.
    HostCondition condition_of(const char* operation, const Text& path) const;
};

// The host that the operations of host.h serve, and a fresh one for each test.
FakeHost& fake_host();
void reset_fake_host();

// An archive program and a del as a command interpreter runs them: "del NAME" deletes NAME,
// any other command "PROGRAM ARCHIVE LOG" copies LOG to ARCHIVE, both relative to the
// current directory. Status 0; 1 for a del that found nothing.
int fake_interpreter(const std::vector<Text>& arguments);
