#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "call_site.h"
#include "console.h"
#include "terminal.h"
#include "test_support.h"

namespace {

// A screen of rows x columns bytes, as the console leaves its cells; the cursor query
// answers whatever position a command is made to leave.
struct MemoryScreen final : Screen {
    int rows;
    int columns;
    std::vector<std::string> cells;
    int bells = 0;
    bool answers_query = false;
    int answer_row = 0;
    int answer_column = 0;

    MemoryScreen(int rows_, int columns_) : rows(rows_), columns(columns_), cells(rows_, blank()) {}

    std::string blank() const { return std::string(static_cast<std::size_t>(columns), ' '); }
    void put_text(int row, int column, const Text& bytes) override
    {
        ASSERT_TRUE(row >= 1 && row <= rows) << "row " << row;
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            int at = column + static_cast<int>(i);
            ASSERT_TRUE(at >= 1 && at <= columns) << "column " << at;
            cells[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(at - 1)] = bytes[i];
        }
    }
    void scroll_up(int top, int bottom) override
    {
        for (int row = top; row < bottom; ++row)
            cells[static_cast<std::size_t>(row - 1)] = cells[static_cast<std::size_t>(row)];
        cells[static_cast<std::size_t>(bottom - 1)] = blank();
    }
    void scroll_whole_screen_up() override { scroll_up(1, rows); }
    void blank_row(int row) override { cells[static_cast<std::size_t>(row - 1)] = blank(); }
    void clear() override { cells.assign(static_cast<std::size_t>(rows), blank()); }
    void bell() override { ++bells; }
    void place_cursor(int, int) override {}
    bool query_cursor(int& row, int& column) override
    {
        if (!answers_query)
            return false;
        row = answer_row;
        column = answer_column;
        return true;
    }

    // Every row without its trailing blanks.
    std::vector<std::string> shown() const
    {
        std::vector<std::string> text;
        for (const std::string& row : cells)
            text.push_back(row.substr(0, row.find_last_not_of(' ') + 1));
        return text;
    }
};

// The rows expected on a 25-row screen: the given ones from the top, the rest blank.
std::vector<std::string> rows_of(std::vector<std::string> top_rows)
{
    top_rows.resize(25);
    return top_rows;
}

// The same with the given rows from first_row on.
std::vector<std::string> screen_from(int first_row, const std::vector<std::string>& rows)
{
    std::vector<std::string> screen(25);
    for (std::size_t i = 0; i < rows.size(); ++i)
        screen[static_cast<std::size_t>(first_row - 1) + i] = rows[i];
    return screen;
}

// The lines "line FIRST" to "line LAST".
std::vector<std::string> numbered_lines(int first, int last)
{
    std::vector<std::string> lines;
    for (int i = first; i <= last; ++i)
        lines.push_back("line " + std::to_string(i));
    return lines;
}

