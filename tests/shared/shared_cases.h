// The table of end-to-end cases that every host runs (end_to_end_cases.txt): reading it
// for one host, and comparing what a run left with what a case expects. Standard C++
// only, so that the POSIX tests and the Windows runner under Wine share it.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

struct SharedFile {
    std::string name;
    std::string bytes;
};

struct SharedCase {
    std::string name;
    std::string why;
    std::string skip;  // the reason this host does not run the case, or empty
    std::vector<std::string> folders;
    std::vector<SharedFile> files;  // before the run
    std::string interpreter = "recorder";
    int interpreter_status = 0;
    std::string tail;
    int status = 0;
    bool has_report = false;
    std::string report;
    std::vector<SharedFile> after;
    std::vector<std::string> listing;  // sorted
};

// A case is shown by its name in the names and messages of tests.
inline void PrintTo(const SharedCase& shared_case, std::ostream* out)
{
    *out << shared_case.name;
}

// Reads the table's text as the host (posix, windows, dos, freedos) sees it: each KEY@HOST
// field in the place of KEY; freedos, a real MS-DOS, takes dos's where it has none of its own. Throws std::runtime_error, naming the line, on a malformed table.
std::vector<SharedCase> read_shared_cases(const std::string& table, const std::string& host);

// The case with {date} and {name} given today's values (date MM-DD-YYYY) and every {xHH}
// turned into its byte, in every text, name and tail; {time} and {address} stay.
SharedCase case_for_today(const SharedCase& shared_case, const std::string& date_text);

// Today's local date as MM-DD-YYYY.
std::string today_date_text();

// Whether the bytes match the pattern, literal but for {time} (HH:MM:SS), {address}, {date},
// {name} (any day's, where case_for_today put none in) and {any}; with prefix, whether they
// are the first bytes of some text that matches (a short write).
bool matches_pattern(const std::string& bytes, const std::string& pattern, bool prefix = false);

// The length of every text that matches a pattern without {any}.
std::size_t pattern_length(const std::string& pattern);

// The bytes with CR and LF and other control bytes shown as \r, \n and \xHH, a line break
// after each LF: for a failure message.
std::string visible_bytes(const std::string& bytes);

// The text with a to z made upper case, every other byte as it is.
std::string upper(std::string text);

// Reads the whole file into bytes; false when it cannot be read.
bool read_bytes(const std::string& path, std::string& bytes);

// Replaces the file's bytes, creating it; throws std::runtime_error when it cannot.
void write_bytes(const std::string& path, const std::string& bytes);

// The names of the entries of a folder, in no particular order; none when it cannot be read.
std::vector<std::string> names_in_folder(const std::string& folder);

// Reads a file of the board's folder by name into bytes; false when there is none.
using FileReader = std::function<bool(const std::string& name, std::string& bytes)>;

// What a run left (its exit status, its report, the board's folder through the reader and
// its names), against the case for today: one message a difference, none when all is as
// expected.
std::vector<std::string> compare_with_case(const SharedCase& expected, int status, const std::string& report,
                                           const FileReader& read_board_file, std::vector<std::string> listing);
