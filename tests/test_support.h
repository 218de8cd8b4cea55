// Shared helpers of the tests: scratch folders, files as bytes, and running the programs.
#pragma once

#include <string>
#include <vector>

struct ScratchFolder {
    std::string path;
    ScratchFolder();
    ~ScratchFolder();
    std::string file(const std::string& name) const { return path + "/" + name; }
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);
bool file_exists(const std::string& path);

struct RunResult {
    int status = -1;  // exit status, or 128 + signal
    std::string output;  // standard output
};

// Runs a program in a folder with the given arguments and environment (as NAME=VALUE
// entries; the current environment when empty), standard input from /dev/null and
// standard output captured.
RunResult run_program_in(const std::string& folder, const std::vector<std::string>& arguments,
                         const std::vector<std::string>& environment = {});

std::string kestrel_binary();
std::string kestrel_command_binary();