// The second list after the first.
std::vector<std::string> joined(std::vector<std::string> first, const std::vector<std::string>& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

class ConsoleTest : public ::testing::Test {
protected:
    MemoryScreen screen{25, 80};

    void SetUp() override
    {
        attach_console(&screen, 80, 25, false, false);
        clear_screen();
    }

    // A command runs: it writes on the screen and leaves the cursor where the query
    // then answers (or the terminal does not answer at all).
    void run_command_that_writes(int row, const std::string& output, bool answers, int answer_row,
                                 int answer_column)
    {
        give_back_console();
        if (!output.empty())
            screen.put_text(row, 1, output);
        screen.answers_query = answers;
        screen.answer_row = answer_row;
        screen.answer_column = answer_column;
        take_back_console();
    }
};

const std::string a78(78, 'a');
const std::string a79(79, 'a');
const std::string a80(80, 'a');
const std::string b100 = std::string(50, 'b') + std::string(50, 'B');

struct LineCase {
    const char* name;
    std::vector<std::string> lines;  // written one write_line each, after clear_screen
    std::vector<std::string> rows;   // the screen afterwards, without trailing blanks
    int bells;
};

TEST_F(ConsoleTest, LinesOnTheScreen)
{
    const LineCase cases[] = {
        {"empty text", {"", "next"}, rows_of({"", "next"}), 0},
        // The pending wrap: the line end of a full row does not leave an empty row.
        {"80 characters", {a80, "next"}, rows_of({a80, "next"}), 0},
        {"100 characters", {b100, "next"}, rows_of({b100.substr(0, 80), b100.substr(80), "next"}), 0},
        {"carriage return and line feed inside", {"ab\rcd\nef", "next"}, rows_of({"ab", "cd", "ef", "next"}), 0},
        {"tab stops",
         {"a\tb", "1234567\tc", "12345678\td", "next"},
         rows_of({"a       b", "1234567 c", "12345678        d", "next"}),
         0},
        // Spaces of a tab wrap like glyphs: the tab fills columns 79 and 80, x wraps.
        {"tab at the end of a row", {a78 + "\tx", "next"}, rows_of({a78, "x", "next"}), 0},
        {"01h is a glyph", {"a\x01" "b", "next"}, rows_of({"a\x01" "b", "next"}), 0},
        {"bell", {"a\x07" "b"}, rows_of({"ab"}), 1},
        // 0Bh: to row 1, column 1; "cd" overwrites "fi", then "next" overwrites "seco".
        {"0Bh", {"first", "second", "ab\x0B" "cd", "next"}, rows_of({"cdrst", "nextnd", "ab"}), 0},
        {"0Ch", {"first", "ab\x0C" "cd", "next"}, rows_of({"cd", "next"}), 0},
        // 1Ch from the last column goes to column 1 of the next row.
        {"1Ch", {"a\x1C" "b", a79 + "\x1C" "c", "next"}, rows_of({"a b", a79, "c", "next"}), 0},
        // 1Dh stays in column 1 on row 1, and goes from column 1 to the end of the row above.
        {"1Dh",
         {"\x1D" "x", "ab\x1D" "c", "\x1D" "y", "next"},
         rows_of({"x", "ac" + std::string(77, ' ') + "y", "next"}),
         0},
        // 1Eh does not go above row 1; from row 3 it goes to row 2, same column.
        {"1Eh", {"\x1E" "a", "first", "ab\x1E" "cd", "next"}, rows_of({"a", "ficdt", "next"}), 0},
        {"1Eh from row 2", {"first", "ab\x1E" "cd", "next"}, rows_of({"ficdt", "next"}), 0},
        {"1Fh", {"ab\x1F" "cd", "next"}, rows_of({"ab", "  cd", "next"}), 0},
        // On the window's last row 1Fh stays, and 1Ch stays in the last column; the line
        // end then scrolls the window.
        {"1Fh on the last row of the window",
         joined(numbered_lines(1, 23), {"ab\x1F" "cd"}),
         rows_of(joined(numbered_lines(2, 23), {"abcd"})),
         0},
        {"1Ch on the last row of the window",
         joined(numbered_lines(1, 23), {a79 + "\x1C" "c"}),
         rows_of(joined(numbered_lines(2, 23), {a79 + "c"})),
         0},
        // After a full last row (the pending wrap) 1Ch goes back to the last column.
        {"1Ch after a full last row of the window",
         joined(numbered_lines(1, 23), {a80 + "\x1C" "c"}),
         rows_of(joined(numbered_lines(2, 23), {a79 + "c"})),
         0},
    };
    for (const LineCase& c : cases) {
        SetUp();
        for (const std::string& line : c.lines)
            write_line(line);
        EXPECT_EQ(screen.shown(), c.rows) << c.name;
        EXPECT_EQ(screen.bells, c.bells) << c.name;
        screen.bells = 0;
    }
}

TEST_F(ConsoleTest, WindowScrollsAndTheLastRowStays)
{
    // Whatever stands on row 25 shows whether a scroll ever reaches it.
    screen.put_text(25, 1, "last row");
    for (const std::string& line : numbered_lines(1, 23))
        write_line(line);
    EXPECT_EQ(screen.shown()[23], "");

    write_line("line 24");
    EXPECT_EQ(screen.shown(), joined(numbered_lines(2, 24), {"", "last row"}));

    write_line("line 25");
    EXPECT_EQ(screen.shown(), joined(numbered_lines(3, 25), {"", "last row"}));
}

TEST_F(ConsoleTest, ClearScreenBlanksTheLastRowToo)
{
    write_line("report");
    screen.put_text(25, 1, "last row");
    clear_screen();
    write_line("again");
    EXPECT_EQ(screen.shown(), rows_of({"again"}));
}

struct AfterCommandCase {
    const char* name;
    int output_row;            // where the command wrote its output
    std::string output;        // what it wrote there
    bool answers;              // whether the terminal answers the cursor query
    int cursor_row, cursor_column;
    std::string text;          // the console's next line
    std::vector<std::string> rows;
};

TEST_F(ConsoleTest, OutputContinuesWhereACommandLeftTheCursor)
{
    const std::string c40(40, 'c');
    const std::string f40(40, 'f');
    const std::string f41(41, 'f');
    const AfterCommandCase cases[] = {
        // The command ended its line: the text goes where it left the cursor.
        {"at column 1", 5, c40, true, 6, 1, f40, screen_from(5, {c40, f40, "next"})},
        // Within the window, a text that fits in the rest of the row the command left goes
        // on in that row; one that does not starts on the next.
        {"fits in the rest of the row", 5, c40, true, 5, 41, f40, screen_from(5, {c40 + f40, "next"})},
        {"one character too long", 5, c40, true, 5, 41, f41, screen_from(5, {c40, f41, "next"})},
        {"one character in the last column", 5, a79, true, 5, 80, "x", screen_from(5, {a79 + "x", "next"})},
        {"two characters at the last column", 5, a79, true, 5, 80, "xy", screen_from(5, {a79, "xy", "next"})},
        {"in the middle of the window's last row", 24, c40, true, 24, 41, "x", screen_from(22, {c40 + "x", "next"})},
        // No answer: the start of the window's last row. From there each line end
        // scrolls the window, in these three cases as in the last two.
        {"terminal does not answer", 1, "", false, 0, 0, "after", screen_from(22, {"after", "next"})},
        // The command's output scrolled the whole screen: its last line is on row 24 and
        // the cursor on row 25. The screen moves up so that row 25 is blank again.
        {"cursor on the last row", 24, "command output", true, 25, 1, "after",
         screen_from(21, {"command output", "after", "next"})},
        // A partial line on row 25 moves up with the screen, and the text begins on the
        // next row.
        {"cursor in the middle of the last row", 25, "prompt", true, 25, 7, "after",
         screen_from(21, {"prompt", "after", "next"})},
    };
    for (const AfterCommandCase& c : cases) {
        SetUp();
        run_command_that_writes(c.output_row, c.output, c.answers, c.cursor_row, c.cursor_column);
        write_line(c.text);
        write_line("next");
        EXPECT_EQ(screen.shown(), c.rows) << c.name;
    }
}

// Captures what the console writes to standard output while redirected.
std::string redirected_output_of(const std::vector<std::string>& lines)
{
    ScratchFolder folder;
    std::string path = folder.file("output");
    std::fflush(stdout);
    int saved = dup(1);
    int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(file, 1);
    close(file);
    attach_console(nullptr, 80, 25, true, false);
    for (const std::string& line : lines)
        write_line(line);
    send_waiting_output();
    dup2(saved, 1);
    close(saved);
    return read_file(path);
}

TEST(RedirectedConsole, WritesTheBytesOfEachLine)
{
    std::string output = redirected_output_of({
        "",
        "a\tb",
        "x\ry\nz",
        std::string("a\0b", 3),  // zero bytes are left out
        "\x01\x07\x0B\x0C\x1B",  // other control bytes pass unchanged
        a80 + "b",               // no wrapping in a byte stream
        // The same bytes past the first eight of a line, where runs are taken eight at a time.
        std::string("ordinary x\ry\nz!!\0\x01\x1F ~", 21),
    });
    EXPECT_EQ(output, "\r\n"
                      "a\tb\r\n"
                      "x\r\ny\r\nz\r\n"
                      "ab\r\n"
                      "\x01\x07\x0B\x0C\x1B\r\n" +
                          a80 + "b\r\n"
                          "ordinary x\r\ny\r\nz!!\x01\x1F ~\r\n");
}

struct GlyphCase {
    unsigned char byte;
    bool utf8;
    std::string shown;
};

TEST(Glyphs, CodePage437InUtf8OrQuestionMark)
{
    const GlyphCase cases[] = {
        {0x01, true, "\xE2\x98\xBA"},   // U+263A
        {0xB3, true, "\xE2\x94\x82"},   // U+2502
        {0x7F, true, "\xE2\x8C\x82"},   // U+2302
        {0x1B, true, "\xE2\x86\x90"},   // U+2190, never ESC itself
        {0x82, true, "\xC3\xA9"},       // U+00E9
        {0xFF, true, "\xC2\xA0"},       // U+00A0
        {0x00, true, " "},
        {'A', true, "A"},
        {0x01, false, "?"},
        {0x1B, false, "?"},
        {0xB3, false, "?"},
        {0x7F, false, "?"},
        {'~', false, "~"},
    };
    for (const GlyphCase& c : cases)
        EXPECT_EQ(glyph_bytes(c.byte, c.utf8), c.shown) << "byte " << int(c.byte) << " utf8 " << c.utf8;
}

// The glyphs of 80h to FFh, against the host's own code page 437 converter.
TEST(Glyphs, UpperHalfAsIconvReadsCodePage437)
{
    ScratchFolder folder;
    std::string bytes, shown;
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
        bytes += static_cast<char>(byte);
        shown += glyph_bytes(static_cast<unsigned char>(byte), true);
    }
    write_file(folder.file("CP437"), bytes);
    RunResult converted = run_program_in(folder.path, {"iconv", "-f", "CP437", "-t", "UTF-8", "CP437"});
    ASSERT_EQ(converted.status, 0) << converted.errors;
    EXPECT_EQ(shown, converted.output);
}

