// What a sysop meets around a run: --help and --version, and the line on standard error
// that a failed run leaves for cron's mail and the journal. Through the built programs,
// standard output and standard error redirected to files of their own.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>

#include "errors.h"
#include "test_support.h"

namespace {

// The board's folder's own path, as the run names it.
std::string real_path(const ScratchFolder& board)
{
    // Resolves symbolic links in the scratch folder's path, so that the text expected in a message
    // is the path a process finds for its own current folder. The folder must exist at the time of
    // the call, as canonical throws otherwise.
    return std::filesystem::canonical(board.path).string();
}

// The text with {folder} the folder's path, {date} today's date text, {name} today's archive name.
std::string for_today(std::string text, const std::string& folder)
{
    // The braces are escaped because a bare { opens a repeat count in a regular expression.
    // Placeholders other than the three handled here, such as {address} and {any}, pass through
    // untouched and are left for matches().
    text = std::regex_replace(text, std::regex("\\{folder\\}"), folder);
    // The two date texts differ in shape: on 24 December 2026 {date} becomes 12-24-2026 and {name}
    // becomes 122426, with a two-digit year and no dashes.
    text = std::regex_replace(text, std::regex("\\{date\\}"), date_tool("+%m-%d-%Y"));
    return std::regex_replace(text, std::regex("\\{name\\}"), date_tool("+%m%d%y"));
}

// Compared byte for byte after the help runs, so a change of even the line ending by the program
// would show.
const std::string activity_log = "03:12 Caller 1 (Robin Holt) logged on at 2400 baud\r\n";

// Both usage texts are compared whole with the program's output, so a change of wording there has
// to be made here too. Their lines end in a bare LF, unlike the CR LF of the report.
const std::string kestrel_usage =
    "usage: kestrel [--dry-run] log-path [/k]\n"
    "       kestrel --help | -h | --version\n"
    "Archives the activity log at log-path with the archive program on the first line\n"
    "of kestrel.cfg in the current folder, run through the command interpreter that\n"
    "COMSPEC names (kestrel-command); with /k the log is kept. --dry-run makes every\n"
    "check of a run and shows its two commands, writing nothing. See kestrel(1).\n";
const std::string command_usage =
    "usage: kestrel-command [/C command]\n"
    "       kestrel-command --help | --version\n"
    "Runs one command line in the MS-DOS style (/C), or reads command lines from\n"
    "standard input until exit. See kestrel-command(1).\n";

// Each row gets a fresh folder that holds a log and a configuration. The option must end the run
// with status 0, its text alone on standard output, and the folder and both files exactly as they
// were.
TEST(HelpAndVersion, WrittenOnStandardOutputWithNothingTouched)
{
    struct Case {
        bool interpreter;  // kestrel-command instead of kestrel
        // What follows the program's name. At least one is needed, since the first one also labels
        // the row in a failure message.
        std::vector<std::string> arguments;
        std::string output;
    };
    // The rows in capitals show that letter case does not matter to the options. kestrel-command
    // also takes -h, although its usage text names only --help.
    const Case cases[] = {
        {false, {"--help"}, kestrel_usage},
        {false, {"--HELP"}, kestrel_usage},
        {false, {"-h"}, kestrel_usage},
        {false, {"-H"}, kestrel_usage},
        {true, {"-h"}, command_usage},
        {false, {"  --Version"}, "kestrel 1.0\n"},  // leading blanks of the tail are skipped
        {true, {"--help"}, command_usage},
        {true, {"--VERSION"}, "kestrel-command 1.0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[0]);
        ScratchFolder board;
        write_file(board.file("ACTIVITY.LOG"), activity_log);
        // With a configuration in place, a run cannot stop merely for lack of one, so an untouched
        // folder speaks for the option itself.
        write_file(board.file("kestrel.cfg"), "tar -rf\r\n");
        std::vector<std::string> arguments = {c.interpreter ? kestrel_command_binary() : kestrel_binary()};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        RunResult run =
            run_program_in(board.path, arguments, {"COMSPEC=" + kestrel_command_binary(), "PATH=/usr/bin:/bin"});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.output, c.output);
        EXPECT_EQ(run.errors, "");
        // The listing is compared as a whole set, so an archive or temporary file left behind
        // fails the test just as a deleted log does.
        EXPECT_EQ(folder_listing(board.path), (std::set<std::string>{"ACTIVITY.LOG", "kestrel.cfg"}));
        EXPECT_EQ(read_file(board.file("ACTIVITY.LOG")), activity_log);
        EXPECT_EQ(read_file(board.file("kestrel.cfg")), "tar -rf\r\n");
    }
}

// With a second word after it, --help is no longer an option: the whole tail is taken as the log
// path, joined by a blank and made upper case, and the report shows it as --HELP X.
TEST(HelpAndVersion, OnlyAsTheWholeCommandTail)
{
    ScratchFolder board;
    write_file(board.file("kestrel.cfg"), "tar -rf\r\n");
    RunResult run = run_program_in(board.path, {kestrel_binary(), "--help", "x"}, {"PATH=/usr/bin:/bin"});
    // Only a failure is asked for, not a particular status, and {any} lets the rest of the report
    // be what it may. What matters is that the tail was read as a path.
    EXPECT_NE(run.status, 0);
    EXPECT_TRUE(matches(run.output, std::string(banner_report) + "Source file name         > --HELP X\r\n{any}"));
}

// The line on standard error for each end of a run that the sysop must hear of.
TEST(StandardErrorLine, NamesTheCauseOfAFailedRun)
{
    // {folder} is the board's folder, {date} today's date text, {address} the call address.
    struct Case {
        const char* name;
        // A null pointer and an empty string are different cases: the first leaves the file out
        // and gives error 53, the second creates it with no bytes and gives error 62.
        const char* configuration;  // nullptr: no kestrel.cfg
        std::string comspec;        // empty: kestrel-command
        std::vector<std::string> arguments;
        // A run-time error's number is the exit status. A failed archive program gives 1 whatever
        // its own status was (3, 126 or 127 in the rows), and the early end gives 0 although it
        // too writes a line.
        int status;
        std::string report;  // standard output after the banner
        // The whole of standard error with its final line feed, compared exactly once the
        // placeholders are filled; empty when the run must write nothing there.
        std::string error;
    };
    // The opening lines that most rows share. How many further lines a row adds shows how far its
    // run came: without kestrel.cfg it stops after the date, while a COMSPEC that cannot be
    // started is noticed only after the archive name.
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
        // kestrel-command's own line comes first, then Kestrel's with the reason of 127.
        {"an archive program that is not installed", "pkzip -a\r\n", "", {"ACTIVITY.LOG"}, 1,
         dated + "Archive program used     > pkzip -a\r\nActivity log archived to > {name}\r\n"
                 "Bad command or file name\r\n"
                 "Archive program failed (exit status 127), activity log not deleted.\r\n",
         "kestrel-command: pkzip: not found in PATH /usr/bin:/bin\n"
         "kestrel: archive program \"pkzip -a\" failed with exit status 127 (a program it names was not found), "
         "ACTIVITY.LOG was not deleted\n"},
        {"an archive program that may not be run", "./fail.sh\r\n", "", {"ACTIVITY.LOG"}, 1,
         dated + "Archive program used     > ./fail.sh\r\nActivity log archived to > {name}\r\n"
                 "Bad command or file name\r\n"
                 "Archive program failed (exit status 126), activity log not deleted.\r\n",
         "kestrel-command: ./fail.sh: cannot be run: permission denied\n"
         "kestrel: archive program \"./fail.sh\" failed with exit status 126 (a program it names could not be run), "
         "ACTIVITY.LOG was not deleted\n"},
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
        // Indexed by the joined flag: 0 is the run with standard error in a file of its own, 1 the
        // run with both streams in one file.
        RunResult runs[2];
        std::string folders[2];
        for (bool joined : {false, true}) {
            // Each of the two runs needs its own folder, because a good run deletes the log and
            // would leave the second one nothing to archive.
            ScratchFolder board;
            folders[joined] = real_path(board);
            write_file(board.file("ACTIVITY.LOG"), activity_log);
            // Written as a plain file, not as a program, and two rows rely on that: "sh fail.sh"
            // reads it through the shell and ends with 3, while "./fail.sh" is refused for want of
            // execute permission and ends with 126.
            write_file(board.file("fail.sh"), "exit 3\n");
            if (c.configuration)
                write_file(board.file("kestrel.cfg"), c.configuration);
            std::vector<std::string> arguments = {kestrel_binary()};
            arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
            std::string comspec = c.comspec.empty() ? kestrel_command_binary() : c.comspec;
            std::vector<std::string> environment = {"COMSPEC=" + comspec, "PATH=/usr/bin:/bin"};
            runs[joined] = joined ? run_program_joined(board.path, arguments, environment)
                                  : run_program_in(board.path, arguments, environment);
        }
        const RunResult& own = runs[0];
        EXPECT_EQ(own.status, c.status);
        // An exact comparison, so a second line or a missing line feed fails. The folder is that
        // of run 0, whose output is the one looked at here.
        EXPECT_EQ(own.errors, for_today(c.error, folders[0]));
        // The report goes through matches() instead, because {address} and {any} are still in the
        // pattern after for_today() has filled in the rest.
        EXPECT_TRUE(matches(own.output, banner_report + for_today(c.report, folders[0])));
        // With standard error on standard output's file the line is left out: the report
        // has told it, byte for byte the same.
        EXPECT_EQ(runs[1].status, c.status);
        // The two runs had folders of their own, yet their reports can be compared directly:
        // {folder} stands only in the error texts, not in the report of any row.
        EXPECT_EQ(runs[1].output, own.output);
    }
}

