#include "text.h"

#include <cstdint>
#include <cstring>

#include "call_site.h"
#include "errors.h"

Text join_texts(std::initializer_list<std::string_view> parts, std::source_location where)
{
    OperationScope scope(where, false);
    std::size_t length = 0;
    for (std::string_view part : parts)
        length += part.size();
    if (length > longest_text)
        raise_run_time_error(error_illegal_function_call);
    Text joined;
    joined.reserve(length);
    for (std::string_view part : parts)
        joined += part;
    return joined;
}

Text trim_end(Text text)
{
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

std::size_t find_either(const Text& text, char a, char b, std::size_t from)
{
    // Eight bytes at a time while neither is among them: a byte equals a exactly where its
    // xor with a is zero, and a word holds a zero byte exactly where the top bit comes out
    // set below. The last bytes, and the word that holds one, one at a time.
    constexpr std::uint64_t ones = 0x0101010101010101u, tops = 0x8080808080808080u;
    const std::uint64_t all_a = ones * static_cast<unsigned char>(a), all_b = ones * static_cast<unsigned char>(b);
    const char* bytes = text.data();
    std::size_t at = from;
    for (; at + 8 <= text.size(); at += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes + at, 8);
        std::uint64_t with_a = word ^ all_a, with_b = word ^ all_b;
        if (((with_a - ones) & ~with_a & tops) | ((with_b - ones) & ~with_b & tops))
            break;
    }
    for (; at < text.size(); ++at)
        if (bytes[at] == a || bytes[at] == b)
            return at;
    return Text::npos;
}

Text right_part(const Text& text, std::size_t n)
{
    return n >= text.size() ? text : text.substr(text.size() - n);
}
