// The plain types that the host contract names, and the plain operations on them that
// the hosts share with the runtime above them.
#pragma once

#include <string>

// Counted strings of 8-bit characters.
using Text = std::string;

// Only a to z (upper_case) or A to Z (lower_case) change; every other byte stays, as
// MS-DOS compares names.
inline char upper_case(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 0x20) : c;
}

inline Text upper_case(Text text)
{
    for (char& c : text)
        c = upper_case(c);
    return text;
}

inline Text lower_case(Text text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 0x20);
    return text;
}
