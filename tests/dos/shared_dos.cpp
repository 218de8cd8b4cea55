// The shared end-to-end cases on MS-DOS: a program of this machine (not of MS-DOS) that
// lays the cases out on the folder that DOSBox mounts as drive C: and, after the DOSBox
// session, compares what each run left with its case.
//
//   shared_dos prepare TABLE DRIVE [HOST]   writes each case's board folder (DRIVE/S01
//                                    and on) and prints the batch lines that run the cases
//   shared_dos check TABLE DRIVE [HOST]     compares; prints one line a case, exits 1 when
//                                    one differs
//
// HOST is dos (DOSBox: the folder is drive C:, its shell Z:\COMMAND.COM) or freedos (a
// real MS-DOS in an emulator: drive A:, A:\COMMAND.COM), whose own fields of the table
// come before those of dos.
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

// Where the cases run: the drive letter of DRIVE and the shell of the MS-DOS in use.
struct Session {
    std::string host = "dos";
    std::string letter = "C";
    std::string shell = "Z:\\COMMAND.COM";
};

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

std::string comspec_of(const SharedCase& c, const std::string& drive, const Session& session)
{
    if (c.interpreter == "recorder")
        return session.letter + ":\\T\\RECORDER.COM";
    if (c.interpreter == "host")
        return session.shell;
    if (c.interpreter == "missing")
        return session.letter + ":\\SR\\NOSUCH\\COMMAND.COM";
    if (c.interpreter == "folder") {
        std::filesystem::create_directories(drive + "/SR/FOLDER.COM");
        return session.letter + ":\\SR\\FOLDER.COM";
    }
    throw std::runtime_error("no interpreter " + c.interpreter + " on MS-DOS");
}

void prepare(const std::vector<SharedCase>& cases, const std::string& drive, const Session& session)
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
        const char* letter = session.letter.c_str();
        std::printf("CD \\%s\r\nSET COMSPEC=%s\r\nSET RECORD_STATUS=%d\r\n", folder.c_str(),
                    comspec_of(c, drive, session).c_str(), c.interpreter_status);
        // A real COMMAND.COM keeps a blank before a redirection in the tail: none is written.
        std::printf("%s:\\T\\RUNRC \\SR\\%s.RC %s:\\KESTREL.COM%s%s%s<NUL>\\SR\\%s.OUT\r\n", letter,
                    folder.c_str(), letter, c.tail.empty() ? "" : " ", c.tail.c_str(),
                    session.host == "dos" ? " " : "", folder.c_str());
        std::printf("SET RECORD_STATUS=\r\nSET COMSPEC=%s\r\n", session.shell.c_str());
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

int check(const std::vector<SharedCase>& cases, const std::string& drive, const std::string& host)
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
    std::printf("%s: %d of %d shared cases passed\n", host.c_str(), run - failed, run);
    return failed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv)
{
    Session session;
    if (argc == 5 && std::string(argv[4]) == "freedos")
        session = {"freedos", "A", "A:\\COMMAND.COM"};
    if (argc < 4 || argc > 5 || (argc == 5 && session.host != argv[4]) ||
        (std::string(argv[1]) != "prepare" && std::string(argv[1]) != "check")) {
        std::fprintf(stderr, "usage: shared_dos prepare|check TABLE DRIVE [dos|freedos]\n");
        return 2;
    }
    try {
        std::string table;
        if (!read_bytes(argv[2], table))
            throw std::runtime_error(std::string("cannot read ") + argv[2]);
        std::vector<SharedCase> cases = read_shared_cases(table, session.host);
        if (std::string(argv[1]) == "prepare") {
            prepare(cases, argv[3], session);
            return 0;
        }
        return check(cases, argv[3], session.host);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "shared_dos: %s\n", failure.what());
        return 2;
    }
}
