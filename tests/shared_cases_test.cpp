// The end-to-end cases that every host shares (tests/shared/end_to_end_cases.txt), run on
// this host: one test a case, each in a board's folder of its own, the report redirected.
#include <gtest/gtest.h>

#include <strings.h>

#include <filesystem>
#include <sstream>

#include "shared/shared_cases.h"
#include "test_support.h"

extern char** environ;

namespace {

std::vector<SharedCase> posix_cases()
{
    return read_shared_cases(read_file(KESTREL_SHARED_CASES), "posix");
}

// An interpreter that appends its arguments, joined by blanks, as one CR LF line to
// COMMANDS.TXT in the current folder, writes the line to standard output too, and exits
// with RECORD_STATUS.
const char* const recorder_script = "#!/bin/sh\n"
                                    "IFS=' '\n"
                                    "printf '%s\\r\\n' \"$*\" >> COMMANDS.TXT\n"
                                    "printf 'interpreter: %s\\r\\n' \"$*\"\n"
                                    "exit \"${RECORD_STATUS:-0}\"\n";

// The test's environment without COMSPEC (in any case), with the entries that the case's
// interpreter needs.
std::vector<std::string> environment_for(const SharedCase& c, const ScratchFolder& board, const ScratchFolder& tools)
{
    std::vector<std::string> environment = {"RECORD_STATUS=" + std::to_string(c.interpreter_status)};
    std::string path = "/usr/bin:/bin";
    for (char** entry = environ; *entry; ++entry) {
        if (strncasecmp(*entry, "PATH=", 5) == 0)
            path = *entry + 5;
        else if (strncasecmp(*entry, "COMSPEC=", 8) != 0 && strncasecmp(*entry, "RECORD_STATUS=", 14) != 0)
            environment.push_back(*entry);
    }
    if (c.interpreter == "recorder") {
        write_file(tools.file("RECORDER.COM"), recorder_script);
        std::filesystem::permissions(tools.file("RECORDER.COM"), std::filesystem::perms::owner_all);
        environment.push_back("COMSPEC=" + tools.file("RECORDER.COM"));
    } else if (c.interpreter == "host") {
        environment.push_back("COMSPEC=" + kestrel_command_binary());
        path = board.path + ":" + path;
    } else if (c.interpreter == "missing") {
        environment.push_back("COMSPEC=" + tools.file("NOSUCH/COMMAND.COM"));
    } else if (c.interpreter == "folder") {
        std::filesystem::create_directory(tools.file("FOLDER.COM"));
        environment.push_back("COMSPEC=" + tools.file("FOLDER.COM"));
    } else if (c.interpreter == "text") {
        write_file(tools.file("TEXT.COM"), "exit 0\r\n");
        std::filesystem::permissions(tools.file("TEXT.COM"), std::filesystem::perms::owner_all);
        environment.push_back("COMSPEC=" + tools.file("TEXT.COM"));
    } else
        ADD_FAILURE() << "no interpreter " << c.interpreter << " on this host";
    environment.push_back("PATH=" + path);
    return environment;
}

// The board's folder before the run; a file that begins with "#!" is a program.
void set_up_board(const SharedCase& c, const ScratchFolder& board)
{
    for (const std::string& folder : c.folders)
        std::filesystem::create_directory(board.file(folder));
    for (const SharedFile& file : c.files) {
        write_file(board.file(file.name), file.bytes);
        if (file.bytes.starts_with("#!"))
            std::filesystem::permissions(board.file(file.name), std::filesystem::perms::owner_all);
    }
}

// kestrel and the tail's words as its arguments: the host joins them with blanks again.
std::vector<std::string> command_line(const std::string& tail)
{
    std::vector<std::string> arguments = {kestrel_binary()};
    std::istringstream words(tail);
    for (std::string word; words >> word;)
        arguments.push_back(word);
    return arguments;
}

std::vector<std::string> names_in(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

struct SharedCases : ::testing::TestWithParam<SharedCase> {};

TEST_P(SharedCases, Run)
{
    SCOPED_TRACE(GetParam().why);
    if (!GetParam().skip.empty())
        GTEST_SKIP() << GetParam().skip;
    std::string date_text = today_date_text();
    SharedCase c = case_for_today(GetParam(), date_text);
    ScratchFolder board, tools;
    set_up_board(c, board);
    RunResult result = run_program_in(board.path, command_line(c.tail), environment_for(c, board, tools));
    if (today_date_text() != date_text)
        GTEST_SKIP() << "midnight passed during the run";

    auto read_board_file = [&board](const std::string& name, std::string& bytes) {
        bytes = read_file(board.file(name));
        return file_exists(board.file(name));
    };
    for (const std::string& difference :
         compare_with_case(c, result.status, result.output, read_board_file, names_in(board.path)))
        ADD_FAILURE() << difference;
}

std::string test_name(const ::testing::TestParamInfo<SharedCase>& info)
{
    std::string name = info.param.name;
    for (char& c : name)
        if (c == '-')
            c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Table, SharedCases, ::testing::ValuesIn(posix_cases()), test_name);

}  // namespace
