#include <gtest/gtest.h>

#include "test_support.h"

namespace {

const std::string banner_and_source_prefix = "\r\nKESTREL";

struct TailCase {
    std::vector<std::string> typed;  // the arguments as a shell hands them over
    std::string log_path;
    bool keep;
};

// Runs kestrel on the tail in an empty folder: it ends at the missing kestrel.cfg.
std::string screen_report(const std::vector<std::string>& typed)
{
    ScratchFolder folder;
    std::vector<std::string> arguments = {kestrel_binary()};
    arguments.insert(arguments.end(), typed.begin(), typed.end());
    return run_program_in(folder.path, arguments).output;
}

TEST(CommandTail, KeepOptionTable)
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
        {{"   log.txt"}, "LOG.TXT", false},        // only blanks are skipped
        {{"\tlog.txt"}, "\tLOG.TXT", false},       // a tab is not
        {{"log.txt\t/k"}, "LOG.TXT\t", true},      // only blanks are trimmed
        {{"   "}, "", false},
        {{"caf\xe9.log"}, "CAF\xe9.LOG", false},   // bytes from 80h pass unchanged
        {{"log\rrest"}, "LOG", false},             // a carriage return ends the tail
    };
    for (const TailCase& c : cases) {
        std::string report = screen_report(c.typed);
        std::string keep_line = "\r\n/K eep option used.\r\n";
        std::string source_line = "\r\nSource file name         > " + c.log_path + "\r\n";
        std::size_t banner_end = report.find("free programs.\r\n\r\n");
        ASSERT_NE(banner_end, std::string::npos) << report;
        std::string after_banner = report.substr(banner_end + 16);
        std::string expected_start = (c.keep ? std::string("/K eep option used.\r\n") : std::string()) +
                                     "Source file name         > " + c.log_path + "\r\n";
        EXPECT_EQ(after_banner.substr(0, expected_start.size()), expected_start)
            << "typed: " << (c.typed.empty() ? std::string("nothing") : c.typed[0]);
        (void)keep_line;
        (void)source_line;
    }
}

}  // namespace
