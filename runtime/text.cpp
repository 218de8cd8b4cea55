#include "text.h"

#include <cstring>

#include "call_site.h"
#include "errors.h"

Text join_texts(std::initializer_list<Text> parts, std::source_location where)
{
    OperationScope scope(where, false);
    std::size_t length = 0;
    for (const Text& part : parts)
        length += part.size();
    if (length > longest_text)
        raise_run_time_error(error_illegal_function_call);
    Text joined;
    joined.reserve(length);
    for (const Text& part : parts)
        joined += part;
    return joined;
}

Text upper_case(Text text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 0x20);
    return text;
}

Text lower_case(Text text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 0x20);
    return text;
}

Text trim_end(Text text)
{
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

std::size_t find_either(const Text& text, char a, char b, std::size_t from)
{
    // Two searches for one byte each, which the library does many bytes at a time: the
    // first of either is the nearer of the two.
    if (from >= text.size())
        return Text::npos;
    const char* start = text.data() + from;
    std::size_t length = text.size() - from;
    const void* at_a = std::memchr(start, a, length);
    if (at_a)
        length = static_cast<std::size_t>(static_cast<const char*>(at_a) - start);
    const void* at_b = std::memchr(start, b, length);
    const void* first = at_b ? at_b : at_a;
    return first ? static_cast<std::size_t>(static_cast<const char*>(first) - text.data()) : Text::npos;
}

Text right_part(const Text& text, std::size_t n)
{
    return n >= text.size() ? text : text.substr(text.size() - n);
}
