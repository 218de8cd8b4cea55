// File channels over real files: reading lines, appending, buffering, the checks and the
// host's own failures.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <vector>

#include "console.h"
#include "errors.h"
#include "program.h"
#include "files.h"
#include "host.h"
#include "test_support.h"

namespace {

// The size of a file as the file system gives it.
std::uintmax_t size_on_disk(const std::string& path)
{
    // Bytes still waiting in a channel's buffer are not counted here, and the buffering tests rely
    // on that to see when a block reaches the file.
    return std::filesystem::file_size(path);
}

// Appends the lines to a file through a channel, as the record is written.
void append_lines(const std::string& path, const std::vector<std::string>& lines, int number = 1)
{
    // A missing file is created by this open, so callers need not write one first.
    open_channel(path, number, ChannelMode::appending);
    for (const std::string& line : lines) {
        select_output_channel(number);
        write_line(line);
    }
    // The close matters: fewer than 512 buffered bytes reach the file only here, and the number
    // becomes free for the next open.
    close_channels({number});
}

// The file channels over plain redirected output, in a fresh folder.
struct FilesTest : ::testing::Test {
    ScratchFolder folder;
    void SetUp() override
    {
        attach_console(nullptr, 80, 25, true, true);
        start_file_channels();
    }
    // An empty list closes every channel. The tests share channel numbers, above all 1, and one
    // left open would make the next open of that number end with error 55. TearDown also runs
    // after a failed ASSERT.
    void TearDown() override { close_channels({}); }
};

// The text that the last, failing read_line leaves in its target; the death tests show
// it on standard error from the end sequence.
Text read_target;

// The end sequence's closing step of the death tests: the target on standard error.
void show_read_target()
{
    // EXPECT_EXIT runs its statement in a child process, so the parent cannot look at the variable
    // there. Standard error is the way back, and the expected pattern is searched in it.
    std::fprintf(stderr, "target: %s\n", read_target.c_str());
}

// Each case is used twice: the lines are read and compared in the test process, then a child reads
// the same file again and goes one read further, into the error.
struct ReadCase {
    const char* what;
    std::string bytes;
    std::vector<std::string> lines;  // what the reads deliver, in order
    // 62 stands for a read past the end of the text, 5 for a line longer than 32766 characters.
    int end_error;                   // the run-time error of the read after them
};

TEST_F(FilesTest, ReadLineTable)
{
    const std::string longest(32766, 'L');
    // 511 bytes and the CR fill the first 512-byte block exactly, so the D of DEF is the first
    // byte of the second block. If that byte were lost after the look for a line feed, the second
    // line would read EF.
    const std::string block_end(511, 'B');
    // The NUL case gives its length, 8, because a string made from the literal alone would stop at
    // the first NUL. Literals are split after \x1A because a hex escape takes in every hex digit
    // that follows: \x1A and ABC written together would be one escape.
    const ReadCase cases[] = {
        {"CR LF ends a line", "ABC\r\nDEF\r\n", {"ABC", "DEF"}, 62},
        {"a CR alone ends it and the next byte begins the next line", "ABC\rDEF", {"ABC", "DEF"}, 62},
        // Files written on this host end their lines with a line feed alone.
        {"a line feed alone ends a line", "ABC\nDEF\n", {"ABC", "DEF"}, 62},
        {"a single line feed", "\n", {""}, 62},
        // A line feed ends the line, the CR after it an empty one.
        {"a CR after a line feed", "A\n\rB\r\nC", {"A", "", "B", "C"}, 62},
        {"NUL bytes dropped", std::string("A\0B\0\r\n\0C", 8), {"AB", "C"}, 62},
        {"a Ctrl-Z ends the text, also for later reads", "XYZ\x1A" "MORE\r\n", {"XYZ"}, 62},
        {"the physical end ends the last line", "XYZ", {"XYZ"}, 62},
        {"a CR as the last byte", "XYZ\r", {"XYZ"}, 62},
        {"blanks, quotes and commas kept", "  \"PACK\", -A\t \r\n", {"  \"PACK\", -A\t "}, 62},
        {"an empty first line", "\r\nARJ A\r\n", {"", "ARJ A"}, 62},
        // The CR is the last byte of the first 512-byte block; the byte after it, read
        // from the next block, is put back.
        {"a line end across two blocks", block_end + "\rDEF", {block_end, "DEF"}, 62},
        {"an empty file", "", {}, 62},
        {"a Ctrl-Z as the first byte", "\x1A" "ABC\r\n", {}, 62},
        {"the longest line", longest + "\r\n", {longest}, 62},
        {"one character more", longest + "L\r\n", {}, 5},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = folder.file("READ.TXT");
        write_file(path, c.bytes);
        open_channel(path, 1, ChannelMode::reading);
        for (const std::string& expected : c.lines) {
            // The target starts with other text so that a read has to replace it. This counts most
            // for empty lines, where a read that stored nothing would otherwise pass.
            Text line = "old value";
            select_input_channel(1);
            read_line(line);
            EXPECT_EQ(line, expected);
        }
        // Every case uses channel 1 and the same file name, so the channel has to be free before
        // the next open.
        close_channels({1});

        auto read_past_the_lines = [&c, &path] {
            // Registered before the reads, because the failing read_line ends the program and
            // nothing after it in this lambda would run.
            register_closing_step(show_read_target);
            open_channel(path, 1, ChannelMode::reading);
            Text line;
            for (std::size_t i = 0; i < c.lines.size(); ++i) {
                select_input_channel(1);
                read_line(line);
            }
            // Set after the good reads and just before the failing one. Finding it unchanged shows
            // that a failed read stores nothing, not even the first part of a line that is too
            // long.
            read_target = "kept";
            select_input_channel(1);
            read_line(read_target);
        };
        // The exit status is the number of the run-time error. If the last read returned instead,
        // the program would end normally with status 0 and the case would fail.
        EXPECT_EXIT(run_as_program(folder.path, read_past_the_lines), ::testing::ExitedWithCode(c.end_error),
                    "target: kept");
    }
}

// The name on disk and the name opened are separate fields so that they can differ in case. An
// existing_name with empty contents makes an empty file, while nullptr makes none.
struct AppendCase {
    const char* what;
    const char* existing_name;  // nullptr: no file before
    std::string existing;
    const char* open_name;
    std::vector<std::string> lines;
    std::string expected;
};

TEST_F(FilesTest, AppendTable)
{
    // The digits are the lengths, which makes offsets easy to check: a byte placed after s871 is
    // at offset 871, one before the window of a 1,000-byte file, and one more o moves it to 872,
    // the window's first byte.
    const std::string s50(50, 'o'), s871(871, 'o'), s999(999, 'o');
    // The tails of p and q follow from the bytes written over. NEW with its line end is 5 bytes:
    // it replaces the Ctrl-Z and 4 of the 127 p, leaving 123. The 18 letters with their line end
    // are 20 bytes: they replace the Ctrl-Z and 19 of the 49 p, leaving 30.
    const AppendCase cases[] = {
        {"a missing file is created", nullptr, "", "NEW.LOG", {"FIRST", ""}, "FIRST\r\n\r\n"},
        {"an empty file", "EMPTY.LOG", "", "EMPTY.LOG", {"NEW"}, "NEW\r\n"},
        {"a last byte Ctrl-Z is written over", "LOG", s999 + "\x1A", "LOG", {"NEW"}, s999 + "NEW\r\n"},
        // 1,000 bytes: the window is bytes 872 to 999.
        {"a Ctrl-Z just before the last 128 bytes is not looked for", "LOG", s871 + "\x1A" + std::string(128, 'p'),
         "LOG", {"NEW"}, s871 + "\x1A" + std::string(128, 'p') + "NEW\r\n"},
        {"a Ctrl-Z at the first of the last 128 bytes", "LOG", s871 + "o\x1A" + std::string(127, 'p'), "LOG",
         {"NEW"}, s871 + "oNEW\r\n" + std::string(123, 'p')},
        {"text after the Ctrl-Z is written over as far as it reaches, the file keeps its length", "LOG",
         s50 + "\x1A" + std::string(49, 'p'), "LOG", {"ABCDEFGHIJKLMNOPQR"},
         s50 + "ABCDEFGHIJKLMNOPQR\r\n" + std::string(30, 'p')},
        // 200 bytes: the Ctrl-Z at 50 lies before the window (72 to 199), the one at 150 in it.
        {"the first Ctrl-Z of the window", "LOG", s50 + "\x1A" + std::string(99, 'p') + "\x1A" + std::string(49, 'q'),
         "LOG", {"NEW"}, s50 + "\x1A" + std::string(99, 'p') + "NEW\r\n" + std::string(45, 'q')},
        {"a long line stays one line", nullptr, "", "LONG.LOG", {std::string(300, 'W')},
         std::string(300, 'W') + "\r\n"},
        {"control bytes and Ctrl-Z written as they are", nullptr, "", "RAW.LOG", {"A\x1A" "B\x07\r"},
         "A\x1A" "B\x07\r\r\n"},
        {"the existing file whatever its case", "activity.log", "OLD\r\n", "ACTIVITY.LOG", {"NEW"},
         "OLD\r\nNEW\r\n"},
    };
    for (const AppendCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A folder for each case, since the listing below must hold exactly one file and several
        // cases use the same name.
        ScratchFolder here;
        if (c.existing_name)
            write_file(here.file(c.existing_name), c.existing);
        append_lines(here.file(c.open_name), c.lines);
        // An existing file keeps its own spelling: activity.log opened as ACTIVITY.LOG stays
        // activity.log, and no second file may appear beside it.
        std::string on_disk = c.existing_name ? c.existing_name : c.open_name;
        EXPECT_EQ(folder_listing(here.path), std::set<std::string>{on_disk});
        EXPECT_EQ(read_file(here.file(on_disk)), c.expected);
    }
}

TEST_F(FilesTest, RecordUnder512BytesReachesTheFileAtClose)
{
    std::string path = folder.file("ACTIVITY.LOG");
    write_file(path, "OLD\r\n");
    open_channel(path, 1, ChannelMode::appending);
    // Five lines of 40 characters and a line end make 5 * 42 = 210 bytes, well below the 512 that
    // would force a write.
    for (int i = 0; i < 5; ++i) {
        select_output_channel(1);
        write_line(std::string(40, 'R'));
    }
    // Only OLD and its line end are there; the 210 new bytes are still in the buffer.
    EXPECT_EQ(size_on_disk(path), 5u);
    close_channels({1});
    EXPECT_EQ(size_on_disk(path), 5u + 5 * 42);
}

TEST_F(FilesTest, LongerTextGoesOutIn512ByteBlocks)
{
    std::string path = folder.file("BLOCKS.LOG");
    open_channel(path, 1, ChannelMode::appending);
    select_output_channel(1);
    write_line(std::string(510, 'a'));  // 512 bytes: the buffer is full, not yet written
    EXPECT_EQ(size_on_disk(path), 0u);
    select_output_channel(1);
    write_line("b");  // 515
    // The first byte beyond 512 sends the full block out. Of the 515 bytes written so far, 3 stay
    // in the buffer.
    EXPECT_EQ(size_on_disk(path), 512u);
    select_output_channel(1);
    write_line(std::string(1000, 'c'));  // 1517
    // Two whole blocks are out, and the remaining 1517 - 1024 = 493 bytes wait for the close.
    EXPECT_EQ(size_on_disk(path), 1024u);
    close_channels({1});
    EXPECT_EQ(read_file(path), std::string(510, 'a') + "\r\nb\r\n" + std::string(1000, 'c') + "\r\n");
}

// The names are relative, so a case only means what it says while the child runs with the test's
// folder as its current directory.
struct OpenErrorCase {
    const char* what;
    std::string name;  // relative to the folder, which holds CONFIG.CFG and SUB
    ChannelMode mode;
    int error;
};

TEST(FileChecks, OpenRefusals)
{
    // What stands before a colon decides the error: C:LOG names a drive and gives 68, while the
    // colon in LO:G, tried in RefusedCharacters, is just a refused character and gives 64. The
    // directory is also opened as sub, which must find SUB whatever its case and give 75.
    const OpenErrorCase cases[] = {
        {"empty name", "", ChannelMode::reading, 52},
        {"empty name, appending", "", ChannelMode::appending, 52},
        {"missing file to read", "MISSING.CFG", ChannelMode::reading, 53},
        {"a directory read", "SUB", ChannelMode::reading, 75},
        {"a directory appended to", "sub", ChannelMode::appending, 75},
        {"missing directory, reading", "NOWHERE\\X.CFG", ChannelMode::reading, 76},
        {"missing directory, appending", "NOWHERE/X.LOG", ChannelMode::appending, 76},
        {"a file used as a directory", "CONFIG.CFG\\X.LOG", ChannelMode::appending, 76},
        {"drive letter", "C:LOG", ChannelMode::appending, 68},
        {"drive letter and root", "a:\\LOG", ChannelMode::reading, 68},
        {"the run-time's pipe device", "PIPE:", ChannelMode::appending, 68},
        {"star in the last component", "*.LOG", ChannelMode::appending, 64},
        {"question mark in the last component", "SUB\\LOG?", ChannelMode::appending, 64},
        {".. above the root", "/../LOG", ChannelMode::appending, 64},
        {"a blank inside a component", "MY LOG", ChannelMode::appending, 64},
        {"a blank ending a directory", "SUB /LOG", ChannelMode::appending, 64},
        {"a component too long for the host", std::string(256, 'N'), ChannelMode::appending, 64},
    };
    ScratchFolder folder;
    write_file(folder.file("CONFIG.CFG"), "tar -cf\r\n");
    std::filesystem::create_directory(folder.file("SUB"));
    // Taken before any open: appending creates a missing file, so a refusal that came too late
    // would leave a new name in the folder.
    const std::set<std::string> before = folder_listing(folder.path);
    for (const OpenErrorCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A refused open ends the program, so each case needs a child of its own. What the child
        // does to the folder outlasts it and can be checked from here.
        EXPECT_EXIT(run_as_program(folder.path, [&c] { open_channel(c.name, 1, c.mode); }),
                    ::testing::ExitedWithCode(c.error), "");
        EXPECT_EQ(folder_listing(folder.path), before);
    }
}

TEST(FileChecks, RefusedCharacters)
{
    ScratchFolder folder;
    std::string refused = "\"+,:;<=>[]|";
    for (int c = 1; c < 0x20; ++c)
        refused += static_cast<char>(c);
    // The loop starts at 1, and NUL is added as a single character; as a string literal it would
    // add nothing.
    refused += '\0';
    for (char c : refused) {
        // Shown as a number because most of these bytes have no printable form.
        SCOPED_TRACE(testing::Message() << "byte " << static_cast<int>(static_cast<unsigned char>(c)));
        // Built as a std::string so that a NUL stays inside the name: LO, NUL and G are four
        // bytes, not a name cut off after LO.
        std::string name = std::string("LO") + c + "G";
        EXPECT_EXIT(run_as_program(folder.path, [&name] { open_channel(name, 1, ChannelMode::appending); }),
                    ::testing::ExitedWithCode(64), "");
    }
    EXPECT_TRUE(folder_listing(folder.path).empty());
}

// Where a case has several steps, the last one is meant to fail. The exit status alone does not
// tell which step ended the program, so the earlier steps must be ones that succeed.
struct ChannelErrorCase {
    const char* what;
    std::function<void()> operations;
    int error;
};

TEST(FileChecks, ChannelRefusals)
{
    const ChannelErrorCase cases[] = {
        {"channel 0", [] { open_channel("LOG", 0, ChannelMode::appending); }, 52},
        {"channel 256", [] { open_channel("CONFIG.CFG", 256, ChannelMode::reading); }, 52},
        {"a channel already open",
         [] {
             open_channel("CONFIG.CFG", 1, ChannelMode::reading);
             // LOG is not open anywhere, so the 55 comes from the channel number being in use and
             // not from the file.
             open_channel("LOG", 1, ChannelMode::appending);
         },
         55},
        {"appending twice to one file under two names",
         [] {
             open_channel("log", 1, ChannelMode::appending);
             Text directory = std::filesystem::current_path().string();
             // Full path, backslashes, a detour through SUB and other case: the text differs in
             // every way from log, yet it leads to the same file. The clash must therefore be
             // found by the file itself and not by comparing names.
             open_channel(directory + "\\SUB\\..\\LOG", 2, ChannelMode::appending);
         },
         55},
        {"appending to a file open for reading",
         [] {
             open_channel("CONFIG.CFG", 1, ChannelMode::reading);
             open_channel("config.cfg", 2, ChannelMode::appending);
         },
         55},
        {"output to a reading channel",
         [] {
             open_channel("CONFIG.CFG", 1, ChannelMode::reading);
             select_output_channel(1);
         },
         54},
        {"input from an appending channel",
         [] {
             open_channel("LOG", 1, ChannelMode::appending);
             // An appending channel answers input with 62, the same error as reading past the end,
             // whereas output to a reading channel has its own, 54.
             select_input_channel(1);
         },
         62},
        {"output to a channel not open", [] { select_output_channel(3); }, 52},
        {"input from a channel not open", [] { select_input_channel(3); }, 52},
        {"input from channel 256", [] { select_input_channel(256); }, 52},
    };
    for (const ChannelErrorCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Some cases create LOG, which must not be there when the next case starts.
        ScratchFolder folder;
        write_file(folder.file("CONFIG.CFG"), "tar -cf\r\n");
        std::filesystem::create_directory(folder.file("SUB"));
        EXPECT_EXIT(run_as_program(folder.path, c.operations), ::testing::ExitedWithCode(c.error), "");
    }
}

TEST_F(FilesTest, ClosingAChannelNotOpenDoesNothing)
{
    std::string path = folder.file("LOG");
    open_channel(path, 1, ChannelMode::appending);
    select_output_channel(1);
    write_line("WAITING");
    // 2 is a valid number that is not open; 0 and 300 are outside the range from 1 to 255. Closing
    // passes over them all, although opening channel 0 is error 52, and it must not write out
    // channel 1 either.
    close_channels({2, 0, 300});
    EXPECT_EQ(size_on_disk(path), 0u);
    close_channels({1});
    // The second close finds nothing open. The comparison below would show the line twice if the
    // buffer were written again.
    close_channels({1});
    EXPECT_EQ(read_file(path), "WAITING\r\n");
}

TEST_F(FilesTest, EmptyListClosesEveryChannel)
{
    // 255 is the highest valid number, so a loop over the channels that stops one short would
    // leave its line unwritten.
    const int numbers[] = {1, 2, 255};
    for (int number : numbers) {
        open_channel(folder.file("LOG" + std::to_string(number)), number, ChannelMode::appending);
        select_output_channel(number);
        write_line("LINE " + std::to_string(number));
    }
    close_channels({});
    for (int number : numbers) {
        EXPECT_EQ(read_file(folder.file("LOG" + std::to_string(number))), "LINE " + std::to_string(number) + "\r\n");
        // The number is free again.
        open_channel(folder.file("LOG" + std::to_string(number)), number, ChannelMode::reading);
    }
}

TEST(FileEnd, EndSequenceWritesWhatIsBuffered)
{
    ScratchFolder folder;
    // There is no close in this lambda: returning from it is the normal end of the program, and
    // the line can reach the file only through the end sequence.
    auto write_and_end = [] {
        open_channel("NORMAL.LOG", 1, ChannelMode::appending);
        select_output_channel(1);
        write_line("BEFORE THE END");
    };
    EXPECT_EXIT(run_as_program(folder.path, write_and_end), ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(read_file(folder.file("NORMAL.LOG")), "BEFORE THE END\r\n");

    auto write_and_fail = [] {
        open_channel("FAILED.LOG", 1, ChannelMode::appending);
        select_output_channel(1);
        write_line("BEFORE THE ERROR");
        // Channel 1 is still open, so this ends the program with 55 while the earlier line is
        // buffered. The number is refused before the file is touched, which is why OTHER.LOG must
        // not exist afterwards.
        open_channel("OTHER.LOG", 1, ChannelMode::appending);
    };
    EXPECT_EXIT(run_as_program(folder.path, write_and_fail), ::testing::ExitedWithCode(55), "");
    EXPECT_EQ(read_file(folder.file("FAILED.LOG")), "BEFORE THE ERROR\r\n");
    EXPECT_FALSE(file_exists(folder.file("OTHER.LOG")));
}

// A terminal named as the log is a device: each line goes out whole at once, no Ctrl-Z.
TEST_F(FilesTest, TerminalAsTheLogGetsEachLineAtOnce)
{
    PseudoTerminal terminal(true);
    ASSERT_TRUE(terminal.ready());
    open_channel(terminal.path(), 1, ChannelMode::appending);
    select_output_channel(1);
    // The Ctrl-Z is left out on a terminal, so AB arrives, whereas a channel on a disk file writes
    // the same byte as it is, as the append table shows.
    write_line("A\x1A" "B");
    // Shown before the channel is closed: a device's line is not held in a buffer.
    EXPECT_EQ(visible_bytes(terminal.shown()), visible_bytes("AB\r\n"));
    close_channels({1});
}

// The targets of the descriptors that a child of this process sees.
std::string descriptors_of_a_child(const std::string& folder)
{
    // $$ is the shell's own process id, so the listing covers the descriptors the shell inherited,
    // and ls -l prints the path behind each one.
    return run_program_in(folder, {"/bin/sh", "-c", "ls -l /proc/$$/fd"}).output;
}

TEST_F(FilesTest, DescriptorsClosedOnExec)
{
    std::string log = folder.file("ACTIVITY.LOG"), configuration = folder.file("KESTREL.CFG");
    write_file(configuration, "tar -cf\r\n");
    open_channel(log, 1, ChannelMode::appending);
    open_channel(configuration, 2, ChannelMode::reading);
    std::string seen = descriptors_of_a_child(folder.path);
    EXPECT_NE(seen.find("0 -> /dev/null"), std::string::npos) << seen;  // the listing itself worked
    // Looking for a missing name would also succeed on an empty listing, so these two checks mean
    // something only together with the /dev/null check before them.
    EXPECT_EQ(seen.find(log), std::string::npos) << seen;
    EXPECT_EQ(seen.find(configuration), std::string::npos) << seen;
}

TEST_F(FilesTest, AppendingGoesToTheEndAsItIsWhenWritten)
{
    std::string path = folder.file("ACTIVITY.LOG");
    write_file(path, "OLD\r\n");
    open_channel(path, 1, ChannelMode::appending);
    select_output_channel(1);
    write_line("KESTREL");
    // The board writes a line while the record waits in the channel's buffer.
    int board = open(path.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(board, 0);
    ASSERT_EQ(write(board, "BOARD\r\n", 7), 7);
    close(board);
    // KESTREL is written now and must go to offset 12, the present end (5 + 7). A position
    // remembered from the open would be 5 and would write over BOARD.
    close_channels({1});
    EXPECT_EQ(read_file(path), "OLD\r\nBOARD\r\nKESTREL\r\n");
}

// A file's size through the host follows its own writes, and from then on another program's.
TEST_F(FilesTest, HostSizeFollowsWritesThroughTheDescriptor)
{
    std::string path = folder.file("ACTIVITY.LOG");
    write_file(path, "OLD\r\n");
    int handle = -1;
    ASSERT_EQ(host_open_file(path, OpenMode::appending, handle), HostCondition::none);
    std::uint64_t size = 0;
    // The size is asked for on the same descriptor before, between and after the writes, so a
    // value stored at the first call and never renewed would show: 5, then 5 + 5 = 10, then 10 + 7
    // = 17.
    ASSERT_EQ(host_file_size(handle, size), HostCondition::none);
    EXPECT_EQ(size, 5u);
    std::size_t written = 0;
    ASSERT_EQ(host_write(handle, "NEW\r\n", 5, written), HostCondition::none);
    ASSERT_EQ(host_file_size(handle, size), HostCondition::none);
    EXPECT_EQ(size, 10u);
    int board = open(path.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(board, 0);
    ASSERT_EQ(write(board, "BOARD\r\n", 7), 7);
    close(board);
    ASSERT_EQ(host_file_size(handle, size), HostCondition::none);
    EXPECT_EQ(size, 17u);
    FileIdentity identity;
    ASSERT_EQ(host_file_identity(handle, identity), HostCondition::none);
    struct stat status {};
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_EQ(identity.inode, static_cast<std::uint64_t>(status.st_ino));
    // This handle was opened directly through the host and has no channel number, so the test
    // closes it itself.
    host_close(handle);
}

// A file in a held folder is reached through what was held, whatever its name comes to lead to.
TEST(HeldFolders, FilesInAHeldFolderAreReachedThroughIt)
{
    ScratchFolder folder;
    std::string base = std::filesystem::canonical(folder.path).string();
    std::filesystem::create_directory(base + "/A");
    write_file(base + "/A/LOG", "held\r\n");
    Text refused;
    // Holding has to come before the rename: from here on, names under A are expected to lead to
    // the folder held now, wherever it is moved.
    ASSERT_EQ(host_hold_folder(base + "/A", false, refused), HostCondition::none);
    // The folder goes away under another name; a new one takes its name.
    ASSERT_EQ(rename((base + "/A").c_str(), (base + "/B").c_str()), 0);
    std::filesystem::create_directory(base + "/A");
    // The same file name with other contents, so the bytes read tell which of the two folders was
    // reached.
    write_file(base + "/A/LOG", "swapped\r\n");
    int handle = -1;
    ASSERT_EQ(host_open_file(base + "/A/LOG", OpenMode::reading, handle), HostCondition::none);
    char bytes[16] = {};
    std::size_t delivered = 0;
    EXPECT_EQ(host_read(handle, bytes, sizeof bytes, delivered), HostCondition::none);
    EXPECT_EQ(std::string(bytes, delivered), "held\r\n");
    host_close(handle);
    struct stat status {};
    ASSERT_EQ(stat((base + "/B/LOG").c_str(), &status), 0);
    FileIdentity identity;
    // Asked by the name under A, the identity must be that of the file now found under B.
    ASSERT_TRUE(host_path_identity(base + "/A/LOG", identity));
    EXPECT_EQ(identity.inode, static_cast<std::uint64_t>(status.st_ino));
    // Creating and removing go through the held folder as well: the name says A, but the file
    // appears in B and later disappears from there, and the new A never holds it.
    EXPECT_EQ(host_create_file(base + "/A/NEW"), HostCondition::none);
    EXPECT_TRUE(file_exists(base + "/B/NEW"));
    EXPECT_FALSE(file_exists(base + "/A/NEW"));
    EXPECT_EQ(host_remove_file(base + "/A/NEW"), HostCondition::none);
    EXPECT_FALSE(file_exists(base + "/B/NEW"));
    // The refusal of a symbolic link is checked only when the test runs as root; for other users
    // the test ends here.
    if (geteuid() != 0)
        return;
    // The link points to LOG beside it, a file that exists and was readable above, so the refusal
    // concerns the link and not a missing target.
    ASSERT_EQ(symlink("LOG", (base + "/B/LINK").c_str()), 0);
    EXPECT_EQ(host_open_file(base + "/A/LINK", OpenMode::reading, handle), HostCondition::access_denied);
}

// The end sequence writes out every channel still open, at the normal end and at a fatal one.
TEST(FileEnd, EveryOpenChannelIsWrittenOutAtTheEnd)
{
    ScratchFolder folder;
    write_file(folder.file("EMPTY.TXT"), "");
    // Channel 3 is opened for reading on an empty file. The first run only leaves it open among
    // the writers; the second run uses it to provoke the error.
    auto write_three = [] {
        open_channel("EMPTY.TXT", 3, ChannelMode::reading);
        for (int number : {1, 2, 255}) {
            open_channel("CHANNEL" + std::to_string(number) + ".LOG", number, ChannelMode::appending);
            select_output_channel(number);
            write_line("LINE " + std::to_string(number));
        }
    };
    EXPECT_EXIT((run_as_program(folder.path, write_three)), ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(read_file(folder.file("CHANNEL1.LOG")), "LINE 1\r\n");
    EXPECT_EQ(read_file(folder.file("CHANNEL2.LOG")), "LINE 2\r\n");
    EXPECT_EQ(read_file(folder.file("CHANNEL255.LOG")), "LINE 255\r\n");
    // Reading past the end of the empty file: 62, with the three channels still open.
    auto write_three_and_fail = [write_three] {
        // Runs in a new child over the files the first run left behind. Appending puts each line
        // after the old one, so two equal lines in a file show that the failing run wrote its own.
        write_three();
        select_input_channel(3);
        Text line;
        read_line(line);
    };
    EXPECT_EXIT((run_as_program(folder.path, write_three_and_fail)), ::testing::ExitedWithCode(62), "");
    EXPECT_EQ(read_file(folder.file("CHANNEL1.LOG")), "LINE 1\r\nLINE 1\r\n");
    EXPECT_EQ(read_file(folder.file("CHANNEL2.LOG")), "LINE 2\r\nLINE 2\r\n");
    EXPECT_EQ(read_file(folder.file("CHANNEL255.LOG")), "LINE 255\r\nLINE 255\r\n");
}

}  // namespace
