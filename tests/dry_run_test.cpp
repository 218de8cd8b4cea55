// The dry run, kestrel --dry-run LOG [/K]: every check that a run makes before its first
// write, the two commands shown, nothing changed on disk, and the status that a run would
// end with at its first failing check. Through the built programs, as a sysop runs them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <regex>

#include "test_support.h"

namespace {

// Every entry under a folder with its mode, size, time to the nanosecond and bytes, as a text.
std::string tree_state(const std::string& folder)
{
    std::string state;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        struct stat status {};
        lstat(entry.path().c_str(), &status);
        state += entry.path().string() + " " + std::to_string(status.st_mode) + " " + std::to_string(status.st_size) +
                 " " + std::to_string(status.st_mtim.tv_sec) + "." + std::to_string(status.st_mtim.tv_nsec) + "\n";
        if (S_ISREG(status.st_mode))
            state += read_file(entry.path().string()) + "\n";
    }
    struct stat top {};
    stat(folder.c_str(), &top);
    return state + std::to_string(top.st_mtim.tv_sec) + "." + std::to_string(top.st_mtim.tv_nsec) + "\n";
}

// The text with {folder} the folder's path, {date} today's date text, {name} today's archive name.
std::string for_today(std::string text, const std::string& folder)
{
    text = std::regex_replace(text, std::regex("\\{folder\\}"), folder);
    text = std::regex_replace(text, std::regex("\\{date\\}"), date_tool("+%m-%d-%Y"));
    return std::regex_replace(text, std::regex("\\{name\\}"), date_tool("+%m%d%y"));
}

// The text with every occurrence of from made to.
std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

// A board's environment: COMSPEC (kestrel-command unless given) and an ordinary PATH.
std::vector<std::string> board_environment(const std::string& comspec = kestrel_command_binary())
{
    return {"COMSPEC=" + comspec, "PATH=/usr/bin:/bin"};
}

struct DryRunCase {
    const char* name;
    const char* configuration;  // nullptr: no kestrel.cfg
    std::vector<std::string> tail;
    std::function<void(const std::string& folder)> set_up;  // besides ACTIVITY.LOG and kestrel.cfg
    int status;
    std::string output;  // "" when not compared: a failing check's report is the run's own
    std::string error;   // the line on standard error; {run} when it is the real run's line
    std::string comspec = "";  // "" for kestrel-command
};

const std::string board_log = "03:12 Caller 1 (Robin Holt) logged on at 2400 baud\r\n";
const std::string opening =
    "Source file name         > ACTIVITY.LOG\r\n"
    "Today's date is          > {date}\r\n"
    "Archive program used     > tar -rf\r\n"
    "Activity log archived to > {name}\r\n";

