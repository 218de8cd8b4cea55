#include <gtest/gtest.h>

#include "command_tail.h"
#include "test_support.h"

namespace {

struct TailCase {
    std::vector<std::string> typed;  // the arguments as a shell hands them over
    std::string log_path;
    bool keep;
};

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
        SCOPED_TRACE("typed: " + (c.typed.empty() ? std::string("nothing") : c.typed[0]));
        // In an empty folder the run ends at the missing kestrel.cfg.
        ScratchFolder folder;
        RunResult result = run_kestrel(folder.path, c.typed);
        EXPECT_TRUE(matches(result.output, std::string(banner_report) + (c.keep ? "/K eep option used.\r\n" : "") +
                                               "Source file name         > " + c.log_path + "\r\n"
                                               "Today's date is          > {date}\r\n" +
                                               fatal_report("File not found")));
    }
}

TEST(CommandTail, StopsAtCarriageReturnOrZeroByte)
{
    EXPECT_EQ(command_tail_of("log\rrest"), "LOG");
    EXPECT_EQ(command_tail_of(std::string("log\0rest", 8)), "LOG");
    EXPECT_EQ(command_tail_of("  a\tb  "), "A\tB  ");  // trailing blanks stay in the tail
}

}  // namespace