TEST(Glyphs, NoByteReachesTheTerminalAsAControl)
{
    for (bool utf8 : {false, true}) {
        for (int byte = 0; byte <= 0xFF; ++byte) {
            std::string shown = glyph_bytes(static_cast<unsigned char>(byte), utf8);
            ASSERT_FALSE(shown.empty()) << byte;
            for (std::size_t i = 0; i < shown.size(); ++i) {
                unsigned char b = static_cast<unsigned char>(shown[i]);
                EXPECT_TRUE(b >= 0x20 && b != 0x7F) << "byte " << byte << " gives " << int(b);
                // C1 controls, 80h to 9Fh, are C2 80 to C2 9F in UTF-8.
                if (b == 0xC2 && i + 1 < shown.size()) {
                    EXPECT_GE(static_cast<unsigned char>(shown[i + 1]), 0xA0) << "byte " << byte;
                }
            }
            if (!utf8) {
                EXPECT_EQ(shown.size(), 1u) << byte;
            }
        }
    }
}

struct PlainLinesCase {
    std::string bytes;  // as the redirected report has them
    bool utf8;
    std::string shown;
};

TEST(Glyphs, PlainLinesOnATerminalShowEveryByte)
{
    const PlainLinesCase cases[] = {
        // The line ends and the bell keep their meaning.
        {"ab\r\ncd\r\n", true, "ab\r\ncd\r\n"},
        {"a\x07" "b\r\n", true, "a\x07" "b\r\n"},
        // ESC, a C1 control (9Bh, CSI) and the other control bytes are glyphs.
        {"\x1b]2;T\x9b" "2J\x0C\x7F\r\n", true, "\xE2\x86\x90]2;T\xC2\xA2" "2J\xE2\x99\x80\xE2\x8C\x82\r\n"},
        {"\x1b\x9b\x82\r\n", false, "???\r\n"},
        // A tab is spaces to the next tab stop, counted from each line's start.
        {"\tx\r\n1234567\ty\r\n12345678\tz\r\n", true, "        x\r\n1234567 y\r\n12345678        z\r\n"},
    };
    for (const PlainLinesCase& c : cases)
        EXPECT_EQ(terminal_lines(c.bytes, c.utf8), c.shown) << ::testing::PrintToString(c.bytes);
}

}  // namespace
