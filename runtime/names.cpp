#include "names.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "errors.h"
#include "host.h"

namespace {

bool refused_character(unsigned char c)
{
    return c < 0x20 || std::strchr("\"+,:;<=>[]|", c) != nullptr;
}

char folded(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 0x20) : c;
}

bool same_without_case(const Text& a, const Text& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (folded(a[i]) != folded(b[i]))
            return false;
    return true;
}

// A directory's path and one more component, with the host's separator between them.
Text joined(const Text& directory, const Text& component)
{
    char separator = host_separator();
    return directory.back() == separator ? directory + component : directory + separator + component;
}

// The name of a component as it stands in its directory: the exact name when it exists,
// else the first name in byte order that differs only in case; empty when there is none.
Text matching_entry(const Text& directory, const Text& component)
{
    Text exact = joined(directory, component);
    if (host_entry_kind(exact) != EntryKind::missing)
        return component;
    std::vector<Text> names;
    if (host_list_directory(directory, names) != HostCondition::none)
        return {};
    std::sort(names.begin(), names.end());
    for (const Text& name : names)
        if (same_without_case(name, component))
            return name;
    return {};
}

struct Component {
    Text text;
    bool on_disk;  // a component of the current directory: already as the disk has it
};

// Checks one written component; false when it makes the name a bad one.
bool acceptable_component(Text& component, bool last, bool wildcards)
{
    // Trailing blanks end a name without being part of it, as on MS-DOS. A blank anywhere
    // else, a directory's trailing ones included, would split the command lines that
    // carry the name into other words.
    if (last)
        component = trim_end(component);
    if (component.empty() || component.find(' ') != Text::npos)
        return false;
    if (!(wildcards && last) && component.find_first_of("*?") != Text::npos)
        return false;
    return component.size() <= host_longest_component() && host_shape_component(component);
}

// Applies the written name to the components: "." and ".." as written; an error or 0.
int apply_written_name(const Text& name, bool wildcards, std::vector<Component>& components)
{
    std::size_t begin = 0;
    while (begin <= name.size()) {
        std::size_t end = name.find_first_of("/\\", begin);
        if (end == Text::npos)
            end = name.size();
        Text component = name.substr(begin, end - begin);
        bool last = end == name.size();
        begin = end + 1;
        // Trailing blanks end the name, so that "..  " at its end is "..", not an entry.
        Text bare = last ? trim_end(component) : component;
        if (component.empty() || bare == ".")
            continue;
        if (bare == "..") {
            if (components.empty())
                return error_bad_file_name;
            components.pop_back();
            continue;
        }
        if (!acceptable_component(component, last, wildcards))
            return error_bad_file_name;
        components.push_back({component, false});
    }
    return 0;
}

}  // namespace

ResolvedName resolve_name(const Text& name, bool wildcards)
{
    Text rest = name, root;
    if (host_drive_root(rest, root) != HostCondition::none)
        return {error_device_unavailable, {}};
    for (char c : rest)
        if (refused_character(static_cast<unsigned char>(c)))
            return {error_bad_file_name, {}};

    std::vector<Component> components;
    if (rest.empty() || (rest[0] != '/' && rest[0] != '\\')) {
        Text directory;
        if (host_current_directory_on(root, directory) != HostCondition::none ||
            directory.compare(0, root.size(), root) != 0)
            return {error_device_unavailable, {}};
        for (std::size_t begin = root.size(); begin < directory.size();) {
            std::size_t end = directory.find(host_separator(), begin);
            if (end == Text::npos)
                end = directory.size();
            if (end > begin)
                components.push_back({directory.substr(begin, end - begin), true});
            begin = end + 1;
        }
    }
    if (int error = apply_written_name(rest, wildcards, components))
        return {error, {}};

    Text path = root;
    for (std::size_t i = 0; i < components.size(); ++i) {
        bool last = i + 1 == components.size();
        Text entry = components[i].text;
        bool pattern = wildcards && last && entry.find_first_of("*?") != Text::npos;
        if (!components[i].on_disk && !pattern && !host_file_system_matches_case()) {
            Text found = matching_entry(path, entry);
            if (!found.empty())
                entry = found;
            else if (!last)
                return {error_path_not_found, {}};
        }
        path = joined(path, entry);
        if (!last && !components[i].on_disk && host_entry_kind(path) != EntryKind::directory)
            return {error_path_not_found, {}};
    }
    if (path.size() > host_longest_path())
        return {error_bad_file_name, {}};
    return {0, path};
}

bool name_matches_pattern(const Text& name, const Text& pattern)
{
    std::size_t n = 0, p = 0, star = Text::npos, resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || folded(pattern[p]) == folded(name[n]))) {
            ++n, ++p;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = n;
        } else if (star != Text::npos) {
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}
