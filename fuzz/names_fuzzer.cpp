// Name resolution over arbitrary names (the first input byte chooses wildcards), in a
// scratch folder holding names that differ only in case. A name accepted by resolution is
// absolute, holds no "." or ".." and no blank, has no refused character in its last
// component and no wildcard outside it; inside the scratch folder it resolves to itself,
// and the same name in upper or lower case finds the same entries.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "names.h"
#include "text.h"

namespace {

std::string scratch;

bool refused_character(char c)
{
    return static_cast<unsigned char>(c) < 0x20 || std::strchr("\"+,:;<=>[]|", c) != nullptr;
}

std::vector<Text> components_of(const Text& path)
{
    std::vector<Text> components;
    std::size_t begin = 1;
    while (begin <= path.size()) {
        std::size_t end = path.find('/', begin);
        if (end == Text::npos)
            end = path.size();
        components.push_back(path.substr(begin, end - begin));
        begin = end + 1;
    }
    return components;
}

void make_file(const char* name)
{
    int descriptor = open(name, O_WRONLY | O_CREAT, 0644);
    FUZZ_CHECK(descriptor >= 0);
    close(descriptor);
}

bool inside_scratch(const Text& path)
{
    return path.compare(0, scratch.size() + 1, scratch + "/") == 0;
}

void check_accepted(const Text& name, bool wildcards, const ResolvedName& resolved)
{
    const Text& path = resolved.path;
    FUZZ_CHECK(!path.empty() && path[0] == '/');
    if (path == "/")
        return;
    std::vector<Text> components = components_of(path);
    for (std::size_t i = 0; i < components.size(); ++i) {
        const Text& component = components[i];
        bool last = i + 1 == components.size();
        FUZZ_CHECK(!component.empty() && component != "." && component != "..");
        FUZZ_CHECK(component.find_first_of(" \\") == Text::npos);
        FUZZ_CHECK(component.find_first_of("*?") == Text::npos || (last && wildcards));
        if (last)
            for (char c : component)
                FUZZ_CHECK(!refused_character(c));
    }
    if (!inside_scratch(path))
        return;
    ResolvedName again = resolve_name(path, wildcards);
    FUZZ_CHECK(again.error == 0 && again.path == path);
    ResolvedName upper = resolve_name(upper_case(name), wildcards);
    ResolvedName lower = resolve_name(lower_case(name), wildcards);
    FUZZ_CHECK(upper.error == 0 && lower.error == 0);
    FUZZ_CHECK(upper_case(upper.path) == upper_case(path) && upper_case(lower.path) == upper_case(path));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    scratch = enter_scratch_folder();
    make_file("Alpha.log");
    make_file("alpha.LOG");
    mkdir("Board", 0755);
    mkdir("BOARD.OLD", 0755);
    make_file("Board/activity.log");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    bool wildcards = data[0] & 1;
    Text name(reinterpret_cast<const char*>(data) + 1, size - 1);
    ResolvedName resolved = resolve_name(name, wildcards);
    FUZZ_CHECK(resolved.error == 0 || resolved.error == 64 || resolved.error == 68 || resolved.error == 76);
    if (name.size() >= 2 && name[1] == ':')
        FUZZ_CHECK(resolved.error == 68);
    else
        for (char c : name)
            FUZZ_CHECK(!refused_character(c) || resolved.error == 64);
    // A name that begins with "-" would reach a program as an option.
    FUZZ_CHECK(resolved.error != 0 || name.empty() || name[0] != '-');
    if (resolved.error == 0)
        check_accepted(name, wildcards, resolved);
    return 0;
}