// What an 80 x 25 terminal shows once a shell line has run there, standard error included.
std::string shown_in_terminal(const ScratchFolder& board, const std::string& line)
{
    TerminalOptions as_it_stands;
    as_it_stands.whole_line = true;
    // The echo must directly follow the line, as $? holds only the status of the last command. The
    // sleep then keeps the shell's place in the terminal, so that the screen can still be read
    // after the program has ended.
    TmuxTerminal terminal(board.path, line + "; echo $? > exit-status; exec sleep 600", as_it_stands);
    // EXPECT rather than ASSERT, because googletest's ASSERT macros return without a value and so
    // cannot stand in a function that returns a string.
    EXPECT_TRUE(terminal.started());
    // Only a line that ends with status 0 suits this helper; a run that ends in a run-time error
    // fails here.
    EXPECT_EQ(terminal.exit_status(), 0);
    return terminal.screen();
}

// The text without its blanks.
std::string without_blanks(const std::string& text)
{
    // Drops the space character alone. Line feeds are taken out beforehand by found_on_screen(),
    // which joins the rows.
    std::string kept;
    for (char c : text)
        if (c != ' ')
            kept += c;
    return kept;
}

// Where a text stands on the screen, its rows joined so that a line that wraps is found whole.
std::size_t found_on_screen(const std::string& screen, const std::string& text)
{
    // Blanks are left out of both: a row's trailing blanks are not shown.
    std::string joined;
    // Each row is added without its line feed, so the rows "kestrel: no arch" and "ive program"
    // are found as "kestrel:noarchiveprogram". Only text that a line feed ends is taken in.
    std::size_t row_start = 0;
    for (std::size_t end; (end = screen.find('\n', row_start)) != std::string::npos; row_start = end + 1)
        joined += screen.substr(row_start, end - row_start);
    // The result is an offset into the joined text without blanks, not a row or column. It serves
    // to tell which of two texts comes first, and is npos when the text is not there.
    return without_blanks(joined).find(without_blanks(text));
}

