// The C functions of texts and of the time that the POSIX host's code calls: the
// environment, decimal numbers, the few formats that the host writes and reads, local time;
// for a program linked without the C library on Linux (x86-64): each a system call, or the
// little that the C library adds to one. Only what the POSIX host calls is here, and only as
// far as it calls it.
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstddef>
#include <cstring>
#include <ctime>

#include <unistd.h>

#include "local_time.h"
#include "system_call.h"

extern "C" {

char* getenv(const char* name)
{
    std::size_t length = std::strlen(name);
    for (char** entry = environ; entry && *entry; ++entry)
        if (std::strncmp(*entry, name, length) == 0 && (*entry)[length] == '=')
            return *entry + length + 1;
    return nullptr;
}

// The zone is read at the first call: TZ does not change during a run.
struct tm* localtime_r(const time_t* moment, struct tm* local)
{
    static const LocalZone* zone = nullptr;
    if (!zone)
        zone = new LocalZone(getenv("TZ"));
    *local = zone->local_time(*moment);
    return local;
}

// Decimal only, as the host reads numbers.
long strtol(const char* text, char** end, int)
{
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;
    const char* digits = p;
    unsigned long value = 0;
    bool overflow = false;
    for (; *p >= '0' && *p <= '9'; ++p) {
        unsigned long digit = static_cast<unsigned long>(*p - '0');
        if (value > (static_cast<unsigned long>(LONG_MAX) + 1 - digit) / 10)
            overflow = true;
        else
            value = value * 10 + digit;
    }
    if (end)
        *end = const_cast<char*>(p == digits ? text : p);
    if (overflow || value > static_cast<unsigned long>(LONG_MAX) + (negative ? 1 : 0)) {
        kestrel_errno = ERANGE;
        return negative ? LONG_MIN : LONG_MAX;
    }
    return negative ? static_cast<long>(0 - value) : static_cast<long>(value);
}

// atoi: the C library's header defines it inline in an optimised build; an unoptimised one
// calls it by this name.
int atoi_when_not_inline(const char* text) asm("atoi");
int atoi_when_not_inline(const char* text)
{
    return static_cast<int>(strtol(text, nullptr, 10));
}


}  // extern "C"

namespace {

// The output of snprintf, cut at the buffer's end but counted whole.
struct Output {
    char* buffer;
    std::size_t size;
    std::size_t length = 0;
    void put(char c)
    {
        if (length + 1 < size)
            buffer[length] = c;
        ++length;
    }
};

void put_decimal(Output& out, long value)
{
    unsigned long magnitude = value < 0 ? 0UL - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
    if (value < 0)
        out.put('-');
    char digits[24];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    while (count)
        out.put(digits[--count]);
}

}  // namespace

extern "C" {

// The conversion %d (all that the host formats).
int snprintf(char* buffer, size_t size, const char* format, ...)
{
    va_list values;
    va_start(values, format);
    Output out{buffer, size};
    for (const char* p = format; *p; ++p) {
        if (*p != '%') {
            out.put(*p);
        } else if (*++p == 'd') {
            put_decimal(out, va_arg(values, int));
        } else {
            va_end(values);
            kestrel_errno = EINVAL;
            return -1;
        }
    }
    if (size)
        buffer[out.length < size ? out.length : size - 1] = '\0';
    va_end(values);
    return static_cast<int>(out.length);
}

// Literal characters and %d (all that the host parses): the number of values stored.
int __isoc99_sscanf(const char* text, const char* format, ...)
{
    va_list places;
    va_start(places, format);
    int stored = 0;
    for (const char* f = format; *f; ++f) {
        if (*f == '%' && f[1] == 'd') {
            ++f;
            char* end = nullptr;
            long value = strtol(text, &end, 10);
            if (end == text)
                break;
            *va_arg(places, int*) = static_cast<int>(value);
            ++stored;
            text = end;
        } else if (*f == *text) {
            ++text;
        } else {
            break;
        }
    }
    va_end(places);
    return stored;
}


}  // extern "C"
