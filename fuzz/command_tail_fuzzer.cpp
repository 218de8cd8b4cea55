// The command tail and the keep option over arbitrary raw tails: the log path is the tail
// from its first non-blank to a CR or a zero byte, upper-cased, and "/K" at its end (with
// the blanks before it) is the keep option and nothing else.
#include <cstddef>
#include <cstdint>
#include <string>

#include "command_tail.h"
#include "fuzz_support.h"
#include "run.h"

namespace {

char folded(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 0x20) : c;
}

bool ends_with_keep_option(const Text& text)
{
    return text.size() >= 2 && text.compare(text.size() - 2, 2, "/K") == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string raw(reinterpret_cast<const char*>(data), size);
    Text tail = command_tail_of(raw);

    std::size_t start = raw.find_first_not_of(' ');
    if (start == std::string::npos)
        start = raw.size();
    FUZZ_CHECK(start + tail.size() <= raw.size());
    for (std::size_t i = 0; i < tail.size(); ++i) {
        FUZZ_CHECK(tail[i] != '\r' && tail[i] != '\0');
        FUZZ_CHECK(!(tail[i] >= 'a' && tail[i] <= 'z'));
        FUZZ_CHECK(tail[i] == folded(raw[start + i]));
    }
    std::size_t end = start + tail.size();
    FUZZ_CHECK(end == raw.size() || raw[end] == '\r' || raw[end] == '\0');

    run = RunState();
    run.log_path = tail;
    split_keep_option();
    if (run.keep_flag == 1) {
        FUZZ_CHECK(ends_with_keep_option(tail));
        FUZZ_CHECK(tail.compare(0, run.log_path.size(), run.log_path) == 0);
        FUZZ_CHECK(tail.find_first_not_of(' ', run.log_path.size()) == tail.size() - 2);
        FUZZ_CHECK(run.log_path.empty() || run.log_path.back() != ' ');
    } else {
        FUZZ_CHECK(run.keep_flag == 0);
        FUZZ_CHECK(!ends_with_keep_option(tail));
        FUZZ_CHECK(run.log_path == tail);
    }
    return 0;
}