// On the screen's terminal the line comes below the report, once the terminal is given back.
TEST(StandardErrorLine, BelowTheReportOnTheTerminalThatTheScreenIsDrawnOn)
{
    // Without a usable tmux the test fails with the reason and the hint, instead of being passed
    // over in silence.
    ASSERT_EQ(tmux_refusal(), "") << "apt-get install tmux";
    ScratchFolder board;
    // A blank first line brings the early end, which exits with 0 as shown_in_terminal() demands
    // and needs no log in the folder.
    write_file(board.file("kestrel.cfg"), "\r\n");
    std::string kestrel = shell_quoted(kestrel_binary()) + " ACTIVITY.LOG";
    std::string shown = shown_in_terminal(board, kestrel);
    std::size_t report = found_on_screen(shown, "No archive program specified in KESTREL.CFG, program ended without functioning.");
    // Kept without a line feed, because the screen is searched with its rows joined; the
    // comparison with the error file below adds it.
    std::string line = "kestrel: no archive program on the first line of KESTREL.CFG in " + real_path(board) + ", nothing archived";
    ASSERT_NE(report, std::string::npos) << shown;
    // npos is the largest value of its type, so this comparison would also hold if the line were
    // missing altogether. The check after it is what rules that out.
    EXPECT_GT(found_on_screen(shown, line), report) << shown;
    EXPECT_NE(found_on_screen(shown, line), std::string::npos) << shown;

    // Standard error elsewhere gets it, and the screen does not.
    std::filesystem::remove(board.file("exit-status"));
    // The first call left its exit-status file in this same folder. It has to be removed before
    // this second call, or the old status could be taken for the new one.
    shown = shown_in_terminal(board, kestrel + " 2> error");
    EXPECT_EQ(shown.find("kestrel:"), std::string::npos) << shown;
    // The exact comparison also shows that nothing else went to standard error, drawing of the
    // screen included.
    EXPECT_EQ(read_file(board.file("error")), line + "\n");
}