// Each check of a run before its first write, failing in turn, and the runs that pass.
TEST(DryRun, EachCheckEndsAsARunWouldAndNothingIsWritten)
{
    const std::string command = kestrel_command_binary();
    const std::string long_program = "tar -rf" + std::string(110, ' ') + "\r\n";
    const DryRunCase cases[] = {
        {"every check passes", "tar -rf\r\n", {"activity.log"}, nullptr, 0,
         opening + "Command interpreter      > " + command +
             "\r\n"
             "Archive program found    > /usr/bin/tar\r\n"
             "Archive command          > tar -rf {name} ACTIVITY.LOG\r\n"
             "Deletion command         > del ACTIVITY.LOG\r\n"
             "Dry run: every check passed, nothing was written.\r\n",
         ""},
        {"the keep option: no deletion command", "tar -rf\r\n", {"ACTIVITY.LOG", "/k"}, nullptr, 0,
         "/K eep option used.\r\n" + opening + "Command interpreter      > " + command +
             "\r\n"
             "Archive program found    > /usr/bin/tar\r\n"
             "Archive command          > tar -rf {name} ACTIVITY.LOG\r\n"
             "Dry run: every check passed, nothing was written.\r\n",
         ""},
        {"a log that a run would create is not created", "tar -rf\r\n", {"ACTIVITY.LOG"},
         [](const std::string& folder) { std::filesystem::remove(folder + "/ACTIVITY.LOG"); }, 0,
         opening + "New activity log         > {folder}/ACTIVITY.LOG\r\n" + "Command interpreter      > " + command +
             "\r\n"
             "Archive program found    > /usr/bin/tar\r\n"
             "Archive command          > tar -rf {name} ACTIVITY.LOG\r\n"
             "Deletion command         > del ACTIVITY.LOG\r\n"
             "Dry run: every check passed, nothing was written.\r\n",
         ""},
        {"an empty first line: the early end", "\r\ntar -rf\r\n", {"ACTIVITY.LOG"}, nullptr, 0,
         "Source file name         > ACTIVITY.LOG\r\n"
         "Today's date is          > {date}\r\n"
         "No archive program specified in KESTREL.CFG, program ended without functioning.\r\n",
         "{run}"},
        {"no kestrel.cfg", nullptr, {"ACTIVITY.LOG"}, nullptr, 53, "", "{run}"},
        {"an empty kestrel.cfg", "", {"ACTIVITY.LOG"}, nullptr, 62, "", "{run}"},
        {"no log path", "tar -rf\r\n", {}, nullptr, 52, "", "{run}"},
        {"a missing folder on the log path", "tar -rf\r\n", {"NO/ACTIVITY.LOG"}, nullptr, 76, "", "{run}"},
        {"a log path that is an option", "tar -rf\r\n", {"-v"}, nullptr, 64, "", "{run}"},
        {"today's archive as the log", "tar -rf\r\n", {"TODAY"},
         [](const std::string& folder) { write_file(folder + "/" + today_archive_name(), "yesterday\r\n"); }, 64, "",
         "{run}"},
        {"a folder as the log", "tar -rf\r\n", {"LOGS"},
         [](const std::string& folder) { std::filesystem::create_directory(folder + "/LOGS"); }, 75, "", "{run}"},
        {"a FIFO as the log", "tar -rf\r\n", {"PIPE"},
         [](const std::string& folder) { mkfifo((folder + "/PIPE").c_str(), 0644); }, 68, "", "{run}"},
        {"COMSPEC naming a missing file", "tar -rf\r\n", {"ACTIVITY.LOG"}, nullptr, 5, "", "{run}",
         "/nonexistent/kestrel-command"},
        {"COMSPEC naming a folder", "tar -rf\r\n", {"ACTIVITY.LOG"}, nullptr, 5, "", "{run}", "/usr/bin"},
        {"an archive command over 124 characters", long_program.c_str(),
         {"ACTIVITY.LOG"}, nullptr, 5, "", "{run}"},
        {"an archive program not installed", "pkzip -a\r\n", {"ACTIVITY.LOG"}, nullptr, 1,
         "Source file name         > ACTIVITY.LOG\r\n"
         "Today's date is          > {date}\r\n"
         "Archive program used     > pkzip -a\r\n"
         "Activity log archived to > {name}\r\n"
         "Command interpreter      > " +
             command + "\r\nArchive program missing  > pkzip\r\n",
         "kestrel: archive program \"pkzip -a\" would fail: pkzip not found in PATH /usr/bin:/bin, nothing was "
         "written\n"},
        {"an archive program named by a missing path", "/opt/pk/pkzip -a\r\n", {"ACTIVITY.LOG"}, nullptr, 1, "",
         "kestrel: archive program \"/opt/pk/pkzip -a\" would fail: /opt/pk/pkzip no such program, nothing was "
         "written\n"},
    };
    for (const DryRunCase& c : cases) {
        SCOPED_TRACE(c.name);
        RunResult runs[2];
        std::string folders[2];
        for (bool dry : {true, false}) {
            ScratchFolder board;
            folders[dry] = std::filesystem::canonical(board.path).string();
            write_file(board.file("ACTIVITY.LOG"), board_log);
            if (c.configuration)
                write_file(board.file("kestrel.cfg"), c.configuration);
            if (c.set_up)
                c.set_up(board.path);
            std::vector<std::string> arguments = {kestrel_binary()};
            if (dry)
                arguments.push_back("--dry-run");
            for (const std::string& word : c.tail)
                arguments.push_back(word == "TODAY" ? today_archive_name() : word);
            std::vector<std::string> environment = board_environment(c.comspec.empty() ? command : c.comspec);
            std::string before = tree_state(board.path);
            runs[dry] = run_program_in(board.path, arguments, environment);
            if (dry) {
                EXPECT_EQ(tree_state(board.path), before);
            }
        }
        const RunResult& dry = runs[true];
        // The status that the run itself ends with.
        EXPECT_EQ(dry.status, c.status);
        EXPECT_EQ(runs[false].status, c.status) << runs[false].output;
        if (!c.output.empty()) {
            EXPECT_EQ(dry.output, for_today(c.output, folders[true]));
        }
        std::string error = c.error == "{run}" ? replaced(runs[false].errors, folders[false], folders[true]) : c.error;
        EXPECT_EQ(dry.errors, error);
    }
}

