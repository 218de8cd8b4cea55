/*
 * Checks the texts of the run-time errors and the report that a failing run prints. The first two
 * tests look numbers up directly in this process. The death tests run a small failing body as the
 * program in a forked child, which leaves its report in a scratch folder; the parent checks the
 * exit status and then reads that report. The last test runs the built program and compares its
 * whole output.
 */
#include <gtest/gtest.h>

#include <string>

#include "errors.h"
#include "program.h"
#include "files.h"
#include "test_support.h"

namespace {

// The number is a run-time error number in the first table, but a message number in the second and
// in the first table's last two rows.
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
        // A numbered error's text is also stored under message number 4096 plus the error, so 53
        // is looked up again as 4149. Rows above 255 are message numbers already, and the fallback
        // text is left out because such numbers need not have an entry.
        if (c.number >= 2 && c.number <= 255 && std::string(c.text) != "Unprintable error") {
            EXPECT_STREQ(message_text(static_cast<std::uint16_t>(4096 + c.number)), c.text) << c.number;
        }
    }
    // The lookup by message number gives null for a gap in the table; only error_message turns a
    // gap into "Unprintable error".
    EXPECT_EQ(message_text(4096 + 1), nullptr);
    EXPECT_EQ(message_text(4096 + 8), nullptr);
}

TEST(MessageTable, PiecesOfTheReportAndTheRefusals)
{
    // The blanks are part of the pieces: they are what separates message, module name and address
    // in a line such as the one the last test expects.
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

// Failing operations of the program's logic, each with its own call site: a join over the
// longest text (5), an opening in a missing folder (76), an error without a text (200), a
// refusal for memory.
void join_too_long()
{
    // 32767 characters and one more make 32768, one past the limit.
    join_texts({Text(32767, 'x'), "y"});
}

void open_in_missing_folder()
{
    // The path is relative, so it depends on the body running in a scratch folder that has no such
    // subfolder.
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
    // Runs the body as the program in the scratch folder and gives its standard output.
    std::string report_of(void (*body)(), int status)
    {
        std::string output_path = folder.file("output");
        // The empty pattern accepts whatever is on standard error, so only the exit status is
        // judged here; callers judge the returned text.
        EXPECT_EXIT(run_as_program(folder.path, body, output_path), ::testing::ExitedWithCode(status), "");
        return read_file(output_path);
    }
};

TEST_F(FatalReportDeathTest, LineEndMessageModuleAndAddress)
{
    const ReportCase cases[] = {
        {join_too_long, 5, "Illegal function call"},
        {open_in_missing_folder, 76, "Path not found"},
        {raise_unprintable, 200, "Unprintable error"},
    };
    for (const ReportCase& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_TRUE(matches(report_of(c.body, c.status), fatal_report(c.message)));
    }
}

TEST_F(FatalReportDeathTest, EachCallSiteKeepsItsAddress)
{
    // The first two raise from the same call site.
    std::string first = fatal_address(report_of(join_too_long, 5));
    std::string again = fatal_address(report_of(join_too_long, 5));
    std::string other = fatal_address(report_of(open_in_missing_folder, 76));
    // Two reports without an address would compare equal below, so an empty one has to stop the
    // test first.
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first, again);
    EXPECT_NE(first, other);
}

TEST_F(FatalReportDeathTest, StartUpRefusalHasNoAddress)
{
    // The whole output is compared, so a module name or address after the message would fail here.
    EXPECT_EQ(report_of(refuse_for_memory, 255), "\r\nOut of memory\r\n");
}

TEST(RedirectedRun, MissingConfigurationByteForByte)
{
    ScratchFolder folder;
    // The folder holds no kestrel.cfg, which gives error 53. The lower-case arguments show that
    // the log's name is reported in upper case and that /k works as /K.
    RunResult result = run_kestrel(folder.path, {"log.txt", "/k"});
    EXPECT_EQ(result.status, 53);
    EXPECT_TRUE(matches(result.output, std::string(banner_report) +
                                           "/K eep option used.\r\n"
                                           "Source file name         > LOG.TXT\r\n"
                                           "Today's date is          > {date}\r\n"
                                           "\r\n"
                                           "File not found in module KESTREL  at address {address}\r\n"));
    // The run must end before it creates the missing log.
    EXPECT_FALSE(file_exists(folder.file("LOG.TXT")));
}

}  // namespace
