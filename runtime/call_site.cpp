#include "call_site.h"

#include <cstring>

namespace {

// The low sixteen bits of a value as four upper-case hexadecimal digits.
Text four_hex_digits(unsigned value)
{
    static const char digits[] = "0123456789ABCDEF";
    Text text(4, '0');
    for (int i = 3; i >= 0; --i) {
        text[static_cast<std::size_t>(i)] = digits[value & 0xF];
        value >>= 4;
    }
    return text;
}

}  // namespace

void (*waiting_output_sender)() = nullptr;

Text call_address_of(const char* file_name, std::uint_least32_t line)
{
    // The segment hashes only the file's own name, not the folder it was built in,
    // so that one build gives the same address wherever it was compiled.
    const char* base = file_name;
    for (const char* p = file_name; *p; ++p)
        if (*p == '/' || *p == '\\')
            base = p + 1;
    unsigned hash = 2166136261u;
    for (const char* p = base; *p; ++p)
        hash = (hash ^ static_cast<unsigned char>(*p)) * 16777619u;
    unsigned segment = (hash ^ (hash >> 16)) & 0xFFFF;
    return four_hex_digits(segment) + ":" + four_hex_digits(line & 0xFFFF);
}

Text current_call_address()
{
    return call_address_of(OperationScope::site.file_name(), OperationScope::site.line());
}
