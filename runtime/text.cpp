#include "text.h"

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
    // One pass over the text: find_first_of searches the set once for every byte.
    const char* begin = text.data();
    for (const char* p = begin + from, *end = begin + text.size(); p < end; ++p)
        if (*p == a || *p == b)
            return static_cast<std::size_t>(p - begin);
    return Text::npos;
}

Text right_part(const Text& text, std::size_t n)
{
    return n >= text.size() ? text : text.substr(text.size() - n);
}
