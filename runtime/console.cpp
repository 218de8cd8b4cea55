#include "console.h"

#include <cstdint>
#include <cstring>

#include "call_site.h"
#include "glyphs.h"
#include "host.h"
#include "terminal.h"

ConsoleState console;
void (*channel_line_writer)(int channel, const Text& text) = nullptr;

namespace {

// Glyphs waiting to be put on the screen as one run of cells on the current row.
Text pending_glyphs;
int pending_row = 0;
int pending_column = 0;

// Where the run of bytes from 20h up that begins at start ends, read eight bytes at a time.
std::size_t end_of_ordinary_run(const Text& text, std::size_t start)
{
    // Every byte that a line treats specially, on the screen or redirected, lies below 20h.
    const char* bytes = text.data();
    std::size_t end = start;
    for (; end + 8 <= text.size(); end += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes + end, 8);
        // Set in a byte's top bit exactly when some byte of the word is below 20h.
        if ((word - 0x2020202020202020u) & ~word & 0x8080808080808080u)
            break;
    }
    while (end < text.size() && static_cast<unsigned char>(bytes[end]) >= 0x20)
        ++end;
    return end;
}

// The waiting glyphs onto the screen as one run of cells.
void flush_glyphs()
{
    if (!pending_glyphs.empty())
        console.screen->put_text(pending_row, pending_column, pending_glyphs);
    pending_glyphs.clear();
}

// The screen taken over at its first use.
void use_screen()
{
    if (console.screen_used)
        return;
    console.screen_used = true;
    console.screen->take_over(console.window_bottom);
}

// The cursor at the text position; a pending wrap shows in the row's last column.
void place_cursor()
{
    flush_glyphs();
    int column = console.column > console.width ? console.width : console.column;
    console.screen->place_cursor(console.row, column);
}

// Column 1 of the next row, the window scrolled at its last row.
void new_line()
{
    flush_glyphs();
    console.column = 1;
    if (console.row >= console.window_bottom) {
        console.screen->scroll_up(console.window_top, console.window_bottom);
        console.row = console.window_bottom;
    } else {
        ++console.row;
    }
}

// A run of glyphs: as many as the row still holds go in at once, the rest wrap.
void show_glyphs(const char* glyphs, std::size_t count)
{
    while (count > 0) {
        if (console.column > console.width)
            new_line();
        if (pending_glyphs.empty()) {
            pending_row = console.row;
            pending_column = console.column;
        }
        std::size_t room = static_cast<std::size_t>(console.width - console.column + 1);
        std::size_t taken = count < room ? count : room;
        pending_glyphs.append(glyphs, taken);
        console.column += static_cast<int>(taken);
        glyphs += taken;
        count -= taken;
    }
}

// One glyph.
void show_glyph(char byte)
{
    show_glyphs(&byte, 1);
}

// Spaces, at least one, up to the next tab stop: column 9, 17, 25, ...
void show_tab()
{
    // A row narrower than 8 columns has no stop: the end of the row is one, or the spaces
    // would wrap for ever.
    do
        show_glyph(' ');
    while ((console.column - 1) % 8 != 0 && !(console.width < 8 && console.column > console.width));
}

// Whether the run, continued in the background (bg), has let the terminal go for plain lines.
bool left_in_background()
{
    // Drawing or asking from the background would stop it again.
    if (!console.screen->continued_in_background())
        return false;
    flush_glyphs();
    console.screen->let_go();
    console.output_redirected = true;
    console.input_redirected = true;
    console.lines_on_terminal = host_descriptor_is_terminal(1, console.utf8);
    return true;
}

// After a stop and fg, the run goes on where the shell left the cursor, as after a command.
void continue_after_stop()
{
    if (!console.screen_used || console.output_redirected || left_in_background())
        return;
    if (console.screen->resumed())
        take_back_console();
}

// The whole screen blanked.
void blank_screen()
{
    flush_glyphs();
    console.screen->clear();
}

// The text position to the window's first row, column 1 (vertical tab, form feed).
void home_in_window()
{
    console.row = console.window_top;
    console.column = 1;
}