// After a run-time error the line waits for the key: it stands below the key wait's message.
TEST(StandardErrorLine, OnTheTerminalAfterTheKeyWait)
{
    ASSERT_EQ(tmux_refusal(), "") << "apt-get install tmux";
    ScratchFolder board;
    TerminalOptions as_it_stands;
    as_it_stands.whole_line = true;
    // The folder holds no kestrel.cfg, so the run ends in error 53 and comes to the key wait. The
    // early end of the test above would not do, as it exits with 0.
    TmuxTerminal terminal(board.path, shell_quoted(kestrel_binary()) + " ACTIVITY.LOG; echo $? > exit-status; exec sleep 600",
                          as_it_stands);
    ASSERT_TRUE(terminal.started());
    // The message has to be on the screen before the next check: that the line is absent says
    // nothing until the run is known to be waiting.
    ASSERT_TRUE(eventually([&] { return terminal.shows_anywhere("Hit any key to return to system"); })) << terminal.screen();
    EXPECT_EQ(terminal.screen().find("kestrel:"), std::string::npos) << terminal.screen();
    ASSERT_TRUE(terminal.press_key_until_end("x"));
    EXPECT_EQ(terminal.exit_status(), 53);
    std::string shown = terminal.screen();
    std::string line = "kestrel: run-time error 53, File not found: no KESTREL.CFG in " + real_path(board);
    // Both texts are looked up in a screen read after the key, and their offsets give the order.
    // As above, a missing line would pass this comparison, hence the one that follows.
    EXPECT_GT(found_on_screen(shown, line), found_on_screen(shown, "Hit any key to return to system")) << shown;
    EXPECT_NE(found_on_screen(shown, line), std::string::npos) << shown;
}

