// kestrel-command becoming the program of its /C line, and what a program that kestrel
// runs through it receives: its parent, its redirections, the dispositions found at start,
// and the way back of its exit status.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

const char* const ordinary_environment[] = {"PATH=/usr/bin:/bin", "LANG=C"};

// An ordinary environment with COMSPEC the built kestrel-command.
std::vector<std::string> kestrel_environment()
{
    std::vector<std::string> environment(std::begin(ordinary_environment), std::end(ordinary_environment));
    environment.push_back("COMSPEC=" + kestrel_command_binary());
    return environment;
}

// A board whose kestrel.cfg names the archive program, with a log of one line.
void set_up_board(const ScratchFolder& board, const std::string& archive_program)
{
    write_file(board.file("kestrel.cfg"), archive_program + "\r\n");
    write_file(board.file("ACTIVITY.LOG"), "03:12 Caller 1 logged on\r\n");
}

TEST(CommandExec, TheProgramTakesTheInterpretersPlace)
{
    ScratchFolder folder;
    // sh shows its parent: the test itself once the interpreter has become sh.
    RunResult result = run_program_in(folder.path, {kestrel_command_binary(), "/C", "sh -c \"echo $PPID\""},
                                      {ordinary_environment[0]});
    EXPECT_EQ(result.output, std::to_string(getpid()) + "\n");
    EXPECT_EQ(result.status, 0);
}

TEST(CommandExec, RedirectionsAndFailuresOfTheProgramInPlace)
{
    struct ExecCase {
        const char* line;
        std::string output;
        int status;
        std::string file;  // OUT.TXT afterwards, "-" when there is none
    };
    const ExecCase cases[] = {
        {"sh -c \"cat; exit 9\" < IN.TXT > OUT.TXT", "", 9, "in\r\n"},
        {"sh -c \"kill -TERM $$\"", "", 143, "-"},  // 128 + the signal, the interpreter gone
        // The redirection is in place when the program turns out to be missing: the
        // message goes where the program's output would have gone.
        {"no-such-program-here > OUT.TXT", "", 127, "Bad command or file name\r\n"},
        // Executable but not a program: never handed to /bin/sh instead.
        {"./SCRIPT.TXT", "Bad command or file name\r\n", 126, "-"},
        {"./SCRIPT.TXT >> OUT.TXT", "", 126, "Bad command or file name\r\n"},
        {"./SUB", "Bad command or file name\r\n", 126, "-"},
        // The first folder of PATH that holds the name gives the answer, a text too: never
        // the true of a later folder.
        {"true", "Bad command or file name\r\n", 126, "-"},
    };
    for (const ExecCase& c : cases) {
        SCOPED_TRACE(c.line);
        ScratchFolder folder;
        write_file(folder.file("IN.TXT"), "in\r\n");
        write_file(folder.file("SCRIPT.TXT"), "printf 'run by a shell'\n");
        chmod(folder.file("SCRIPT.TXT").c_str(), 0755);
        std::filesystem::create_directory(folder.file("SUB"));
        std::filesystem::create_directory(folder.file("BIN"));
        write_executable(folder.file("BIN/true"), "exit 0\n");
        RunResult result = run_program_in(folder.path, {kestrel_command_binary(), "/C", c.line},
                                          {"PATH=" + folder.file("BIN") + ":/usr/bin:/bin"});
        EXPECT_EQ(result.output, c.output);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(file_exists(folder.file("OUT.TXT")) ? read_file(folder.file("OUT.TXT")) : "-", c.file);
    }
}

TEST(CommandExec, KestrelGetsTheStatusOfTheProgram)
{
    struct StatusCase {
        const char* archive_program;
        const char* reported;
    };
    const StatusCase cases[] = {
        {"sh -c \"exit 5\"", "Archive program failed (exit status 5), activity log not deleted.\r\n"},
        {"false", "Archive program failed (exit status 1), activity log not deleted.\r\n"},  // the least failure
        {"sh -c \"kill -TERM $$\"", "Archive program failed (exit status 143), activity log not deleted.\r\n"},
    };
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(c.archive_program);
        ScratchFolder board;
        set_up_board(board, c.archive_program);
        RunResult result = run_program_in(board.path, {kestrel_binary(), "ACTIVITY.LOG"}, kestrel_environment());
        EXPECT_EQ(result.status, 1);
        ASSERT_GE(result.output.size(), std::string(c.reported).size());
        EXPECT_EQ(result.output.substr(result.output.size() - std::string(c.reported).size()), c.reported);
        EXPECT_TRUE(file_exists(board.file("ACTIVITY.LOG")));
    }
}

TEST(CommandExec, ProgramsGetTheDispositionsFoundAtStart)
{
    struct DispositionCase {
        std::vector<int> ignored_at_start;  // by kestrel, every other signal at its default
        const char* ignored_in_program;  // as /proc shows the mask
    };
    const DispositionCase cases[] = {
        // kestrel ignores SIGINT, SIGQUIT and SIGPIPE for itself: none of it reaches the program.
        {{}, "SigIgn:\t0000000000000000\n"},
        {{SIGINT, SIGTERM}, "SigIgn:\t0000000000004002\n"},  // as under nohup: they stay ignored
        {{SIGPIPE}, "SigIgn:\t0000000000001000\n"},
    };
    for (const DispositionCase& c : cases) {
        SCOPED_TRACE(c.ignored_in_program);
        ScratchFolder board;
        // grep shows its own mask; the archive name and the log that follow hold no such line.
        set_up_board(board, "grep -hs ^SigIgn: /proc/self/status");
        StartConditions found;
        found.ignored_signals = c.ignored_at_start;
        RunResult result = run_program_in(board.path, {kestrel_binary(), "ACTIVITY.LOG"}, kestrel_environment(), found);
        // grep's line follows the report's "Activity log archived to" line.
        std::size_t at = result.output.find("\r\nSigIgn:");
        ASSERT_NE(at, std::string::npos) << result.output;
        EXPECT_EQ(result.output.substr(at + 2, std::string(c.ignored_in_program).size()), c.ignored_in_program);
    }
}

// With no terminal to put back, kestrel catches no signal.
TEST(CommandExec, ARunWithoutATerminalCatchesNoSignal)
{
    // The archive program's parent is kestrel itself once kestrel-command has become sh, so
    // it reads kestrel's own masks. A sanitizer's build catches SIGSEGV, SIGBUS and SIGFPE.
    ScratchFolder board;
    set_up_board(board, "sh -c \"grep -E '^Sig(Ign|Cgt):' /proc/$PPID/status\"");
    RunResult result = run_program_in(board.path, {kestrel_binary(), "ACTIVITY.LOG"}, kestrel_environment());
    std::size_t at = result.output.find("\r\nSigIgn:");
    ASSERT_NE(at, std::string::npos) << result.output;
    // Ignored: SIGINT, SIGQUIT, SIGPIPE and SIGXFSZ.
    EXPECT_EQ(result.output.substr(at + 2, 25), "SigIgn:\t0000000001001006\n");
    std::size_t caught_at = result.output.find("SigCgt:\t", at);
    ASSERT_NE(caught_at, std::string::npos) << result.output;
    unsigned long long caught = std::stoull(result.output.substr(caught_at + 8, 16), nullptr, 16);
    for (int number : {SIGTERM, SIGHUP, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGTSTP, SIGCONT})
        EXPECT_EQ(caught & (1ULL << (number - 1)), 0u) << strsignal(number);
}

}  // namespace
