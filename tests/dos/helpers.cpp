#include "helpers.h"

std::string raw_tail()
{
    std::string tail(far_byte(program_segment(), 0x80), '\0');
    far_read(program_segment(), 0x81, tail.data(), tail.size());
    return tail;
}

std::string take_word(std::string& text)
{
    std::size_t start = text.find_first_not_of(' ');
    if (start == std::string::npos) {
        text.clear();
        return {};
    }
    std::size_t end = text.find(' ', start);
    std::string word = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    text = end == std::string::npos ? std::string() : text.substr(end);
    return word;
}

void write_handle(std::uint16_t handle, const std::string& bytes)
{
    Registers r = program_registers();
    r.ax = 0x4000;
    r.bx = handle;
    r.cx = static_cast<std::uint16_t>(bytes.size());
    r.dx = offset_of(bytes.data());
    dos_call(r);
}

void write_file(const std::string& name, const std::string& bytes, bool append)
{
    Registers r = program_registers();
    r.ax = append ? 0x3D01 : 0x3C00;
    r.dx = offset_of(name.c_str());
    if (!dos_call(r)) {
        // An append whose open fails, as when the file does not exist yet, falls back to creating
        // it.
        if (!append)
            return;
        r = program_registers();
        r.ax = 0x3C00;
        r.dx = offset_of(name.c_str());
        if (!dos_call(r))
            return;
    }
    std::uint16_t handle = r.ax;
    if (append) {
        r = program_registers();
        // Without this move to the end, the write would start at offset 0 and overwrite the old
        // bytes.
        r.ax = 0x4202;
        r.bx = handle;
        dos_call(r);
    }
    write_handle(handle, bytes);
    r = program_registers();
    r.ax = 0x3E00;
    r.bx = handle;
    dos_call(r);
}

std::string decimal(unsigned long value)
{
    std::string digits;
    // The body runs once even for 0, which gives "0".
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + value % 10));
        value /= 10;
    } while (value);
    return digits;
}

unsigned long number_of(const std::string& text, unsigned base)
{
    unsigned long value = 0;
    for (char c : text) {
        // Any other character gets the value base, so the check below stops there: "1F" gives 1 in
        // base 10 and 31 in base 16.
        unsigned digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10
                         : c >= 'a' && c <= 'f' ? c - 'a' + 10 : base;
        if (digit >= base)
            break;
        value = value * base + digit;
    }
    return value;
}

extern "C" char __memory_paragraphs[];

void stay_resident_on(std::uint8_t number, void (*handler)(), std::uint32_t& old_vector)
{
    Registers r = program_registers();
    r.ax = static_cast<std::uint16_t>(0x3500 | number);
    dos_call(r);
    old_vector = static_cast<std::uint32_t>(r.es) << 16 | r.bx;
    r = program_registers();
    r.ax = static_cast<std::uint16_t>(0x2500 | number);
    r.dx = offset_of(reinterpret_cast<const void*>(handler));
    dos_call(r);
    give_back_vectors();
    r = program_registers();
    r.ax = 0x3100;
    r.dx = offset_of(__memory_paragraphs);
    for (;;)
        dos_call(r);
}
