// What a sysop meets around a run: --help and --version, and the line on standard error
// that a failed run leaves for cron's mail and the journal. Through the built programs,
// standard output and standard error redirected to files of their own.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <thread>

#include "errors.h"
#include "test_support.h"

namespace {

struct SplitRun {
    int status = -1;
    std::string output;  // standard output, as the file received it
    std::string error;   // standard error; empty when it was standard output's file
};

// Runs a program in a folder, standard input from /dev/null, no controlling terminal,
// standard output to a file and standard error to another, or to the same open file.
SplitRun run_split(const std::string& folder, const std::vector<std::string>& arguments,
                   const std::vector<std::string>& environment, bool error_to_output)
{
    ScratchFolder outputs;
    std::string output_path = outputs.file("output"), error_path = outputs.file("error");
    pid_t child = fork();
    if (child == 0) {
        int input = open("/dev/null", O_RDONLY);
        int output = open(output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int error = error_to_output ? output : open(error_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(input, 0);
        dup2(output, 1);
        dup2(error, 2);
        setsid();
        if (chdir(folder.c_str()) != 0)
            _exit(126);
        std::vector<char*> argv, envp;
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        for (const std::string& entry : environment)
            envp.push_back(const_cast<char*>(entry.c_str()));
        envp.push_back(nullptr);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    SplitRun run;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.output = read_file(output_path);
    run.error = error_to_output ? std::string() : read_file(error_path);
    return run;
}

// Every file of a folder with its bytes.
std::map<std::string, std::string> folder_contents(const std::string& folder)
{
    std::map<std::string, std::string> contents;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        contents[entry.path().filename().string()] = read_file(entry.path().string());
    return contents;
}

std::string replaced(std::string text, const std::string& placeholder, const std::string& value)
{
    for (std::size_t at; (at = text.find(placeholder)) != std::string::npos;)
        text.replace(at, placeholder.size(), value);
    return text;
}

std::string today_date_text()
{
    std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%m-%d-%Y", &local);
    return text;
}

const std::string activity_log = "03:12 Caller 1 (Robin Holt) logged on at 2400 baud\r\n";
const std::string banner_end = "Donations encourage the author to write more free programs.\r\n\r\n";

const std::string kestrel_usage =
    "usage: kestrel log-path [/k]\n"
    "       kestrel --help | --version\n"
    "Archives the activity log at log-path with the archive program on the first line\n"
    "of kestrel.cfg in the current folder, run through the command interpreter that\n"
    "COMSPEC names (kestrel-command); with /k the log is kept. See kestrel(1).\n";
const std::string command_usage =
    "usage: kestrel-command [/C command]\n"
    "       kestrel-command --help | --version\n"
    "Runs one command line in the MS-DOS style (/C), or reads command lines from\n"
    "standard input until exit. See kestrel-command(1).\n";

TEST(HelpAndVersion, WrittenOnStandardOutputWithNothingTouched)
{
    struct Case {
        bool interpreter;  // kestrel-command instead of kestrel
        std::vector<std::string> arguments;
        std::string output;
    };
    const Case cases[] = {
        {false, {"--help"}, kestrel_usage},
        {false, {"--HELP"}, kestrel_usage},
        {false, {"  --Version"}, "kestrel 1.0\n"},  // leading blanks of the tail are skipped
        {true, {"--help"}, command_usage},
        {true, {"--VERSION"}, "kestrel-command 1.0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[0]);
        ScratchFolder board;
        write_file(board.file("ACTIVITY.LOG"), activity_log);
        write_file(board.file("kestrel.cfg"), "tar -rf\r\n");
        auto before = folder_contents(board.path);
        std::vector<std::string> arguments = {c.interpreter ? kestrel_command_binary() : kestrel_binary()};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        SplitRun run = run_split(board.path, arguments, {"COMSPEC=" + kestrel_command_binary(), "PATH=/usr/bin:/bin"},
                                 false);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.output, c.output);
        EXPECT_EQ(run.error, "");
        EXPECT_EQ(folder_contents(board.path), before);
    }
}

TEST(HelpAndVersion, OnlyAsTheWholeCommandTail)
{
    ScratchFolder board;
    write_file(board.file("kestrel.cfg"), "tar -rf\r\n");
    SplitRun run = run_split(board.path, {kestrel_binary(), "--help", "x"}, {"PATH=/usr/bin:/bin"}, false);
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.output.find(banner_end + "Source file name         > --HELP X\r\n"), std::string::npos);
}

// The line on standard error, for the ends of a run that the sysop must hear of. In the
// texts, {folder} is the board's folder, {date} today's date text, and {address} stands
// for the fatal report's call address.
TEST(StandardErrorLine, NamesTheCauseOfAFailedRun)
{
    struct Case {
        const char* name;
        const char* configuration;  // nullptr: no kestrel.cfg
        std::string comspec;        // empty: kestrel-command
        std::vector<std::string> arguments;
        int status;
        std::string report;  // standard output after the banner
        std::string error;
    };
    const std::string source = "Source file name         > ACTIVITY.LOG\r\n";
    const std::string dated = source + "Today's date is          > {date}\r\n";
    const Case cases[] = {
        {"no kestrel.cfg", nullptr, "", {"ACTIVITY.LOG"}, 53,
         dated + "\r\nFile not found in module KESTREL  at address {address}\r\n",
         "kestrel: run-time error 53, File not found: no KESTREL.CFG in {folder}\n"},
        {"an empty kestrel.cfg", "", "", {"ACTIVITY.LOG"}, 62,
         dated + "\r\nInput past end of file in module KESTREL  at address {address}\r\n",
         "kestrel: run-time error 62, Input past end of file: {folder}/kestrel.cfg is empty\n"},
        {"COMSPEC naming a missing file", "tar -rf\r\n", "/nonexistent/kestrel-command", {"ACTIVITY.LOG"}, 5,
         dated + "Archive program used     > tar -rf\r\nActivity log archived to > {name}\r\n"
                 "\r\nIllegal function call in module KESTREL  at address {address}\r\n",
         "kestrel: run-time error 5, Illegal function call: COMSPEC names /nonexistent/kestrel-command, "
         "which cannot be started: no such file\n"},
        {"an archive program that fails", "sh fail.sh\r\n", "", {"ACTIVITY.LOG"}, 1,
         dated + "Archive program used     > sh fail.sh\r\nActivity log archived to > {name}\r\n"
                 "Archive program failed (exit status 3), activity log not deleted.\r\n",
         "kestrel: archive program \"sh fail.sh\" failed with exit status 3, ACTIVITY.LOG was not deleted\n"},
        {"the early end", "\r\ntar -rf\r\n", "", {"ACTIVITY.LOG"}, 0,
         dated + "No archive program specified in KESTREL.CFG, program ended without functioning.\r\n",
         "kestrel: no archive program on the first line of KESTREL.CFG in {folder}, nothing archived\n"},
        {"no log path", "tar -rf\r\n", "", {}, 52, "{any}",
         "kestrel: run-time error 52, Bad file name or number: no activity log was named\n"},
        {"a missing folder on the log path", "tar -rf\r\n", "", {"NO/ACTIVITY.LOG"}, 76, "{any}",
         "kestrel: run-time error 76, Path not found: a folder on the way to NO/ACTIVITY.LOG does not exist\n"},
        // An escape in the log path reaches standard error as text, never as a control.
        {"an escape in the log path", "tar -rf\r\n", "", {"LOG\x1B[2J"}, 64, "{any}",
         "kestrel: run-time error 64, Bad file name: LOG\\x1B[2J is not a valid file name\n"},
        {"a good run", "tar -rf\r\n", "", {"ACTIVITY.LOG"}, 0,
         dated + "Archive program used     > tar -rf\r\nActivity log archived to > {name}\r\n"
                 "Deleting                 > ACTIVITY.LOG\r\n",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SplitRun runs[2];
        std::string folders[2];
        for (bool error_to_output : {false, true}) {
            ScratchFolder board;
            folders[error_to_output] = std::filesystem::canonical(board.path).string();
            write_file(board.file("ACTIVITY.LOG"), activity_log);
            write_file(board.file("fail.sh"), "exit 3\n");
            if (c.configuration)
                write_file(board.file("kestrel.cfg"), c.configuration);
            std::vector<std::string> arguments = {kestrel_binary()};
            arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
            std::string comspec = c.comspec.empty() ? kestrel_command_binary() : c.comspec;
            runs[error_to_output] = run_split(board.path, arguments, {"COMSPEC=" + comspec, "PATH=/usr/bin:/bin"},
                                              error_to_output);
        }
        const SplitRun& own = runs[0];
        EXPECT_EQ(own.status, c.status);
        EXPECT_EQ(own.error, replaced(c.error, "{folder}", folders[0]));
        std::size_t banner = own.output.find(banner_end);
        ASSERT_NE(banner, std::string::npos) << own.output;
        std::string report = own.output.substr(banner + banner_end.size());
        std::string date = today_date_text();
        std::string expected = replaced(replaced(c.report, "{date}", date), "{name}",
                                        date.substr(0, 2) + date.substr(3, 2) + date.substr(8, 2));
        if (expected.find("{address}") != std::string::npos && report.size() >= 11)
            report.replace(report.size() - 11, 9, "{address}");
        if (expected != "{any}") {
            EXPECT_EQ(report, expected);
        }
        // With standard error on standard output's file the line is left out: the report
        // has told it, byte for byte the same.
        EXPECT_EQ(runs[1].status, c.status);
        EXPECT_EQ(runs[1].output, own.output);
    }
}

// Runs a shell line in a folder inside an 80 x 25 terminal of a private tmux server and
// gives what the terminal shows once the line has written its status to the file status.
std::string shown_in_terminal(const ScratchFolder& folder, const std::string& line)
{
    std::string server = "tmux -f /dev/null -L kestrel-sysop-" + std::to_string(getpid());
    std::string command = server + " new-session -d -x 80 -y 25 -c '" + folder.path + "' -e COMSPEC='" +
                          kestrel_command_binary() + "' \"" + line + "; echo \\$? > status; exec sleep 60\"";
    if (std::system(command.c_str()) != 0)
        return "(tmux did not start)";
    for (int i = 0; i < 250 && !file_exists(folder.file("status")); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::string shown = folder.file("shown");
    std::system((server + " capture-pane -p > '" + shown + "'; " + server + " kill-server").c_str());
    return read_file(shown);
}

TEST(StandardErrorLine, LeftOutOnTheTerminalThatTheScreenIsDrawnOn)
{
    ASSERT_EQ(std::system("tmux -V > /dev/null 2>&1"), 0) << "tmux is not installed: apt-get install tmux";
    ScratchFolder board;
    write_file(board.file("kestrel.cfg"), "\r\n");
    std::string kestrel = "'" + kestrel_binary() + "' ACTIVITY.LOG";
    std::string shown = shown_in_terminal(board, kestrel);
    EXPECT_NE(shown.find("No archive program specified in KESTREL.CFG, program ended without functioning."),
              std::string::npos) << shown;
    EXPECT_EQ(shown.find("kestrel:"), std::string::npos) << shown;
    EXPECT_EQ(read_file(board.file("status")), "0\n");

    // Standard error elsewhere gets it while the screen is drawn.
    std::filesystem::remove(board.file("status"));
    shown = shown_in_terminal(board, kestrel + " 2> error");
    EXPECT_EQ(shown.find("kestrel:"), std::string::npos) << shown;
    std::string folder = std::filesystem::canonical(board.path).string();
    EXPECT_EQ(read_file(board.file("error")),
              "kestrel: no archive program on the first line of KESTREL.CFG in " + folder + ", nothing archived\n");
}

TEST(StandardErrorLine, FileCausesInPlainWords)
{
    struct Case {
        int number;
        const char* path;
        const char* cause;
    };
    const Case cases[] = {
        {error_file_not_found, "/srv/bbs/kestrel.cfg", "no KESTREL.CFG in /srv/bbs"},
        {error_file_not_found, "/kestrel.cfg", "no KESTREL.CFG in /"},
        {error_file_not_found, "C:\\BBS\\KESTREL.CFG", "no KESTREL.CFG in C:\\BBS"},
        {error_file_not_found, "C:\\KESTREL.CFG", "no KESTREL.CFG in C:\\"},
        {error_input_past_end, "/srv/bbs/KESTREL.CFG", "/srv/bbs/KESTREL.CFG is empty"},
        {error_disk_full, "/srv/bbs/ACTIVITY.LOG", "the disk holding /srv/bbs/ACTIVITY.LOG is full"},
        {error_too_many_files, "/srv/bbs/ACTIVITY.LOG", "no room for a new file ACTIVITY.LOG in /srv/bbs"},
        {error_path_file_access, "/srv/bbs/ACTIVITY.LOG", "access to /srv/bbs/ACTIVITY.LOG was refused"},
        {error_permission_denied, "/srv/bbs/ACTIVITY.LOG",
         "/srv/bbs/ACTIVITY.LOG is on a read-only disk or locked by another program"},
        {error_device_io, "/srv/bbs/ACTIVITY.LOG", "an input or output error on /srv/bbs/ACTIVITY.LOG"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(file_cause(c.number, c.path), c.cause) << c.number << " " << c.path;
    EXPECT_EQ(failure_line(error_disk_full, ""), "run-time error 61, Disk full: the disk is full");
    EXPECT_EQ(failure_line(error_file_not_found, "no KESTREL.CFG in /srv/bbs"),
              "run-time error 53, File not found: no KESTREL.CFG in /srv/bbs");
    EXPECT_EQ(failure_line(message_initialization_error, ""), "Error during run-time initialization");
}

TEST(StandardErrorLine, OnlyPrintableCharactersReachIt)
{
    struct Case {
        const char* name;
        std::string text;
        std::string shown;
    };
    const Case cases[] = {
        {"plain", "/srv/bbs/ACTIVITY.LOG", "/srv/bbs/ACTIVITY.LOG"},
        {"escape and bell", "A\x1B[2J\x07", "A\\x1B[2J\\x07"},
        {"CR, LF and DEL", "A\r\n\x7F", "A\\x0D\\x0A\\x7F"},
        {"UTF-8 letters stay", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x90\xA6", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x90\xA6"},
        {"C1 control in UTF-8 (CSI)", "\xC2\x9B" "2J", "\\xC2\\x9B2J"},
        {"stray bytes", "\xFF\x80", "\\xFF\\x80"},
        {"overlong slash", "\xC0\xAF", "\\xC0\\xAF"},
        {"surrogate", "\xED\xA0\x80", "\\xED\\xA0\\x80"},
        {"past U+10FFFF", "\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
        {"cut short", "\xE2\x82", "\\xE2\\x82"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(printable_text(c.text), c.shown) << c.name;
}

}  // namespace