// The cursor characters 1Ch to 1Fh: right (wrapping, never past the window), left, up, down.
void move_text_position(unsigned char byte)
{
    flush_glyphs();
    if (byte == 0x1C) {
        if (console.column < console.width)
            ++console.column;
        else if (console.row < console.window_bottom)
            ++console.row, console.column = 1;
        else
            console.column = console.width;
    } else if (byte == 0x1D) {
        if (console.column > 1)
            console.column = console.column > console.width ? console.width : console.column - 1;
        else if (console.row > 1)
            --console.row, console.column = console.width;
    } else if (byte == 0x1E) {
        if (console.row > 1)
            --console.row;
    } else if (console.row < console.window_bottom) {
        ++console.row;
    }
}

// One character of a line on the screen: the control characters act, the rest are glyphs.
void screen_character(char byte)
{
    switch (static_cast<unsigned char>(byte)) {
    case 0x0D:
    case 0x0A:
        new_line();
        break;
    case 0x07:
        flush_glyphs();
        console.screen->bell();
        break;
    case 0x09:
        show_tab();
        break;
    case 0x0B:
        flush_glyphs();
        home_in_window();
        break;
    case 0x0C:
        blank_screen();
        home_in_window();
        break;
    case 0x1C:
    case 0x1D:
    case 0x1E:
    case 0x1F:
        move_text_position(static_cast<unsigned char>(byte));
        break;
    default:
        show_glyph(byte);
    }
}

// Redirected output that waits for the next work of the host; kept so its room is allocated once.
constexpr std::size_t waiting_room = 512;
Text waiting_output;

// The waiting redirected lines to standard output, as glyphs where it is a terminal.
void send_waiting_lines()
{
    if (waiting_output.empty())
        return;
    // (Not one conditional expression: it would copy the lines that wait.)
    if (console.lines_on_terminal)
        host_write_standard_output(terminal_lines(waiting_output, console.utf8));
    else
        host_write_standard_output(waiting_output);
    waiting_output.clear();
    // The room that one very long line took is given back: on MS-DOS it is the room the
    // rest of the run needs.
    if (waiting_output.capacity() > waiting_room) {
        Text().swap(waiting_output);
        waiting_output.reserve(waiting_room);
    }
}

// A redirected line: its bytes with every CR and LF as CR LF and its zero bytes left out.
// Its room is taken once, at its size, after the lines that wait when it does not fit: a
// long line must not need twice its length (on MS-DOS that is the room the run has).
void stream_line(const Text& text)
{
    Text& bytes = waiting_output;
    std::size_t length = text.size() + 2;
    for (char byte : text)
        length += byte == '\r' || byte == '\n' ? 1 : 0;
    if (bytes.size() + length > bytes.capacity())
        send_waiting_lines();
    bytes.reserve(bytes.size() + length);
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = end_of_ordinary_run(text, start);
        bytes.append(text, start, end - start);
        if (end == text.size())
            break;
        char byte = text[end];
        if (byte == '\r' || byte == '\n')
            bytes += "\r\n";
        else if (byte != '\0')
            bytes += byte;
        start = end + 1;
    }
    bytes += "\r\n";
}

// A line on the screen, on a new row when it does not fit the rest of this one.
void screen_line(const Text& text)
{
    continue_after_stop();
    use_screen();
    int c = console.column - 1;
    if (c != 0 && (text.size() >= 256 || static_cast<int>(text.size()) > console.width - c))
        new_line();
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = end_of_ordinary_run(text, start);
        show_glyphs(text.data() + start, end - start);
        if (end == text.size())
            break;
        screen_character(text[end]);
        start = end + 1;
    }
    new_line();
    place_cursor();
}

}  // namespace

void attach_console(Screen* screen, int width, int rows, bool output_redirected, bool input_redirected)
{
    console = ConsoleState{};
    pending_glyphs.clear();
    waiting_output.clear();
    // Room for the lines that usually go out together, the banner's.
    waiting_output.reserve(waiting_room);
    waiting_output_sender = send_waiting_lines;
    console.screen = screen;
    // A terminal of one row is taken as two: its window of one row is all that shows.
    console.width = width < 1 ? 1 : width;
    console.screen_rows = rows < 2 ? 2 : rows;
    console.window_bottom = console.screen_rows - 1;
    console.output_redirected = output_redirected;
    console.input_redirected = input_redirected;
}

