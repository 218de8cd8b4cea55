// The screen on MS-DOS: the text video memory with the BIOS cursor and geometry, cells
// in attribute 07h; the key wait from the BIOS keyboard buffer.
#include "terminal.h"

#include "dos.h"
#include "host.h"

namespace {

constexpr std::uint16_t bios_data = 0x0040;
constexpr std::uint8_t text_attribute = 0x07;

std::uint8_t video_mode()
{
    return far_byte(bios_data, 0x49);
}

std::uint16_t video_segment()
{
    return video_mode() == 7 ? 0xB000 : 0xB800;
}

int screen_columns()
{
    return far_word(bios_data, 0x4A);
}

// Rows less one at 0040:0084 exist from the EGA on; older adapters have 25 rows.
int screen_rows()
{
    std::uint8_t last_row = far_byte(bios_data, 0x84);
    return last_row == 0 ? 25 : last_row + 1;
}

std::uint8_t active_page()
{
    return far_byte(bios_data, 0x62);
}

Registers video_call(std::uint16_t ax)
{
    Registers r = program_registers();
    r.ax = ax;
    return r;
}

// The cursor of the active page: its shape in CX, its row and column in DH and DL.
Registers read_cursor()
{
    Registers r = video_call(0x0300);
    r.bx = static_cast<std::uint16_t>(active_page() << 8);
    interrupt_call(0x10, &r);
    return r;
}

void scroll(int top, int bottom, int lines)
{
    Registers r = video_call(static_cast<std::uint16_t>(0x0600 | lines));
    r.bx = text_attribute << 8;
    r.cx = static_cast<std::uint16_t>((top - 1) << 8);
    r.dx = static_cast<std::uint16_t>(((bottom - 1) << 8) | (screen_columns() - 1));
    interrupt_call(0x10, &r);
}

// Whether the mode found is a text mode the program can use as it is: 40 or 80 columns,
// 25 rows, or 43 or 50 on an EGA or VGA.
bool usable_text_mode()
{
    std::uint8_t mode = video_mode() & 0x7F;
    int columns = screen_columns(), rows = screen_rows();
    return (mode <= 3 || mode == 7) && (columns == 40 || columns == 80) && (rows == 25 || rows == 43 || rows == 50);
}

// The program's own text mode, for a graphics mode or another geometry: 40 columns when
// the mode found had 40, else 80; 25 rows. Setting it clears the screen.
void set_own_text_mode()
{
    Registers r = video_call(screen_columns() == 40 ? 0x0001 : 0x0003);
    interrupt_call(0x10, &r);
}

struct VideoScreen final : Screen {
    std::uint16_t found_shape = 0x0607;
    bool mode_set = false;

    // The first screen operation sets the program's own text mode where it needs one.
    void use_text_mode()
    {
        if (mode_set)
            return;
        mode_set = true;
        if (!usable_text_mode())
            set_own_text_mode();
    }

    void put_text(int row, int column, const Text& bytes) override
    {
        int columns = screen_columns();
        int count = static_cast<int>(bytes.size());
        if (count > columns - column + 1)
            count = columns - column + 1;
        std::uint8_t cells[2 * 255];
        for (int i = 0; i < count; ++i) {
            cells[2 * i] = static_cast<std::uint8_t>(bytes[static_cast<std::size_t>(i)]);
            cells[2 * i + 1] = text_attribute;
        }
        std::uint16_t page_offset = far_word(bios_data, 0x4E);
        auto offset = static_cast<std::uint16_t>(page_offset + ((row - 1) * columns + column - 1) * 2);
        if (count > 0)
            far_write(video_segment(), offset, cells, static_cast<std::size_t>(count) * 2);
    }
    void scroll_up(int top, int bottom) override { scroll(top, bottom, 1); }
    void scroll_whole_screen_up() override { scroll(1, screen_rows(), 1); }
    void blank_row(int row) override { scroll(row, row, 0); }
    void clear() override
    {
        use_text_mode();
        scroll(1, screen_rows(), 0);
        place_cursor(1, 1);
    }
    void bell() override
    {
        Registers r = program_registers();
        r.ax = 0x0600;
        r.dx = 0x07;
        dos_call(r);
    }
    void place_cursor(int row, int column) override
    {
        Registers r = video_call(0x0200);
        r.bx = static_cast<std::uint16_t>(active_page() << 8);
        r.dx = static_cast<std::uint16_t>(((row - 1) << 8) | (column - 1));
        interrupt_call(0x10, &r);
    }
    void take_over(int) override
    {
        Registers r = read_cursor();
        // A hidden cursor (the hide bit, or a shape that starts below its end) is shown
        // as the adapter's usual underline instead.
        found_shape = r.cx;
        if ((found_shape & 0x2000) || (found_shape >> 8 & 0x1F) > (found_shape & 0x1F))
            found_shape = video_mode() == 7 ? 0x0C0C : 0x0707;
        use_text_mode();
        Registers hide = video_call(0x0100);
        hide.cx = 0x2000;
        interrupt_call(0x10, &hide);
    }
    void give_back() override
    {
        Registers r = video_call(0x0100);
        r.cx = found_shape;
        interrupt_call(0x10, &r);
    }
    bool query_cursor(int& row, int& column) override
    {
        Registers r = read_cursor();
        row = (r.dx >> 8) + 1;
        column = (r.dx & 0xFF) + 1;
        return true;
    }
};

VideoScreen video_screen;

Registers keyboard_call(std::uint16_t ax)
{
    Registers r = program_registers();
    r.ax = ax;
    interrupt_call(0x16, &r);
    return r;
}

}  // namespace

Screen* open_terminal_screen(bool)
{
    return &video_screen;
}

// The geometry of the run: the mode found, or the program's own text mode that the first
// screen operation will set.
void host_screen_size(int& columns, int& rows)
{
    bool usable = usable_text_mode();
    columns = usable || screen_columns() == 40 ? screen_columns() : 80;
    rows = usable ? screen_rows() : 25;
}

void host_wait_for_key()
{
    // Keys typed ahead are dropped; then the BIOS delivers one whole key, an extended
    // key's two bytes included, so nothing of it is left for the interpreter.
    while ((keyboard_call(0x0100).flags & 0x0040) == 0)
        keyboard_call(0x0000);
    keyboard_call(0x0000);
}
