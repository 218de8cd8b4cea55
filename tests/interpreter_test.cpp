// kestrel-command: splitting and parsing command lines, and the built interpreter run as
// a real process on real files.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "interpreter.h"
#include "test_support.h"

namespace {

// The words of a split line, each kind shown as it is written: [word], <, >, >>.
std::string shown(const std::vector<CommandWord>& words)
{
    std::string text;
    for (const CommandWord& word : words) {
        if (!text.empty())
            text += ' ';
        switch (word.kind) {
        case WordKind::word:
            text += "[" + word.text + "]";
            break;
        case WordKind::input_from:
            text += "<";
            break;
        case WordKind::output_to:
            text += ">";
            break;
        case WordKind::output_append:
            text += ">>";
            break;
        }
    }
    return text;
}

// Runs the built kestrel-command in a folder with the arguments.
RunResult run_interpreter(const std::string& folder, const std::vector<std::string>& arguments)
{
    std::vector<std::string> all = {kestrel_command_binary()};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return run_program_in(folder, all);
}

TEST(Interpreter, SplitsCommandLines)
{
    struct SplitCase {
        const char* line;
        const char* words;
    };
    const SplitCase cases[] = {
        {"del ACTIVITY.LOG", "[del] [ACTIVITY.LOG]"},
        // Tabs, CRs and LFs are blanks.
        {"  tar\t-cf  122194\r\nACTIVITY.LOG\r\n", "[tar] [-cf] [122194] [ACTIVITY.LOG]"},
        {"", ""},
        {" \r\n\t ", ""},
        {"printf \"a b\" c", "[printf] [a b] [c]"},
        {"x\"a b\"y \"\"", "[xa by] []"},           // quotes inside a word; empty quotes are an empty word
        {"say \"half open", "[say] [half open]"},  // an unclosed quote runs to the end of the line
        {"echo \"a > b < c\"", "[echo] [a > b < c]"},
        {"sort<IN.TXT>OUT.TXT", "[sort] < [IN.TXT] > [OUT.TXT]"},  // redirections need no blanks
        {"log x>>LOG.TXT", "[log] [x] >> [LOG.TXT]"},
        {"a >>> b", "[a] >> > [b]"},
        {"a;b & c | d $HOME `id` ~ * ?", "[a;b] [&] [c] [|] [d] [$HOME] [`id`] [~] [*] [?]"},
    };
    for (const SplitCase& c : cases)
        EXPECT_EQ(shown(split_command_line(c.line)), c.words) << "line: " << c.line;
}

TEST(Interpreter, ParsesRedirections)
{
    struct ParseCase {
        const char* line;
        std::vector<Text> words;
        const char* input;
        const char* output;
        bool append;
        bool valid;
    };
    const ParseCase cases[] = {
        {"sort < IN.TXT > OUT.TXT /R", {"sort", "/R"}, "IN.TXT", "OUT.TXT", false, true},
        {"log >> LOG.TXT x", {"log", "x"}, "", "LOG.TXT", true, true},
        {"a > ONE >> TWO", {"a"}, "", "TWO", true, true},  // the last of each kind wins
        {"a >> ONE > TWO < X < Y", {"a"}, "Y", "TWO", false, true},
        {"a > \"NAME WITH BLANK\"", {"a"}, "", "NAME WITH BLANK", false, true},
        {"> OUT.TXT", {}, "", "OUT.TXT", false, true},
        {"a >", {"a"}, "", "", false, false},     // a redirection that names no file
        {"a < > B", {"a"}, "", "", false, false},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.line);
        ParsedCommand parsed = parse_command_line(c.line);
        EXPECT_EQ(parsed.valid, c.valid);
        if (!c.valid)
            continue;
        EXPECT_EQ(parsed.words, c.words);
        EXPECT_EQ(parsed.input, c.input);
        EXPECT_EQ(parsed.output, c.output);
        EXPECT_EQ(parsed.append, c.append);
    }
}