// Beside a run under way the dry run ends with 70, before anything, and changes nothing.
TEST(DryRun, RefusedBesideARunUnderWay)
{
    ScratchFolder board;
    write_file(board.file("ACTIVITY.LOG"), board_log);
    write_file(board.file("kestrel.cfg"), "sh hold.sh\r\n");
    write_file(board.file("hold.sh"), ": > STARTED; while [ ! -e GO ]; do sleep 0.02; done\n");
    pid_t first = start_program_in(board.path, {kestrel_binary(), "ACTIVITY.LOG"}, board_environment());
    ASSERT_TRUE(eventually([&] { return file_exists(board.file("STARTED")); }));
    std::string before = tree_state(board.path);
    RunResult dry = run_program_in(board.path, {kestrel_binary(), "--dry-run", "ACTIVITY.LOG"}, board_environment());
    EXPECT_EQ(tree_state(board.path), before);
    EXPECT_EQ(dry.status, 70);
    EXPECT_EQ(dry.errors, "kestrel: run-time error 70, Permission denied: another run of Kestrel is archiving a log in " +
                              std::filesystem::canonical(board.path).string() + "\n");
    write_file(board.file("GO"), "");
    EXPECT_EQ(wait_for_program(first), 0);
}

// Run as root, the dry run refuses a board's folder that others may change, as a run does.
TEST(DryRun, RootsRefusalsAsARunHasThem)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root";
    ScratchFolder board;
    write_file(board.file("ACTIVITY.LOG"), board_log);
    write_file(board.file("kestrel.cfg"), "tar -rf\r\n");
    chmod(board.path.c_str(), 0777);
    std::string before = tree_state(board.path);
    RunResult dry = run_program_in(board.path, {kestrel_binary(), "--dry-run", "ACTIVITY.LOG"}, board_environment());
    EXPECT_EQ(tree_state(board.path), before);
    EXPECT_EQ(dry.status, 75);
    EXPECT_EQ(dry.errors, "kestrel: run-time error 75, Path/File access error: " +
                              std::filesystem::canonical(board.path).string() +
                              " can be changed by a user other than root: run Kestrel as the board's user\n");
}

