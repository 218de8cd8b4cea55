#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <regex>
#include <string>

#include "errors.h"
#include "program.h"
#include "files.h"
#include "run.h"
#include "test_support.h"

namespace {

struct MessageCase {
    int number;
    const char* text;
};

TEST(MessageTable, EveryRunTimeErrorText)
{
    const MessageCase cases[] = {
        {2, "Syntax error"},
        {3, "RETURN without GOSUB"},
        {4, "Out of DATA"},
        {5, "Illegal function call"},
        {6, "Overflow"},
        {7, "Out of memory"},
        {9, "Subscript out of range"},
        {10, "Duplicate definition"},
        {11, "Division by zero"},
        {13, "Type mismatch"},
        {14, "Out of string space"},
        {16, "String formula too complex"},
        {19, "No RESUME"},
        {20, "RESUME without error"},
        {24, "Device timeout"},
        {25, "Device fault"},
        {27, "Out of paper"},
        {39, "CASE ELSE expected"},
        {40, "Variable required"},
        {50, "FIELD overflow"},
        {51, "Internal error"},
        {52, "Bad file name or number"},
        {53, "File not found"},
        {54, "Bad file mode"},
        {55, "File already open"},
        {56, "FIELD statement active"},
        {57, "Device I/O error"},
        {58, "File already exists"},
        {59, "Bad record length"},
        {61, "Disk full"},
        {62, "Input past end of file"},
        {63, "Bad record number"},
        {64, "Bad file name"},
        {67, "Too many files"},
        {68, "Device unavailable"},
        {69, "Communication-buffer overflow"},
        {70, "Permission denied"},
        {71, "Disk not ready"},
        {72, "Disk-media error"},
        {73, "Advanced feature unavailable"},
        {74, "Rename across disks"},
        {75, "Path/File access error"},
        {76, "Path not found"},
        {255, "Unprintable error"},
        // Numbers without a text of their own.
        {1, "Unprintable error"},
        {8, "Unprintable error"},
        {200, "Unprintable error"},
        {0, "Unprintable error"},
        // Unnumbered conditions and refusals go by their message number.
        {38914, "Out of memory"},
        {38916, "Far heap corrupt"},
    };
    for (const MessageCase& c : cases) {
        EXPECT_EQ(error_message(c.number), c.text) << "error " << c.number;
        if (c.number >= 2 && c.number <= 255 && std::string(c.text) != "Unprintable error") {
            EXPECT_STREQ(message_text(static_cast<std::uint16_t>(4096 + c.number)), c.text) << c.number;
        }
    }
    EXPECT_EQ(message_text(4096 + 1), nullptr);
    EXPECT_EQ(message_text(4096 + 8), nullptr);
}

TEST(MessageTable, PiecesOfTheReportAndTheRefusals)
{
    const MessageCase cases[] = {
        {32775, "Hit any key to return to system"},
        {32776, " in "},
        {32779, "module "},
        {32780, " at address "},
        {38912, "Requires DOS 2.10 or later"},
        {38913, "Error during run-time initialization"},
        {38914, "Out of memory"},
        {38915, "DOS memory-arena error"},
        {38916, "Far heap corrupt"},
    };
    for (const MessageCase& c : cases)
        EXPECT_STREQ(message_text(static_cast<std::uint16_t>(c.number)), c.text) << c.number;
}

const std::string address_pattern = "[0-9A-F]{4}:[0-9A-F]{4}";

// Standard output of a death test's child goes to this file.
std::string captured_output_path;

void capture_standard_output()
{
    int file = open(captured_output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(file, 1);
    close(file);
}

// Runs the body as the program does, its standard output captured.
void run_as_program(void (*body)())
{
    capture_standard_output();
    char name[] = "kestrel";
    char* argv[] = {name, nullptr};
    run_program(1, argv, body);
}

// Two failing operations of the program's logic, each with its own call site.
void join_too_long()
{
    join_texts({Text(longest_text, 'x'), "y"});
}

void open_in_missing_folder()
{
    open_channel("NO-SUCH-FOLDER/LOG.TXT", 1, ChannelMode::appending);
}

void raise_unprintable()
{
    raise_run_time_error(200);
}

void refuse_for_memory()
{
    raise_run_time_error(message_out_of_memory);
}

struct ReportCase {
    void (*body)();
    int status;
    const char* message;
};

// The death tests fork (the fast style), so the child writes where the parent reads.
class FatalReportDeathTest : public ::testing::Test {
protected:
    ScratchFolder folder;
    void SetUp() override { captured_output_path = folder.file("output"); }
    std::string output() const { return read_file(captured_output_path); }
};

TEST_F(FatalReportDeathTest, LineEndMessageModuleAndAddress)
{
    const ReportCase cases[] = {
        {join_too_long, 5, "Illegal function call"},
        {open_in_missing_folder, 76, "Path not found"},
        {raise_unprintable, 200, "Unprintable error"},
    };
    for (const ReportCase& c : cases) {
        EXPECT_EXIT(
            {
                if (chdir(folder.path.c_str()) != 0)
                    _exit(126);
                run_as_program(c.body);
            },
            ::testing::ExitedWithCode(c.status), "")
            << c.message;
        EXPECT_TRUE(std::regex_match(output(), std::regex("\r\n" + std::string(c.message) +
                                                          " in module KESTREL  at address " + address_pattern +
                                                          "\r\n")))
            << c.message << ": " << output();
    }
}

TEST_F(FatalReportDeathTest, EachCallSiteKeepsItsAddress)
{
    // The first two raise from the same call site.
    const ReportCase cases[3] = {
        {join_too_long, 5, "Illegal function call"},
        {join_too_long, 5, "Illegal function call"},
        {open_in_missing_folder, 76, "Path not found"},
    };
    std::string reports[3];
    for (int i = 0; i < 3; ++i) {
        EXPECT_EXIT(
            {
                if (chdir(folder.path.c_str()) != 0)
                    _exit(126);
                run_as_program(cases[i].body);
            },
            ::testing::ExitedWithCode(cases[i].status), "");
        reports[i] = output();
    }
    std::regex address(address_pattern);
    std::smatch found[3];
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(std::regex_search(reports[i], found[i], address)) << reports[i];
    EXPECT_EQ(found[0].str(), found[1].str());
    EXPECT_NE(found[0].str(), found[2].str());
}

TEST_F(FatalReportDeathTest, StartUpRefusalHasNoAddress)
{
    EXPECT_EXIT(run_as_program(refuse_for_memory), ::testing::ExitedWithCode(255), "");
    EXPECT_EQ(output(), "\r\nOut of memory\r\n");
}

TEST(RedirectedRun, MissingConfigurationByteForByte)
{
    ScratchFolder folder;
    RunResult result = run_program_in(folder.path, {kestrel_binary(), "log.txt", "/k"});
    EXPECT_EQ(result.status, 53);

    std::string expected_start;
    for (const char* line : banner_lines)
        expected_start += std::string(line) + "\r\n";
    expected_start += "/K eep option used.\r\n"
                      "Source file name         > LOG.TXT\r\n";
    ASSERT_EQ(result.output.substr(0, expected_start.size()), expected_start);
    std::string rest = result.output.substr(expected_start.size());
    EXPECT_TRUE(std::regex_match(rest, std::regex("Today's date is          > [0-9]{2}-[0-9]{2}-[0-9]{4}\r\n"
                                                  "\r\n"
                                                  "File not found in module KESTREL  at address " +
                                                  address_pattern + "\r\n")))
        << rest;
    EXPECT_FALSE(file_exists(folder.file("LOG.TXT")));
}

}  // namespace