TEST(Interpreter, RunsOneCommandLine)
{
    struct LineCase {
        std::vector<std::string> arguments;
        std::string output;
        int status;
    };
    const LineCase cases[] = {
        {{"/C", "printf", "[%s]", "a", "b"}, "[a][b]", 0},  // further arguments joined with blanks
        {{"/c", "printf [%s] a"}, "[a]", 0},
        // printf itself turns the backslash-n into a line feed.
        {{"/C", "printf %s\\n $HOME;x"}, "$HOME;x\n", 0},
        // The folder holds a file, so a shell would have globbed the star.
        {{"/C", "printf [%s] a&b `echo` ~ * ? $(id) a;b|c"}, "[a&b][`echo`][~][*][?][$(id)][a;b|c]", 0},
        {{"/C", "printf [%s] \"a b\" c\"d e\""}, "[a b][cd e]", 0},
        {{"/C", "printf\r[%s]\na\r\nb"}, "[a][b]", 0},
        {{"/C", "sh -c \"exit 7\""}, "", 7},
        {{"/C", "sh -c \"kill -KILL $$\""}, "", 137},  // 128 + the signal
        {{"/C", "exit 3"}, "", 3},
        {{"/C", "EXIT"}, "", 0},
        {{"/C", "rem printf x > REM.TXT"}, "", 0},
        {{"/C", ""}, "", 0},
        {{"/C", "no-such-program-here a b"}, "Bad command or file name\r\n", 127},
        {{"/C", "./NOTES.TXT"}, "Bad command or file name\r\n", 126},  // not executable
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.arguments.size() > 1 ? c.arguments[1] : c.arguments[0]);
        ScratchFolder folder;
        write_file(folder.file("NOTES.TXT"), "notes\r\n");
        RunResult result = run_interpreter(folder.path, c.arguments);
        EXPECT_EQ(result.output, c.output);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(folder_listing(folder.path), std::set<std::string>{"NOTES.TXT"});
    }
}

TEST(Interpreter, RedirectsInputAndOutput)
{
    ScratchFolder folder;
    struct Step {
        const char* line;
        std::string output;
        int status;
        std::string file;  // out.txt afterwards
    };
    const Step steps[] = {
        {"printf one > out.txt", "", 0, "one"},
        {"printf two >> OUT.TXT", "", 0, "onetwo"},  // the existing file, named in another case
        {"cat < Out.Txt", "onetwo", 0, "onetwo"},
        {"printf three >out.txt", "", 0, "three"},
        {"printf x > NUL", "", 0, "three"},
        {"cat < nul", "", 0, "three"},
        {"cat < MISSING.TXT", "File not found\r\n", 1, "three"},
        {"del MISSING.TXT > out.txt", "", 1, "File not found\r\n"},  // the message follows the redirection
        {"printf x >", "Syntax error\r\n", 1, "File not found\r\n"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.line);
        RunResult result = run_interpreter(folder.path, {"/C", step.line});
        EXPECT_EQ(result.output, step.output);
        EXPECT_EQ(result.status, step.status);
        EXPECT_EQ(read_file(folder.file("out.txt")), step.file);
    }
    EXPECT_EQ(folder_listing(folder.path), std::set<std::string>{"out.txt"});
}

