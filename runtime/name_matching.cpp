// Matching one written component against its folder: the exact name first, then its
// spelling in capitals, then the first name in byte order that differs only in case.
#include "name_matching.h"

#include <vector>

namespace {

// The look at an entry that exists: its kind, and its real path where wanted.
void look_at(Match& match, const Text& path, EntryKind itself, bool folder_real, bool real_wanted, Text& real)
{
    // In a folder whose path has its links followed only a link costs the host's real path.
    if (itself != EntryKind::link) {
        match.kind = itself;
        if (folder_real) {
            match.real = Real::same;
            return;
        }
    }
    if (!real_wanted)
        return;
    if (host_real_path(path, real) == HostCondition::none) {
        match.real = Real::followed;
        return;
    }
    // A link that leads nowhere, or a host that cannot follow links here: kept as it stands.
    if (match.kind == EntryKind::missing)
        match.kind = host_entry_kind(path);
    match.real = Real::as_is;
}

// Whether a name has letters, which alone can be spelt another way without regard to case.
bool has_other_spellings(const Text& component)
{
    for (char c : component)
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
            return true;
    return false;
}

// Whether the component in capitals exists, path then ending with it instead of as written.
bool spelt_in_capitals_first(Text& path, const Text& component, EntryKind& itself)
{
    // Capitals come first in byte order: where they exist, no listing of the folder is needed.
    Text capitals = upper_case(component);
    if (capitals == component)
        return false;
    std::size_t at = path.size() - component.size();
    path.replace(at, component.size(), capitals);
    itself = host_entry_kind_unfollowed(path);
    if (itself != EntryKind::missing)
        return true;
    path.replace(at, component.size(), component);
    return false;
}

// Ends path (folder_length the folder's) with the first listed match in byte order; false if none.
bool spelt_as_first_listed(Text& path, std::size_t folder_length, const Text& component)
{
    std::vector<Text> names;
    names.reserve(16);
    if (host_list_directory(path.substr(0, folder_length), names) != HostCondition::none)
        return false;
    const Text* first = nullptr;
    for (const Text& name : names)
        if (same_without_case(name, component) && (!first || name < *first))
            first = &name;
    if (!first)
        return false;
    // The same length, only the case differs.
    path.replace(path.size() - component.size(), component.size(), *first);
    return true;
}

}  // namespace

bool same_without_case(const Text& a, const Text& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (upper_case(a[i]) != upper_case(b[i]))
            return false;
    return true;
}

void append_component(Text& path, const Text& component)
{
    char separator = host_separator();
    if (path.back() != separator)
        path += separator;
    path += component;
}

Match matching_entry(Text& path, bool folder_real, const Text& component, bool real_wanted, Text& real)
{
    std::size_t folder_length = path.size();
    append_component(path, component);
    Match match;
    EntryKind itself = host_entry_kind_unfollowed(path);
    if (itself == EntryKind::missing) {
        if (!has_other_spellings(component))
            return match;
        if (!spelt_in_capitals_first(path, component, itself)) {
            if (!spelt_as_first_listed(path, folder_length, component))
                return match;
            match.found = true;
            if (!real_wanted)
                return match;
            itself = host_entry_kind_unfollowed(path);
            if (itself == EntryKind::missing)
                return match;
        }
    }
    match.found = true;
    look_at(match, path, itself, folder_real, real_wanted, real);
    return match;
}

