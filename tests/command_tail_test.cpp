#include <gtest/gtest.h>

#include "command_tail.h"
#include "test_support.h"

namespace {

struct TailCase {
    std::vector<std::string> typed;  // the arguments as a shell hands them over
    std::string log_path;
    bool keep;
};

// What stands between the banner and the date line when kestrel runs on the tail in an
// empty folder (the run then ends at the missing kestrel.cfg).
std::string report_after_banner(const std::vector<std::string>& typed)
{
    ScratchFolder folder;
    std::vector<std::string> arguments = {kestrel_binary()};
    arguments.insert(arguments.end(), typed.begin(), typed.end());
    std::string report = run_program_in(folder.path, arguments).output;
    const std::string banner_end = "free programs.\r\n\r\n";
    std::size_t start = report.find(banner_end);
    std::size_t end = report.find("Today's date is");
    if (start == std::string::npos || end == std::string::npos)
        return "unexpected report: " + report;
    start += banner_end.size();
    return report.substr(start, end - start);
}

TEST(CommandTail, KeepOptionAsTyped)
{
    const TailCase cases[] = {
        {{}, "", false},
        {{"log.txt", "/k"}, "LOG.TXT", true},
        {{"log.txt/k"}, "LOG.TXT", true},
        {{"c:\\bbs\\log.txt   /K"}, "C:\\BBS\\LOG.TXT", true},
        {{"/k"}, "", true},
        {{"//k"}, "/", true},
        {{"log.txt", "/k "}, "LOG.TXT /K ", false},  // a blank after the option
        {{"/k", "log.txt"}, "/K LOG.TXT", false},
        {{"log.txt", "/kk"}, "LOG.TXT /KK", false},
        {{"x"}, "X", false},
        {{"   log.txt"}, "LOG.TXT", false},      // only blanks are skipped
        {{"\tlog.txt"}, "\tLOG.TXT", false},     // a tab is not
        {{"log.txt\t/k"}, "LOG.TXT\t", true},    // only blanks are trimmed
        {{"   "}, "", false},
        {{"caf\xe9.log"}, "CAF\xe9.LOG", false},  // bytes from 80h pass unchanged
    };
    for (const TailCase& c : cases) {
        std::string expected = (c.keep ? std::string("/K eep option used.\r\n") : std::string()) +
                               "Source file name         > " + c.log_path + "\r\n";
        EXPECT_EQ(report_after_banner(c.typed), expected)
            << "typed: " << (c.typed.empty() ? std::string("nothing") : c.typed[0]);
    }
}

TEST(CommandTail, StopsAtCarriageReturnOrZeroByte)
{
    EXPECT_EQ(command_tail_of("log\rrest"), "LOG");
    EXPECT_EQ(command_tail_of(std::string("log\0rest", 8)), "LOG");
    EXPECT_EQ(command_tail_of("  a\tb  "), "A\tB  ");  // trailing blanks stay in the tail
}

}  // namespace
