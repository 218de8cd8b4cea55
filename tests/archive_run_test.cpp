// Whole archive runs of the built kestrel: real archivers through kestrel-command, and a
// recording interpreter that shows exactly what kestrel hands to COMSPEC.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>

#include "command.h"
#include "test_support.h"

namespace {

// Marks whether a log survived: a log expected to start with these two lines was kept, and one
// expected to hold a record alone was deleted and begun again.
const std::string old_log =
    "03:12 Caller 1 (Robin Holt) logged on at 2400 baud\r\n"
    "03:40 Caller 1 (Robin Holt) logged off\r\n";

// A board's folder: kestrel.cfg (none when configuration is null) and the old activity log.
void set_up_board(const ScratchFolder& board, const char* configuration)
{
    // Only null leaves the file out; an empty string still creates an empty kestrel.cfg.
    if (configuration)
        write_file(board.file("kestrel.cfg"), configuration);
    write_file(board.file("ACTIVITY.LOG"), old_log);
}

// The test's environment with COMSPEC the built kestrel-command.
std::vector<std::string> command_environment()
{
    return environment_with({"COMSPEC=" + kestrel_command_binary()});
}

// A command interpreter that records each call (argv one per line, its current
// directory, its environment) in its own folder and then exits with 0, or kills itself
// with SIGKILL.
struct RecordingInterpreter {
    // Declared before path because members are initialised in declaration order, and path is made
    // from records.file().
    ScratchFolder records;
    std::string path;

    explicit RecordingInterpreter(bool killed = false) : path(records.file("RECORDER.COM"))
    {
        // The script takes the first n without an n.argv, so calls must come one after another to
        // get their own numbers. It writes argv last, so a call counts only once its directory and
        // environment are stored. The kill comes after all three files, which is why a killed call
        // is still counted.
        write_executable(path, "#!/bin/sh\n"
                         "n=1\n"
                         "while [ -e '" + records.path + "/'$n.argv ]; do n=$((n + 1)); done\n"
                         "pwd -P > '" + records.path + "/'$n.directory\n"
                         "env > '" + records.path + "/'$n.environment\n"
                         "printf '%s\\n' \"$0\" \"$@\" > '" + records.path + "/'$n.argv\n" +
                         (killed ? "kill -KILL $$\n" : "exit 0\n"));
    }

    // Counts up from 1 and stops at the first missing number: with 1.argv and 2.argv present it
    // gives 2.
    int calls() const
    {
        int n = 0;
        while (file_exists(records.file(std::to_string(n + 1) + ".argv")))
            ++n;
        return n;
    }

