// The screen on the Windows console: character cells written with the console API,
// bytes shown as code page 437 glyphs, light grey on black (attribute 07h).
#include "terminal.h"

#include <windows.h>

#include <vector>

#include "glyphs.h"
#include "host.h"

namespace {

constexpr WORD text_attribute = 0x07;

// The screen on the console's window, written through the console API.
struct ConsoleScreen final : Screen {
    HANDLE output = INVALID_HANDLE_VALUE;
    // The screen is the console's window, which may show any part of a taller buffer.
    SHORT left = 0, top = 0;
    int columns = 80, rows = 25;
    bool found = false;
    CONSOLE_CURSOR_INFO found_cursor {25, TRUE};
    WORD found_attributes = text_attribute;

    // The window, the attributes and the cursor as the console has them now.
    WORD attributes = text_attribute;
    COORD cursor {0, 0};

    // Reads the window, the attributes and the cursor; false where there is no console.
    bool read_window()
    {
        CONSOLE_SCREEN_BUFFER_INFO information {};
        if (!GetConsoleScreenBufferInfo(output, &information))
            return false;
        left = information.srWindow.Left;
        top = information.srWindow.Top;
        columns = information.srWindow.Right - information.srWindow.Left + 1;
        rows = information.srWindow.Bottom - information.srWindow.Top + 1;
        attributes = information.wAttributes;
        cursor = information.dwCursorPosition;
        return true;
    }
    // The buffer's cell of a screen row and column.
    COORD cell(int row, int column) const
    {
        return {static_cast<SHORT>(left + column - 1), static_cast<SHORT>(top + row - 1)};
    }
    // The buffer's rectangle of screen rows first_row to last_row.
    SMALL_RECT row_span(int first_row, int last_row) const
    {
        return {left, static_cast<SHORT>(top + first_row - 1), static_cast<SHORT>(left + columns - 1),
                static_cast<SHORT>(top + last_row - 1)};
    }

    void put_text(int row, int column, const Text& bytes) override
    {
        int count = static_cast<int>(bytes.size());
        if (count > columns - column + 1)
            count = columns - column + 1;
        if (count <= 0)
            return;
        std::vector<CHAR_INFO> cells(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            cells[static_cast<std::size_t>(i)].Char.UnicodeChar =
                static_cast<WCHAR>(glyph_character(static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)])));
            cells[static_cast<std::size_t>(i)].Attributes = text_attribute;
        }
        COORD start = cell(row, column);
        SMALL_RECT area {start.X, start.Y, static_cast<SHORT>(start.X + count - 1), start.Y};
        WriteConsoleOutputW(output, cells.data(), {static_cast<SHORT>(count), 1}, {0, 0}, &area);
    }
    void scroll_up(int top_row, int bottom_row) override
    {
        if (bottom_row <= top_row) {
            blank_row(top_row);
            return;
        }
        // Rows top_row + 1 to bottom_row move up one; the console blanks what they leave,
        // and nothing outside the clip (the last row in particular) changes.
        SMALL_RECT source = row_span(top_row + 1, bottom_row);
        SMALL_RECT clip = row_span(top_row, bottom_row);
        CHAR_INFO blank {};
        blank.Char.UnicodeChar = L' ';
        blank.Attributes = text_attribute;
        ScrollConsoleScreenBufferW(output, &source, &clip, cell(top_row, 1), &blank);
    }
    void scroll_whole_screen_up() override { scroll_up(1, rows); }
    void blank_row(int row) override
    {
        DWORD done = 0;
        FillConsoleOutputCharacterW(output, L' ', static_cast<DWORD>(columns), cell(row, 1), &done);
        FillConsoleOutputAttribute(output, text_attribute, static_cast<DWORD>(columns), cell(row, 1), &done);
    }
    void clear() override
    {
        read_window();
        for (int row = 1; row <= rows; ++row)
            blank_row(row);
        SetConsoleCursorPosition(output, cell(1, 1));
    }
    void bell() override
    {
        DWORD done = 0;
        WriteConsoleW(output, L"\a", 1, &done, nullptr);
    }
    void place_cursor(int row, int column) override { SetConsoleCursorPosition(output, cell(row, column)); }
    void take_over(int) override
    {
        if (!read_window())
            return;
        if (!found) {
            found_attributes = attributes;
            GetConsoleCursorInfo(output, &found_cursor);
            found = true;
        }
        CONSOLE_CURSOR_INFO hidden = found_cursor;
        hidden.bVisible = FALSE;
        SetConsoleCursorInfo(output, &hidden);
        SetConsoleTextAttribute(output, text_attribute);
    }
    void give_back() override
    {
        // Shown whatever was found: a cursor that Kestrel found hidden was hidden by no one
        // who will show it again.
        CONSOLE_CURSOR_INFO shown = found_cursor;
        if (shown.dwSize < 1 || shown.dwSize > 100)
            shown.dwSize = 25;
        shown.bVisible = TRUE;
        SetConsoleCursorInfo(output, &shown);
        SetConsoleTextAttribute(output, found_attributes);
    }
    bool query_cursor(int& row, int& column) override
    {
        // A command's output may have moved the window down the buffer: the screen is
        // where the window is now.
        if (!read_window())
            return false;
        row = cursor.Y - top + 1;
        column = cursor.X - left + 1;
        return true;
    }
};

ConsoleScreen console_screen;
bool screen_open = false;

}  // namespace

Screen* open_terminal_screen(bool full)
{
    // Redirected output still has the console window, when there is one, cleared.
    HANDLE output = full ? GetStdHandle(STD_OUTPUT_HANDLE)
                         : CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       nullptr, OPEN_EXISTING, 0, nullptr);
    if (output == INVALID_HANDLE_VALUE || output == nullptr)
        return nullptr;
    console_screen.output = output;
    if (!console_screen.read_window()) {
        if (!full)
            CloseHandle(output);
        return nullptr;
    }
    screen_open = true;
    return &console_screen;
}

void host_screen_size(int& columns, int& rows)
{
    if (screen_open && console_screen.read_window()) {
        columns = console_screen.columns;
        rows = console_screen.rows;
    }
}
