// Runs one case of the end-to-end table that every host shares on Windows (under Wine), in a
// board's folder of its own, and compares what kestrel.exe left with the case. Prints the
// differences; exits 0 without any, 1 with some, 77 for a case not for Windows or at midnight.
//
//   shared_cases_runner TABLE CASE KESTREL RECORDER
//
// Paths of this machine's own (beginning with "/") are taken as names on Wine's drive Z:.
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "shared/shared_cases.h"

namespace {

constexpr int skipped = 77;

// A path as Windows writes it, one of this machine's own ("/...") on Wine's drive Z:.
std::string windows_path(std::string path)
{
    if (!path.empty() && path[0] == '/')
        path = "Z:" + path;
    for (char& c : path)
        if (c == '/')
            c = '\\';
    return path;
}

// A fresh folder under the temporary folder, with board and tools in it.
std::string new_scratch_folder()
{
    char temporary[MAX_PATH + 1];
    GetTempPathA(sizeof temporary, temporary);
    std::string folder = std::string(temporary) + "kestrel-case-" + std::to_string(GetCurrentProcessId()) + "-" +
                         std::to_string(GetTickCount());
    std::filesystem::create_directories(folder + "\\board");
    std::filesystem::create_directories(folder + "\\tools");
    return folder;
}

// COMSPEC, RECORD_STATUS and RECORD_ECHO for the case's interpreter, inherited by kestrel.exe.
void set_interpreter(const SharedCase& c, const std::string& tools, const std::string& recorder)
{
    std::string comspec;
    if (c.interpreter == "recorder") {
        comspec = recorder;
    } else if (c.interpreter == "host") {
        char system[MAX_PATH + 1];
        GetSystemDirectoryA(system, sizeof system);
        comspec = std::string(system) + "\\cmd.exe";
    } else if (c.interpreter == "missing") {
        comspec = tools + "\\NOSUCH\\COMMAND.COM";
    } else if (c.interpreter == "folder") {
        comspec = tools + "\\FOLDER.COM";
        std::filesystem::create_directory(comspec);
    } else if (c.interpreter == "text") {
        comspec = tools + "\\TEXT.COM";
        write_bytes(comspec, "exit 0\r\n");
    } else
        throw std::runtime_error("no interpreter " + c.interpreter + " on this host");
    SetEnvironmentVariableA("COMSPEC", comspec.c_str());
    SetEnvironmentVariableA("RECORD_STATUS", std::to_string(c.interpreter_status).c_str());
    SetEnvironmentVariableA("RECORD_ECHO", "1");
}

// Runs kestrel.exe in the folder with the tail, input from NUL, the report into a file: its status.
DWORD run_kestrel(const std::string& kestrel, const std::string& tail, const std::string& folder,
                  const std::string& report)
{
    SECURITY_ATTRIBUTES inherited {sizeof inherited, nullptr, TRUE};
    HANDLE output = CreateFileA(report.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherited, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    HANDLE null_device = CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     &inherited, OPEN_EXISTING, 0, nullptr);
    STARTUPINFOA start {};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = null_device;
    start.hStdOutput = output;
    start.hStdError = null_device;
    std::string line = "\"" + kestrel + "\"" + (tail.empty() ? "" : " " + tail);
    PROCESS_INFORMATION process {};
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, folder.c_str(), &start,
                        &process))
        throw std::runtime_error("cannot start " + kestrel);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    CloseHandle(output);
    CloseHandle(null_device);
    return status;
}

// The recorded commands without the quoted interpreter before each, as the table has them.
std::string without_interpreter(const std::string& commands, const std::string& recorder)
{
    std::string prefix = "\"" + recorder + "\" ", result;
    std::istringstream lines(commands);
    for (std::string line; std::getline(lines, line);)
        result += (line.rfind(prefix, 0) == 0 ? line.substr(prefix.size()) : line) + "\n";
    return commands.ends_with("\n") ? result : result.substr(0, result.size() - 1);
}

// The case of the name; throws when the table has none.
const SharedCase& find_case(const std::vector<SharedCase>& cases, const std::string& name)
{
    for (const SharedCase& c : cases)
        if (c.name == name)
            return c;
    throw std::runtime_error("no case " + name + " in the table");
}

// Runs the case in a fresh folder and prints what differs: 0, 1 with differences, 77 skipped.
int run_case(const SharedCase& shared_case, const std::string& kestrel, const std::string& recorder)
{
    std::string date_text = today_date_text();
    SharedCase c = case_for_today(shared_case, date_text);
    std::string scratch = new_scratch_folder(), board = scratch + "\\board", tools = scratch + "\\tools";
    for (const std::string& folder : c.folders)
        std::filesystem::create_directory(board + "\\" + folder);
    for (const SharedFile& file : c.files)
        write_bytes(board + "\\" + file.name, file.bytes);
    set_interpreter(c, tools, recorder);
    int status = static_cast<int>(run_kestrel(kestrel, c.tail, board, tools + "\\REPORT.TXT"));
    std::string report;
    read_bytes(tools + "\\REPORT.TXT", report);
    auto read_board_file = [&](const std::string& name, std::string& bytes) {
        bool found = read_bytes(board + "\\" + name, bytes);
        if (name == "COMMANDS.TXT")
            bytes = without_interpreter(bytes, recorder);
        return found;
    };
    std::vector<std::string> differences =
        compare_with_case(c, status, report, read_board_file, names_in_folder(board));
    std::error_code ignored;
    std::filesystem::remove_all(scratch, ignored);
    if (today_date_text() != date_text) {
        std::printf("SKIP %s: midnight passed during the run\n", c.name.c_str());
        return skipped;
    }
    for (const std::string& difference : differences)
        std::printf("%s\n", difference.c_str());
    std::printf("%s %s: %s\n", differences.empty() ? "PASS" : "FAIL", c.name.c_str(), c.why.c_str());
    return differences.empty() ? 0 : 1;
}

}  // namespace

// shared_cases_runner TABLE CASE KESTREL RECORDER: one case, its status.
int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: shared_cases_runner TABLE CASE KESTREL RECORDER\n");
        return 2;
    }
    try {
        std::string table;
        if (!read_bytes(windows_path(argv[1]), table))
            throw std::runtime_error(std::string("cannot read ") + argv[1]);
        std::vector<SharedCase> cases = read_shared_cases(table, "windows");
        const SharedCase& c = find_case(cases, argv[2]);
        if (!c.skip.empty()) {
            std::printf("SKIP %s: %s\n", c.name.c_str(), c.skip.c_str());
            return skipped;
        }
        return run_case(c, windows_path(argv[3]), windows_path(argv[4]));
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "shared_cases_runner: %s\n", failure.what());
        return 2;
    }
}