// The option is the tail's first word, in any case; any other tail with it is a log path.
TEST(DryRun, OnlyAsTheFirstWord)
{
    struct Case {
        std::vector<std::string> arguments;
        int status;
    };
    const Case cases[] = {
        {{"--DRY-RUN", "ACTIVITY.LOG"}, 0},
        {{"  --Dry-Run  ACTIVITY.LOG"}, 0},
        {{"--dry-runACTIVITY.LOG"}, 64},
        {{"ACTIVITY.LOG", "--dry-run"}, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[0]);
        ScratchFolder board;
        write_file(board.file("ACTIVITY.LOG"), board_log);
        write_file(board.file("kestrel.cfg"), "tar -rf\r\n");
        std::vector<std::string> arguments = {kestrel_binary()};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        std::string before = tree_state(board.path);
        RunResult dry = run_program_in(board.path, arguments, board_environment());
        EXPECT_EQ(dry.status, c.status) << dry.output;
        EXPECT_EQ(tree_state(board.path), before);
    }
}

// The dry run names the program that kestrel-command then starts, or why not in its words.
TEST(DryRun, FindsTheProgramThatTheInterpreterStarts)
{
    // PATH's empty entries, a file that may not be run passed over, no PATH at all. {folder}
    // is the board's folder.
    struct Case {
        const char* name;
        const char* path;       // nullptr: PATH not set
        std::string found;      // the dry run's line; empty when it ends with 1
        std::string ran;        // the marker that the program started by the run leaves; empty: none
        std::string why;        // kestrel-command's reason, in both runs' lines when nothing ran
    };
    const Case cases[] = {
        {"an empty entry of PATH is the current folder", ":{folder}/BIN2", "pack", "RAN.HERE", ""},
        {"an empty entry at the end, after one that may not be run", "{folder}/BIN1:", "pack", "RAN.HERE", ""},
        {"a file that may not be run is passed over", "{folder}/BIN1:{folder}/BIN2", "{folder}/BIN2/pack", "RAN.BIN2",
         ""},
        {"only a file that may not be run", "{folder}/BIN1", "", "", "cannot be run: permission denied"},
        {"no PATH", nullptr, "", "", "not found in /bin:/usr/bin (PATH is not set)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder board;
        auto in_board = [&](const std::string& text) { return replaced(text, "{folder}", board.path); };
        write_file(board.file("ACTIVITY.LOG"), board_log);
        write_file(board.file("kestrel.cfg"), "pack -x\r\n");
        std::filesystem::create_directory(board.file("BIN1"));
        std::filesystem::create_directory(board.file("BIN2"));
        const std::pair<std::string, mode_t> programs[] = {{"", 0755}, {"BIN1/", 0644}, {"BIN2/", 0755}};
        for (const auto& [folder, mode] : programs) {
            std::string marker = folder.empty() ? "RAN.HERE" : "RAN." + folder.substr(0, 4);
            write_file(board.file(folder + "pack"), "#!/bin/sh\n: > " + marker + "\n");
            chmod(board.file(folder + "pack").c_str(), mode);
        }
        std::vector<std::string> environment = {"COMSPEC=" + kestrel_command_binary()};
        if (c.path)
            environment.push_back("PATH=" + in_board(c.path));
        RunResult dry = run_program_in(board.path, {kestrel_binary(), "--dry-run", "ACTIVITY.LOG"}, environment);
        RunResult run = run_program_in(board.path, {kestrel_binary(), "ACTIVITY.LOG"}, environment);
        if (c.found.empty()) {
            EXPECT_EQ(dry.status, 1);
            EXPECT_EQ(dry.errors, "kestrel: archive program \"pack -x\" would fail: pack " + c.why +
                                      ", nothing was written\n");
            EXPECT_EQ(run.errors.substr(0, run.errors.find('\n') + 1), "kestrel-command: pack: " + c.why + "\n");
        } else {
            EXPECT_EQ(dry.status, 0) << dry.errors;
            EXPECT_NE(dry.output.find("\r\nArchive program found    > " + in_board(c.found) + "\r\n"), std::string::npos)
                << dry.output;
            EXPECT_EQ(run.errors, "");
        }
        for (const char* marker : {"RAN.HERE", "RAN.BIN1", "RAN.BIN2"})
            EXPECT_EQ(file_exists(board.file(marker)), c.ran == marker) << marker;
    }
}

}  // namespace