// kestrel-command names the program it could not run, and where it looked, on standard error.
TEST(InterpreterErrorLine, NamesTheProgramAndWhereItLooked)
{
    // A row is one command line given to /C, with the environment it runs in and what each stream
    // and the exit status must then be.
    struct Case {
        const char* line;
        // A row that leaves PATH out tests the fallback: with HOME alone, the search goes through
        // /bin:/usr/bin and the line says that PATH is not set.
        std::vector<std::string> environment;
        std::string output;
        std::string errors;
        // 127 when no such program was found, 126 when the file is there but cannot be run.
        int status;
    };
    // A name without a slash is searched for, so its line tells the path that was searched. A name
    // with a slash is tried as it stands, and its line gives only the reason.
    const Case cases[] = {
        {"pkzip -a 010227 ACTIVITY.LOG", {"PATH=/usr/bin:/bin"}, "Bad command or file name\r\n",
         "kestrel-command: pkzip: not found in PATH /usr/bin:/bin\n", 127},
        {"pkzip -a", {"HOME=/"}, "Bad command or file name\r\n",
         "kestrel-command: pkzip: not found in /bin:/usr/bin (PATH is not set)\n", 127},
        {"/opt/pkzip/bin/pkzip -a", {"PATH=/usr/bin:/bin"}, "Bad command or file name\r\n",
         "kestrel-command: /opt/pkzip/bin/pkzip: no such program\n", 127},
        {"./NOTES.TXT", {"PATH=/usr/bin:/bin"}, "Bad command or file name\r\n",
         "kestrel-command: ./NOTES.TXT: cannot be run: permission denied\n", 126},
        // An escape in the name reaches standard error as text.
        {"pk\x1B[2Jzip", {"PATH=/usr/bin:/bin"}, "Bad command or file name\r\n",
         "kestrel-command: pk\\x1B[2Jzip: not found in PATH /usr/bin:/bin\n", 127},
        // With standard output redirected, the message goes to the file and the line still comes.
        {"pkzip > OUT.TXT", {"PATH=/usr/bin:/bin"}, "", "kestrel-command: pkzip: not found in PATH /usr/bin:/bin\n", 127},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        ScratchFolder folder;
        // Has to exist, and without execute permission, so that ./NOTES.TXT gets as far as being
        // refused (126) instead of not being found (127).
        write_file(folder.file("NOTES.TXT"), "notes\r\n");
        // The command line is passed as one argument, blanks and redirection included, so it is
        // the interpreter and not a shell that takes it apart.
        RunResult own = run_program_in(folder.path, {kestrel_command_binary(), "/C", c.line}, c.environment);
        EXPECT_EQ(own.output, c.output);
        EXPECT_EQ(own.errors, c.errors);
        EXPECT_EQ(own.status, c.status);
        // Standard error on standard output's file: the message alone, unless it went elsewhere.
        RunResult joined = run_program_joined(folder.path, {kestrel_command_binary(), "/C", c.line}, c.environment);
        // An empty output marks the row that sends the message to OUT.TXT. There the shared file
        // has not told the failure, so the error line is expected in it; in the other rows the
        // message stands there alone.
        EXPECT_EQ(joined.output, c.output.empty() ? c.errors : c.output);
        EXPECT_EQ(joined.status, c.status);
    }
}

// Calls the functions that build the texts directly, which covers causes such as a full disk or a
// device error without having to bring them about, and DOS paths on any host.
TEST(StandardErrorLine, FileCausesInPlainWords)
{
    struct Case {
        int number;
        const char* path;
        const char* cause;
    };
    // The folder is what stands before the last slash or backslash, except that a root keeps its
    // separator: /kestrel.cfg gives "/" and C:\KESTREL.CFG gives "C:\". A missing configuration is
    // named KESTREL.CFG in capitals however the path spells it, while an empty one is shown by its
    // path as given.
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
    // With an empty cause a full disk still gets words of its own after the colon, only without a
    // path.
    EXPECT_EQ(failure_line(error_disk_full, ""), "run-time error 61, Disk full: the disk is full");
    EXPECT_EQ(failure_line(error_file_not_found, "no KESTREL.CFG in /srv/bbs"),
              "run-time error 53, File not found: no KESTREL.CFG in /srv/bbs");
    // This message has no error number, so neither the "run-time error" opening nor a cause
    // follows the usual form: the text stands alone.
    EXPECT_EQ(failure_line(message_initialization_error, ""), "Error during run-time initialization");
}

// printable_text() must keep well-formed UTF-8 text as it is and turn control characters and
// malformed bytes into \xHH, two capital hex digits a byte, so that a file name cannot steer the
// terminal or break the line.
TEST(StandardErrorLine, OnlyPrintableCharactersReachIt)
{
    struct Case {
        const char* name;
        std::string text;
        std::string shown;
    };
    // Being well formed is not enough: C2 9B is valid UTF-8 for U+009B, a control, and is escaped
    // byte by byte. Its literal is split before 2J because a hex escape would take in the 2 as a
    // further digit. The malformed rows each break another rule: C0 AF spells a slash in two
    // bytes, ED A0 80 is U+D800, F4 90 80 80 is U+110000, and E2 82 lacks the last byte of the
    // euro sign E2 82 AC.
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