TEST(Interpreter, DeletesFiles)
{
    ScratchFolder folder;
    std::filesystem::create_directory(folder.file("SUB"));
    for (const char* name : {"OLD.LOG", "NOTES.TXT", "A.LOG", "B.LOG", "KEEP.TXT", "SUB/C.LOG", "SUB/D.TXT"})
        write_file(folder.file(name), "x\r\n");
    struct Step {
        const char* line;
        std::string output;
        int status;
        std::set<std::string> left;
    };
    const Step steps[] = {
        {"del old.log", "", 0, {"NOTES.TXT", "A.LOG", "B.LOG", "KEEP.TXT", "SUB/C.LOG", "SUB/", "SUB/D.TXT"}},
        {"del old.log", "File not found\r\n", 1, {"NOTES.TXT", "A.LOG", "B.LOG", "KEEP.TXT", "SUB/C.LOG", "SUB/", "SUB/D.TXT"}},
        {"ERASE notes.txt", "", 0, {"A.LOG", "B.LOG", "KEEP.TXT", "SUB/C.LOG", "SUB/", "SUB/D.TXT"}},
        {"del *.log", "", 0, {"KEEP.TXT", "SUB/C.LOG", "SUB/", "SUB/D.TXT"}},
        {"del sub\\?.LOG", "", 0, {"KEEP.TXT", "SUB/", "SUB/D.TXT"}},  // backslash, folder named in lower case
        {"del *.zzz", "File not found\r\n", 1, {"KEEP.TXT", "SUB/", "SUB/D.TXT"}},
        {"del sub", "File not found\r\n", 1, {"KEEP.TXT", "SUB/", "SUB/D.TXT"}},  // a folder is not deleted
        // Each name on its own: the missing one is reported, the other deleted.
        {"del nothing.txt keep.txt", "File not found\r\n", 1, {"SUB/", "SUB/D.TXT"}},
        {"del", "Required parameter missing\r\n", 1, {"SUB/", "SUB/D.TXT"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.line);
        RunResult result = run_interpreter(folder.path, {"/C", step.line});
        EXPECT_EQ(result.output, step.output);
        EXPECT_EQ(result.status, step.status);
        EXPECT_EQ(folder_listing(folder.path), step.left);
    }
}

TEST(Interpreter, ReadsCommandsFromStandardInput)
{
    struct InputCase {
        std::string commands;
        std::string output;
        int status;
    };
    const InputCase cases[] = {
        {"printf a\r\nexit 4\r\nprintf b\r\n", "a", 4},  // nothing after exit runs
        {"printf a\nsh -c \"exit 6\"", "a", 6},         // the end of the input ends it, last line unended
        {"rem first\n\nprintf [%s] c \"d e\"\n", "[c][d e]", 0},
        {"exit\nprintf b\n", "", 0},
        {"", "", 0},
    };
    for (const InputCase& c : cases) {
        SCOPED_TRACE(c.commands);
        ScratchFolder folder;
        write_file(folder.file("commands"), c.commands);
        RunResult result =
            run_program_in(folder.path, {"/bin/sh", "-c", "exec \"$0\" < commands", kestrel_command_binary()});
        EXPECT_EQ(result.output, c.output);  // no prompt: the input is not a terminal
        EXPECT_EQ(result.status, c.status);
    }
}

// del on files directly in "/" (a private root's), by name and pattern, absolute and relative.
TEST(Interpreter, DeletesFilesInTheRootFolder)
{
    std::string refusal = mount_namespace_refusal();
    if (!refusal.empty())
        GTEST_SKIP() << refusal;
    struct RootCase {
        const char* folder;  // the current folder, in the private root
        const char* line;
        const char* shown;  // the status, then what is left of A.LOG B.LOG C.TXT NOTES, in the root
    };
    const RootCase cases[] = {
        {"/", "del /a.log", "0\nB.LOG C.TXT NOTES\n"},
        {"/BBS", "del /*.LOG", "0\nC.TXT NOTES\n"},
        {"/BBS", "del \\?.TXT", "0\nA.LOG B.LOG NOTES\n"},
        {"/", "del *.*", "0\n\n"},
        {"/", "del notes", "0\nA.LOG B.LOG C.TXT\n"},
        {"/BBS", "del ../*.*", "0\n\n"},
        {"/", "del /*.zzz", "1\nA.LOG B.LOG C.TXT NOTES\n"},
    };
    for (const RootCase& c : cases) {
        SCOPED_TRACE(c.line);
        Board board;
        RunResult run = board.shell(std::string(private_root_setup) +
                                        "mkdir ROOT/BBS && touch ROOT/A.LOG ROOT/B.LOG ROOT/C.TXT ROOT/NOTES || exit 200\n"
                                        "in_root " + c.folder + " /kestrel-command /C " + shell_quoted(c.line) +
                                        " > /dev/null; echo $?\n"
                                        "cd ROOT && echo $(find . -maxdepth 1 -type f ! -name 'kestrel*' | cut -c3- | LC_ALL=C sort)\n",
                                    true);
        ASSERT_NE(run.status, setup_refused) << run.errors;
        EXPECT_EQ(run.output, c.shown);
    }
}

// A pattern's ".*" stands for any extension or none; "?" never stands for an extension's dot.
TEST(Interpreter, AnyExtensionOrNone)
{
    ScratchFolder folder;
    for (const char* name : {"A.B", "AXB", "AXB.TXT", "AXBY"})
        write_file(folder.file(name), "x\r\n");
    RunResult result = run_interpreter(folder.path, {"/C", "del a?b.*"});
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_EQ(folder_listing(folder.path), (std::set<std::string>{"A.B", "AXBY"}));
}

}  // namespace