    // kind carries its own dot, so call 2 with ".argv" reads 2.argv. A value that holds a line
    // feed comes back as several entries.
    std::vector<std::string> lines_of(int call, const char* kind) const
    {
        std::stringstream bytes(read_file(records.file(std::to_string(call) + kind)));
        std::vector<std::string> lines;
        for (std::string line; std::getline(bytes, line);)
            lines.push_back(line);
        return lines;
    }
    // at(0) throws when nothing was recorded, so the test fails there instead of reading past an
    // empty vector.
    std::string directory(int call) const { return lines_of(call, ".directory").at(0); }
    std::vector<std::string> environment(int call) const { return lines_of(call, ".environment"); }
};

TEST(ArchiveRun, RealArchiversThroughTheInterpreter)
{
    // One row per archiver. The suffix matters because tar writes exactly the name it is given
    // while zip and arj add their own extension: on 27 February 2001 the archives would be 022701,
    // 022701.zip and 022701.arj.
    struct ArchiverCase {
        const char* configuration;
        const char* program;
        const char* archive_suffix;    // what the archiver adds to the name it is given
        const char* archiver_output;   // what it writes between the two step lines
        std::vector<std::string> tools;
        std::vector<std::string> extract;  // extracts the archive named last into the current folder
    };
    const ArchiverCase cases[] = {
        {"tar -cf\r\n", "tar -cf", "", "", {"tar"}, {"tar", "-xf"}},
        {"zip -q\r\n", "zip -q", ".zip", "", {"zip", "unzip"}, {"unzip", "-q"}},
        {"arj a\r\n", "arj a", ".arj", "{any}Creating archive  : {name}.arj{any}", {"arj"}, {"arj", "e", "-y"}},
    };
    for (const ArchiverCase& c : cases) {
        SCOPED_TRACE(c.program);
        // A missing tool fails the test and ends it at once, so the rows after it are not tried.
        // The zip row needs two programs because unzip does the extracting.
        for (const std::string& tool : c.tools)
            ASSERT_FALSE(find_on_path(tool).empty()) << tool << " is not installed: apt-get install " << tool;
        ScratchFolder board;
        set_up_board(board, c.configuration);
        // Both texts are read before the run and the date again after it. If the two dates differ,
        // kestrel may have used either day and the expected texts can't be fixed, so the test is
        // skipped.
        std::string date_text = date_tool("+%m-%d-%Y"), name = date_tool("+%m%d%y");
        RunResult result = run_kestrel(board.path, {"ACTIVITY.LOG"}, command_environment());
        if (date_tool("+%m-%d-%Y") != date_text)
            GTEST_SKIP() << "midnight passed during the run";

        EXPECT_EQ(result.status, 0);
        // Fills in today's name and leaves {any} for matches(). The braces are escaped because a
        // bare one is a repeat count in a regular expression. The name is digits only, so nothing
        // in it is special as a replacement.
        std::string between = std::regex_replace(c.archiver_output, std::regex("\\{name\\}"), name);
        EXPECT_TRUE(matches(result.output, std::string(banner_report) + "Source file name         > ACTIVITY.LOG\r\n"
                                                         "Today's date is          > " + date_text + "\r\n"
                                                         "Archive program used     > " + c.program + "\r\n"
                                                         "Activity log archived to > " + name + "\r\n" +
                                                         between +
                                                         "Deleting                 > ACTIVITY.LOG\r\n"));
        std::string archive = name + c.archive_suffix;
        // The listing is compared whole, so a leftover temporary file would fail it. ACTIVITY.LOG
        // is in it although it was deleted, because the run leaves a new log holding its record.
        EXPECT_EQ(folder_listing(board.path), (std::set<std::string>{archive, "ACTIVITY.LOG", "kestrel.cfg"}));

        ScratchFolder unpacked;
        std::vector<std::string> extract = c.extract;
        // The lookup can't come back empty here: each row's extracting program is also among its
        // tools, checked above.
        extract[0] = find_on_path(extract[0]);
        extract.push_back(board.file(archive));
        RunResult extracted = run_program_in(unpacked.path, extract);
        ASSERT_EQ(extracted.status, 0) << extracted.output;
        EXPECT_EQ(folder_listing(unpacked.path), std::set<std::string>{"ACTIVITY.LOG"});
        // The archived copy holds the old lines and the record, so the record has to be in the log
        // before the archive program starts. The log left on the board holds the record alone.
        EXPECT_TRUE(matches(read_file(unpacked.file("ACTIVITY.LOG")),
                            old_log + record_pattern("ACTIVITY.LOG", c.program, true, name, date_text)));
        EXPECT_TRUE(matches(read_file(board.file("ACTIVITY.LOG")),
                            record_pattern("ACTIVITY.LOG", c.program, true, name, date_text)));
    }
}

// Both commands run in the board's folder with kestrel's environment, every value unchanged.
TEST(ArchiveRun, InterpreterGetsTheFolderAndEnvironment)
{
    RecordingInterpreter interpreter;
    ScratchFolder board;
    set_up_board(board, "pack -a\r\n");
    // The second value has a semicolon, quotes and a dollar sign, so it would arrive changed if a
    // shell parsed or expanded it on the way.
    std::vector<std::string> environment =
        environment_with({"COMSPEC=" + interpreter.path, "BOARD_NODE=node 1; \"quoted\" $HOME"});
    // The name is given in lower case while the file on disk is ACTIVITY.LOG; the run must still
    // reach both commands.
    RunResult result = run_kestrel(board.path, {"activity.log"}, environment);

    EXPECT_EQ(result.status, 0);
    // Asserted, not just expected, because the loop below reads the records of calls 1 and 2.
    ASSERT_EQ(interpreter.calls(), 2);
    // The recorder uses pwd -P, which resolves symbolic links, so the expected path is resolved
    // too.
    std::string folder = std::filesystem::canonical(board.path).string();
    for (int call = 1; call <= 2; ++call) {
        EXPECT_EQ(interpreter.directory(call), folder);
        std::vector<std::string> seen = interpreter.environment(call);
        // Checked one way only: each entry given must be seen, while extra ones the shell adds do
        // no harm.
        for (const std::string& entry : environment) {
            // The shell keeps these itself; env shows a value with line feeds over several lines.
            if (entry.starts_with("PWD=") || entry.starts_with("OLDPWD=") || entry.starts_with("SHLVL=") ||
                entry.starts_with("_=") || entry.find('\n') != std::string::npos)
                continue;
            EXPECT_NE(std::find(seen.begin(), seen.end(), entry), seen.end()) << "missing in call " << call
                                                                               << ": " << entry;
        }
    }
}
TEST(ArchiveRun, InterpreterChosenByComspec)
{
    struct ComspecCase {
        const char* why;
        std::vector<std::string> entries;  // {recorder}: the recording interpreter; {files}: the folder below
        bool runs;                         // otherwise run-time error 5
        bool uses_default;                 // the run depends on /COMMAND.COM being absent
    };
    // The rows that depend on the default come last. The skip below leaves the whole test, so on a
    // machine with a /COMMAND.COM the first three rows have already been checked.
    const ComspecCase cases[] = {
        {"the first entry counts", {"COMSPEC={recorder}", "COMSPEC=/NOSUCH/COMMAND.COM"}, true, false},
        {"an empty value is used as it is", {"COMSPEC="}, false, false},
        {"a file without the execute permission", {"COMSPEC={files}/PLAIN.COM"}, false, false},
        {"lower case is not recognised", {"comspec={recorder}"}, false, true},
        {"no entry: the default", {}, false, true},
        {"only an entry that begins with the name", {"XCOMSPEC={recorder}"}, false, true},
    };
    ScratchFolder files;
    // The script would exit with 0 if it were ever run, so status 5 shows that it was not started.
    write_file(files.file("PLAIN.COM"), "#!/bin/sh\nexit 0\n");
    for (const ComspecCase& c : cases) {
        SCOPED_TRACE(c.why);
        if (c.uses_default && file_exists("/COMMAND.COM"))
            GTEST_SKIP() << "this machine has a /COMMAND.COM";
        // A new recorder for each row keeps calls() from counting those of an earlier row.
        RecordingInterpreter interpreter;
        std::vector<std::string> entries;
        for (const std::string& entry : c.entries)
            entries.push_back(std::regex_replace(
                std::regex_replace(entry, std::regex("\\{recorder\\}"), interpreter.path),
                std::regex("\\{files\\}"), files.path));
        ScratchFolder board;
        set_up_board(board, "pack\r\n");
        RunResult result = run_kestrel(board.path, {"ACTIVITY.LOG"}, environment_with(entries));

        std::string first_record = record_pattern("ACTIVITY.LOG", "pack", true);
        if (c.runs) {
            EXPECT_EQ(result.status, 0);
            // Two calls make a full run: the archive program, then the deletion.
            EXPECT_EQ(interpreter.calls(), 2);
            continue;
        }
        EXPECT_EQ(result.status, 5);
        EXPECT_EQ(interpreter.calls(), 0);
        EXPECT_TRUE(matches(result.output, "{any}Activity log archived to > {name}\r\n"
                                           "\r\n"
                                           "Illegal function call in module KESTREL  at address {address}\r\n"));
        // The run-time error ends the run before a second record is written, so the log keeps its
        // old lines and the one record that announces the deletion. A failing archive program, in
        // the tests below, leaves two records.
        EXPECT_TRUE(matches(read_file(board.file("ACTIVITY.LOG")), old_log + first_record));
    }
}

// The command stays one argument, blank included: "del LOG" is not split into words.
TEST(InterpreterArguments, SlashCAndTheCommandOrNothing)
{
    EXPECT_EQ(interpreter_arguments("/bin/kestrel-command", "del LOG"),
              (std::vector<Text>{"/bin/kestrel-command", "/C", "del LOG"}));
    // The empty command starts the interpreter interactively.
    EXPECT_EQ(interpreter_arguments("/bin/kestrel-command", ""), std::vector<Text>{"/bin/kestrel-command"});
}

// An interpreter ended by SIGKILL is a failed archive program with status 128 + 9.
TEST(ArchiveRun, ArchiveProgramEndedBySignalKeepsTheLog)
{
    RecordingInterpreter interpreter(true);
    ScratchFolder board;
    set_up_board(board, "pack\r\n");
    RunResult result = run_kestrel(board.path, {"ACTIVITY.LOG"}, environment_with({"COMSPEC=" + interpreter.path}));

    // kestrel ends with its own status 1; the 137 appears only in its message. The single call
    // shows that the deletion was never started.
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(interpreter.calls(), 1);
    EXPECT_TRUE(matches(result.output, "{any}Activity log archived to > {name}\r\n"
                                       "Archive program failed (exit status 137), activity log not deleted.\r\n"));
    // The kept log ends with the record again, saying it was not deleted.
    EXPECT_TRUE(matches(read_file(board.file("ACTIVITY.LOG")), old_log + record_pattern("ACTIVITY.LOG", "pack", true) +
                                                                   record_pattern("ACTIVITY.LOG", "pack", false)));
}
// Killed while its archive program runs, a run has shown every line up to the archive's name.
TEST(ArchiveRun, KilledDuringTheArchiveProgramHasShownItsLines)
{
    ScratchFolder tools;
    std::string killer = tools.file("KILLER.COM");
    // $PPID is the process that started the script, here kestrel itself. SIGKILL can't be caught,
    // so output still held in kestrel's memory would be lost: the lines expected below must have
    // been written before the interpreter started.
    write_executable(killer, "#!/bin/sh\nkill -KILL $PPID\n");
    ScratchFolder board;
    set_up_board(board, "pack\r\n");
    RunResult result = run_kestrel(board.path, {"ACTIVITY.LOG"}, environment_with({"COMSPEC=" + killer}));

    EXPECT_EQ(result.status, 128 + 9);
    EXPECT_TRUE(matches(result.output, std::string(banner_report) +
                                           "Source file name         > ACTIVITY.LOG\r\n"
                                           "Today's date is          > {date}\r\n"
                                           "Archive program used     > pack\r\n"
                                           "Activity log archived to > {name}\r\n"))
        << result.output;
}

TEST(ArchiveRun, ArchiverThatIsNotInstalledKeepsTheLog)
{
    ScratchFolder board;
    // The interpreter does start here, and it is the one that prints "Bad command or file name"
    // and returns 127. kestrel treats that like any other failing archive program.
    set_up_board(board, "no-such-archiver a\r\n");
    RunResult result = run_kestrel(board.path, {"ACTIVITY.LOG"}, command_environment());

    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(matches(result.output,
                        std::string(banner_report) +
                        "Source file name         > ACTIVITY.LOG\r\n"
                        "Today's date is          > {date}\r\n"
                        "Archive program used     > no-such-archiver a\r\n"
                        "Activity log archived to > {name}\r\n"
                        "Bad command or file name\r\n"
                        "Archive program failed (exit status 127), activity log not deleted.\r\n"));
    EXPECT_TRUE(matches(read_file(board.file("ACTIVITY.LOG")),
                        old_log + record_pattern("ACTIVITY.LOG", "no-such-archiver a", true) +
                            record_pattern("ACTIVITY.LOG", "no-such-archiver a", false)));
    EXPECT_EQ(folder_listing(board.path), (std::set<std::string>{"ACTIVITY.LOG", "kestrel.cfg"}));
}

TEST(ArchiveRun, InterpreterMessageOfTheDeletionComesBeforeTheDeletingLine)
{
    // The archive program removes the log itself, so the deletion finds nothing.
    ScratchFolder board;
    // rm -f removes the log and says nothing about an archive name that doesn't exist, so it
    // returns 0 and kestrel goes on to the deletion.
    set_up_board(board, "rm -f\r\n");
    RunResult result = run_kestrel(board.path, {"ACTIVITY.LOG"}, command_environment());

    // A deletion that finds no file does not change the status of the run.
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(matches(result.output, std::string(banner_report) + "Source file name         > ACTIVITY.LOG\r\n"
                                                     "Today's date is          > {date}\r\n"
                                                     "Archive program used     > rm -f\r\n"
                                                     "Activity log archived to > {name}\r\n"
                                                     "File not found\r\n"
                                                     "Deleting                 > ACTIVITY.LOG\r\n"));
    // The log was gone, so the run created it anew, with nothing but its record.
    EXPECT_TRUE(matches(read_file(board.file("ACTIVITY.LOG")),
                        record_pattern("ACTIVITY.LOG", "rm -f", true)));
}

}  // namespace
