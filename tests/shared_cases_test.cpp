// The end-to-end cases that every host shares (tests/shared/end_to_end_cases.txt), run on
// this host: one test a case, each in a board's folder of its own, the report redirected.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "shared/shared_cases.h"
#include "test_support.h"

namespace {

// The cases of the shared table for this host.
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

// The test's environment with COMSPEC the case's interpreter and the entries that it needs.
std::vector<std::string> environment_for(const SharedCase& c, const ScratchFolder& board,
                                         const ScratchFolder& tools)
{
    const char* test_path = std::getenv("PATH");
    std::string path = test_path ? test_path : "/usr/bin:/bin";
    std::string comspec;
    if (c.interpreter == "recorder") {
        comspec = tools.file("RECORDER.COM");
        write_executable(comspec, recorder_script);
    } else if (c.interpreter == "host") {
        comspec = kestrel_command_binary();
        path = board.path + ":" + path;
    } else if (c.interpreter == "missing") {
        comspec = tools.file("NOSUCH/COMMAND.COM");
    } else if (c.interpreter == "folder") {
        comspec = tools.file("FOLDER.COM");
        std::filesystem::create_directory(comspec);
    } else if (c.interpreter == "text") {
        comspec = tools.file("TEXT.COM");
        write_executable(comspec, "exit 0\r\n");
    } else {
        ADD_FAILURE() << "no interpreter " << c.interpreter << " on this host";
    }
    return environment_with(
        {"RECORD_STATUS=" + std::to_string(c.interpreter_status), "COMSPEC=" + comspec, "PATH=" + path});
}

// The board's folder before the run; a file that begins with "#!" is a program.
void set_up_board(const SharedCase& c, const ScratchFolder& board)
{
    for (const std::string& folder : c.folders)
        std::filesystem::create_directory(board.file(folder));
    for (const SharedFile& file : c.files) {
        if (file.bytes.starts_with("#!"))
            write_executable(board.file(file.name), file.bytes);
        else
            write_file(board.file(file.name), file.bytes);
    }
}

// The tail's words, as kestrel's arguments: the host joins them with blanks again.
std::vector<std::string> words_of(const std::string& tail)
{
    std::vector<std::string> words;
    std::istringstream text(tail);
    for (std::string word; text >> word;)
        words.push_back(word);
    return words;
}

// The table reader's own rules, on which every host's runner relies.
TEST(SharedCaseTable, FieldsOfAHostTakeThePlaceOfTheGeneralOnes)
{
    const std::string table = "block two-lines\n"
                              "|A\n"
                              "~B\n"
                              "end\n"
                              "case one\n"
                              "skip@dos not here\n"
                              "file run.bat\n"
                              "<two-lines\n"
                              ":C{x1A}\n"
                              "end\n"
                              "file@posix run.bat\n"
                              "~#!/bin/sh\n"
                              "end\n"
                              "status@windows 7\n"
                              "listing b a\n";
    struct HostCase {
        const char* host;
        const char* skip;
        std::string bytes;
        int status;
    };
    const HostCase cases[] = {
        {"posix", "", "#!/bin/sh\n", 0},
        {"windows", "", "A\r\nB\nC{x1A}", 7},
        {"dos", "not here", "A\r\nB\nC{x1A}", 0},
    };
    for (const HostCase& c : cases) {
        SCOPED_TRACE(c.host);
        std::vector<SharedCase> read = read_shared_cases(table, c.host);
        ASSERT_EQ(read.size(), 1u);
        EXPECT_EQ(read[0].name, "one");
        EXPECT_EQ(read[0].skip, c.skip);
        ASSERT_EQ(read[0].files.size(), 1u);
        EXPECT_EQ(read[0].files[0].name, "run.bat");
        EXPECT_EQ(read[0].files[0].bytes, c.bytes);
        EXPECT_EQ(read[0].status, c.status);
        EXPECT_EQ(read[0].listing, (std::vector<std::string>{"a", "b"}));
        std::string today = case_for_today(read[0], "12-24-2026").files[0].bytes;
        EXPECT_EQ(today.back(), today.starts_with("#!") ? '\n' : '\x1A');
    }
}

TEST(SharedCaseTable, PlaceholdersMatchOnlyTheirShapes)
{
    struct MatchCase {
        std::string bytes;
        std::string pattern;
        bool matches;
    };
    const MatchCase cases[] = {
        {"at 03:12:59\r\n", "at {time}\r\n", true},
        {"at 03:12\r\n", "at {time}\r\n", false},
        {"at 03-12-59\r\n", "at {time}\r\n", false},
        {"address 0A1F:FFFF", "address {address}", true},
        {"address 0a1f:ffff", "address {address}", false},
        {"address 0A1F:FFF", "address {address}", false},
        {"same", "same", true},
        {"same bytes and more", "same bytes", false},
        {"same", "same bytes", false},
        {"{time}", "{time}", false},
    };
    for (const MatchCase& c : cases) {
        SCOPED_TRACE(c.bytes + " against " + c.pattern);
        EXPECT_EQ(matches_pattern(c.bytes, c.pattern), c.matches);
    }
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
    RunResult result = run_kestrel(board.path, words_of(c.tail), environment_for(c, board, tools));
    if (today_date_text() != date_text)
        GTEST_SKIP() << "midnight passed during the run";

    auto read_board_file = [&board](const std::string& name, std::string& bytes) {
        bytes = read_file(board.file(name));
        return file_exists(board.file(name));
    };
    for (const std::string& difference :
         compare_with_case(c, result.status, result.output, read_board_file, names_in_folder(board.path)))
        ADD_FAILURE() << difference;
}

// A case's name as a test's name.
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