void start_console()
{
    bool output_is_terminal = host_is_terminal(1);
    bool output_redirected = !output_is_terminal;
    // Only the key wait asks, and it needs a terminal on both: with the output redirected,
    // the input counts as redirected too.
    bool input_redirected = output_redirected || !host_is_terminal(0);
    Screen* screen = open_terminal_screen(!output_redirected);
    // A terminal that cannot be drawn on (TERM=dumb, a run in the background) gets the
    // report as plain lines, exactly as redirected output, and no key wait.
    if (!screen)
        output_redirected = true;
    int width = 80, rows = 25;
    if (screen && !output_redirected)
        host_screen_size(width, rows);
    attach_console(screen, width, rows, output_redirected, input_redirected);
    console.lines_on_terminal = output_is_terminal && output_redirected && host_descriptor_is_terminal(1, console.utf8);
}

void clear_screen(std::source_location where)
{
    OperationScope scope(where);
    if (!console.screen)
        return;
    if (console.output_redirected) {
        console.screen->clear();
        return;
    }
    continue_after_stop();
    use_screen();
    blank_screen();
    console.screen->blank_row(console.screen_rows);
    console.row = 1;
    console.column = 1;
    place_cursor();
}

void write_line(const Text& text, std::source_location where)
{
    // A line of the report waits for the next work of the host: only a channel's line is
    // work of its own.
    OperationScope scope(where, console.selected_output != 0 || !console.output_redirected);
    if (console.selected_output != 0) {
        int channel = console.selected_output;
        console.selected_output = 0;
        channel_line_writer(channel, text);
        return;
    }
    if (console.output_redirected)
        stream_line(text);
    else if (console.screen)
        screen_line(text);
}

void write_report(const Text& bytes)
{
    if (console.output_redirected || !console.screen) {
        waiting_output += bytes;
        send_waiting_lines();
        return;
    }
    send_waiting_lines();
    continue_after_stop();
    use_screen();
    for (char byte : bytes) {
        if (byte == '\r') {
            flush_glyphs();
            console.column = 1;
        } else if (byte == '\n') {
            int column = console.column;
            new_line();
            console.column = column;
        } else {
            show_glyph(byte);
        }
    }
    place_cursor();
}

void wait_for_key(const Text& message)
{
    for (;;) {
        write_report(message);
        // Continued in the background meanwhile: no key can be read there.
        if (console.output_redirected)
            return;
        host_wait_for_key();
        if (!console.screen || console.output_redirected || !console.screen->resumed())
            return;
        // Stopped during the wait and taken up again below the shell's lines.
        take_back_console();
    }
}

void give_back_console()
{
    if (!console.screen || console.output_redirected || !console.screen_used)
        return;
    place_cursor();
    console.screen->give_back();
}

void take_back_console()
{
    if (!console.screen || console.output_redirected || !console.screen_used || left_in_background())
        return;
    int row = console.window_bottom, column = 1;
    bool answered = console.screen->query_cursor(row, column);
    console.screen->take_over(console.window_bottom);
    bool below_window = answered && row >= console.screen_rows;
    if (below_window) {
        // Moving the whole screen up keeps what the command wrote on the last row in view
        // and leaves that row blank, as it always is.
        console.screen->scroll_whole_screen_up();
        row = console.window_bottom;
    }
    console.row = row < 1 ? 1 : row > console.window_bottom ? console.window_bottom : row;
    console.column = column < 1 ? 1 : column > console.width ? console.width : column;
    // An unended row left below the window (a prompt) is followed by a row of its own;
    // within the window a text that fits goes on in the row the command left.
    if (below_window && console.column > 1)
        new_line();
    place_cursor();
}

void finish_console()
{
    if (!console.screen)
        return;
    if (console.screen_used && !console.output_redirected) {
        place_cursor();
        console.screen->give_back();
    }
}
