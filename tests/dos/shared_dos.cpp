// The shared end-to-end cases on MS-DOS: a program of this machine (not of MS-DOS) that
// lays the cases out on the folder that DOSBox mounts as drive C: and, after the DOSBox
// session, compares what each run left with its case.
//
//   shared_dos prepare TABLE DRIVE   writes each case's board folder (DRIVE/S01 and on)
//                                    and prints the batch lines that run the cases
//   shared_dos check TABLE DRIVE     compares; prints one line a case, exits 1 when one
//                                    differs
//
// RUNRC writes each return code to DRIVE/SR/Snn.RC and the report goes to DRIVE/SR/Snn.OUT,
// outside the board's folder, whose every name the case lists. The date of the session is
// 12-21-1994 (SETCLOCK). Names are compared without regard to case, as MS-DOS keeps them.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "shared/shared_cases.h"

namespace {

const std::string session_date = "12-21-1994";

std::string folder_name(int index)
{
    char name[8];
    std::snprintf(name, sizeof name, "S%02d", index);
    return name;
}

// The path of this machine for a name of the board's folder ("\" between components).
std::string host_path(const std::string& board, const std::string& name)
{
    std::string path = board;
    for (char c : "/" + name)
        path += c == '\\' ? '/' : c;
    return path;
}

std::string comspec_of(const SharedCase& c, const std::string& drive)
{
    if (c.interpreter == "recorder")
        return "C:\\T\\RECORDER.COM";
    if (c.interpreter == "host")
        return "Z:\\COMMAND.COM";
    if (c.interpreter == "missing")
        return "C:\\SR\\NOSUCH\\COMMAND.COM";
    if (c.interpreter == "folder") {
        std::filesystem::create_directories(drive + "/SR/FOLDER.COM");
        return "C:\\SR\\FOLDER.COM";
    }
    throw std::runtime_error("no interpreter " + c.interpreter + " on MS-DOS");
}

void prepare(const std::vector<SharedCase>& cases, const std::string& drive)
{
    std::filesystem::create_directories(drive + "/SR");
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SharedCase c = case_for_today(cases[i], session_date);
        if (!c.skip.empty())
            continue;
        std::string folder = folder_name(static_cast<int>(i + 1)), board = drive + "/" + folder;
        std::filesystem::create_directories(board);
        for (const std::string& name : c.folders)
            std::filesystem::create_directories(host_path(board, name));
        for (const SharedFile& file : c.files)
            write_bytes(host_path(board, file.name), file.bytes);
        std::printf("CD \\%s\r\nSET COMSPEC=%s\r\nSET RECORD_STATUS=%d\r\n", folder.c_str(),
                    comspec_of(c, drive).c_str(), c.interpreter_status);
        std::printf("C:\\T\\RUNRC \\SR\\%s.RC C:\\KESTREL.COM%s%s < NUL > \\SR\\%s.OUT\r\n", folder.c_str(),
                    c.tail.empty() ? "" : " ", c.tail.c_str(), folder.c_str());
        std::printf("SET RECORD_STATUS=\r\nSET COMSPEC=Z:\\COMMAND.COM\r\n");
    }
}

// The differences of one case; the board's names as MS-DOS sees them, in upper case.
std::vector<std::string> differences_of(SharedCase c, const std::string& drive, const std::string& folder)
{
    std::string board = drive + "/" + folder, result, report;
    read_bytes(drive + "/SR/" + folder + ".RC", result);
    read_bytes(drive + "/SR/" + folder + ".OUT", report);
    int status = result.empty() || result[0] == 'E' ? -1 : std::stoi(result);
    std::vector<std::string> listing;
    for (const std::string& name : names_in_folder(board))
        listing.push_back(upper(name));
    for (std::string& name : c.listing)
        name = upper(name);
    std::sort(c.listing.begin(), c.listing.end());
    auto read_board_file = [&](const std::string& name, std::string& bytes) {
        for (const auto& entry : std::filesystem::directory_iterator(board))
            if (upper(entry.path().filename().string()) == upper(name))
                return read_bytes(entry.path().string(), bytes);
        return false;
    };
    return compare_with_case(c, status, report, read_board_file, listing);
}

int check(const std::vector<SharedCase>& cases, const std::string& drive)
{
    int failed = 0, run = 0;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SharedCase c = case_for_today(cases[i], session_date);
        if (!c.skip.empty()) {
            std::printf("skip  shared %s: %s\n", c.name.c_str(), c.skip.c_str());
            continue;
        }
        std::vector<std::string> differences = differences_of(c, drive, folder_name(static_cast<int>(i + 1)));
        std::printf("%s  shared %s\n", differences.empty() ? "ok  " : "FAIL", c.name.c_str());
        for (const std::string& difference : differences)
            std::printf("      %s\n", difference.c_str());
        failed += !differences.empty();
        ++run;
    }
    std::printf("dos: %d of %d shared cases passed\n", run - failed, run);
    return failed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4 || (std::string(argv[1]) != "prepare" && std::string(argv[1]) != "check")) {
        std::fprintf(stderr, "usage: shared_dos prepare|check TABLE DRIVE\n");
        return 2;
    }
    try {
        std::string table;
        if (!read_bytes(argv[2], table))
            throw std::runtime_error(std::string("cannot read ") + argv[2]);
        std::vector<SharedCase> cases = read_shared_cases(table, "dos");
        if (std::string(argv[1]) == "prepare") {
            prepare(cases, argv[3]);
            return 0;
        }
        return check(cases, argv[3]);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "shared_dos: %s\n", failure.what());
        return 2;
    }
}
