#include "names.h"

#include <memory>
#include <vector>

#include "call_site.h"
#include "errors.h"
#include "file_errors.h"
#include "host.h"
#include "name_matching.h"

namespace {

// Whether a byte is refused in a name on every host: a control character, " + , : ; < = > [ ] |.
constexpr bool refused_character(unsigned char c)
{
    switch (c) {
    case '"': case '+': case ',': case ':': case ';': case '<': case '=': case '>': case '[': case ']': case '|':
        return true;
    default:
        return c < 0x20;
    }
}

// What a byte of a name is, looked up at once: refused here, plain (a letter, a digit, "."
// or "_", which no host's command interpreter acts on), or one to ask the host about.
enum class NameByte : unsigned char { ask_host, plain, refused };

struct NameBytes {
    NameByte kind[256] = {};
    constexpr NameBytes()
    {
        for (unsigned c = 0; c < 256; ++c) {
            bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                         c == '_';
            kind[c] = refused_character(static_cast<unsigned char>(c)) ? NameByte::refused
                      : plain                                          ? NameByte::plain
                                                                       : NameByte::ask_host;
        }
    }
};
constexpr NameBytes name_bytes;

// The working folder, read once per run after remember_working_folder.
struct WorkingFolder {
    bool remembered = false;
    bool known = false;
    Text root, directory;
} working;

// The current directory on a drive, the run's remembered one where it has one; room kept free.
HostCondition working_folder_on(const Text& root, Text& directory, std::size_t room = 0)
{
    if (working.remembered && working.known && working.root == root) {
        directory.reserve(working.directory.size() + room);
        directory = working.directory;
        return HostCondition::none;
    }
    HostCondition condition = host_current_directory_on(root, directory);
    if (condition == HostCondition::none && working.remembered)
        working = {true, true, root, directory};
    return condition;
}

// Checks one written component, shaped for the host; false when it makes the name a bad one.
bool acceptable_component(Text& component, bool last, bool wildcards, bool patterned)
{
    // The last one comes with its trailing blanks taken off, as on MS-DOS; a blank anywhere
    // else would split the command lines that carry the name into other words.
    if (component.empty() || component.find(' ') != Text::npos)
        return false;
    // Only the last component may not hold wildcards: a folder of that name is looked up.
    if (last && !wildcards && patterned)
        return false;
    return component.size() <= host_longest_component() && host_shape_component(component);
}

}  // namespace

Text folder_of(const Text& path)
{
    std::size_t separator = path.find_last_of(host_separator());
    if (separator == Text::npos)
        return path;
    Text folder = path.substr(0, separator);
    // A root ("/", "C:\\") keeps its separator.
    if (folder.find(host_separator()) == Text::npos)
        folder += host_separator();
    return folder;
}

namespace {

// The path with its links followed, as the host resolves it, or unchanged (followed false).
Text real_or_same(const Text& path, bool* followed = nullptr)
{
    Text real;
    bool done = host_real_path(path, real) == HostCondition::none;
    if (followed)
        *followed = done;
    return done ? real : path;
}

// What a walk learned of its last component where it matched it against its directory.
enum class Found { unknown, missing, present };

struct Walk {
    Text root, path;
    bool wildcards = false;
    bool path_real = false;  // path has its links followed: a root, the working folder, ...
    Found last = Found::unknown;
    EntryKind kind = EntryKind::missing;  // of the last component, links followed; missing: unknown
    Text real;  // the path with its links followed, when real_known and not real_is_path
    bool real_known = false;
    bool real_is_path = false;
};

// Takes one written component into the walk; 0, or the run-time error it meets.
int take_component(Walk& walk, Text component, bool last)
{
    // A folder's links are followed at once, so that a ".." after a link leads to the parent
    // of the link's target, as the host's file system takes it.
    walk.last = Found::unknown;
    walk.kind = EntryKind::missing;
    walk.real_known = walk.real_is_path = false;
    bool empty = component.empty();
    if (last)
        component = trim_end(std::move(component));
    if (empty || component == ".")
        return 0;
    if (component == "..") {
        if (walk.path == walk.root)
            return error_bad_file_name;
        // The parent of a path whose links are followed has its links followed too.
        walk.path = folder_of(walk.path);
        return 0;
    }
    bool patterned = last && find_either(component, '*', '?') != Text::npos;
    if (!acceptable_component(component, last, walk.wildcards, patterned))
        return error_bad_file_name;
    bool pattern = patterned && walk.wildcards;
    bool matched = !pattern && !host_file_system_matches_case();
    Match match;
    Text real;
    if (matched) {
        // Only a name resolved without wildcards follows the links of its last component.
        match = matching_entry(walk.path, walk.path_real, component, !last || !walk.wildcards, real);
        if (!match.found && !last)
            return error_path_not_found;
    } else {
        append_component(walk.path, component);
    }
    if (last) {
        walk.path_real = false;
        if (matched) {
            walk.last = match.found ? Found::present : Found::missing;
            walk.kind = match.kind;
            walk.real_known = match.real != Real::unknown;
            walk.real_is_path = match.real == Real::same || match.real == Real::as_is;
            walk.real = std::move(real);
        }
        return 0;
    }
    if ((match.kind != EntryKind::missing ? match.kind : host_entry_kind(walk.path)) != EntryKind::directory)
        return error_path_not_found;
    if (match.real == Real::unknown) {
        // Only where the runtime matches names itself does it rely on a folder's real path.
        walk.path = real_or_same(walk.path, &walk.path_real);
        walk.path_real = walk.path_real && matched;
    } else {
        walk.path_real = match.real == Real::same || match.real == Real::followed;
        if (match.real == Real::followed)
            walk.path = std::move(real);
    }
    return 0;
}

// Whether a name after its drive is relative to the current directory.
bool relative_name(const Text& rest)
{
    return rest.empty() || (rest[0] != '/' && rest[0] != '\\');
}

// A name walked to its last component: what resolve_name gives with wildcards, and, once
// asked for, what it gives without them.
struct Resolution {
    Text name;
    Walk walk;
    int error = 0;
    bool plain_known = false;
    ResolvedName plain;
    bool entry_known = false;
    ResolvedName entry;  // with wildcards: the last component's links kept
};

// Walks the name into a resolution, every field set anew and the room of its texts kept.
void walk_into(Resolution& resolution, const Text& name, bool wildcards)
{
    resolution.name = name;
    resolution.error = 0;
    resolution.plain_known = resolution.entry_known = false;
    Walk& walk = resolution.walk;
    walk.wildcards = wildcards;
    walk.last = Found::unknown;
    walk.kind = EntryKind::missing;
    walk.real_known = walk.real_is_path = false;
    Text rest = name, root;
    if (HostCondition condition = host_drive_root(rest, root); condition != HostCondition::none) {
        // A drive that does not answer when its folder is read (MS-DOS's critical errors).
        resolution.error = condition == HostCondition::no_such_unit ? error_device_unavailable
                                                                    : file_error(condition, FileOperation::read);
        return;
    }
    // A name that begins with "-" would reach the archive program as an option.
    bool refused = !name.empty() && name[0] == '-';
    for (std::size_t i = 0; i < rest.size() && !refused; ++i)
        refused = refused_in_name(rest[i]);
    if (refused) {
        resolution.error = error_bad_file_name;
        return;
    }
    walk.root = root;
    walk.path.reserve(root.size() + rest.size() + 1);
    walk.path = root;
    // Where the runtime matches names itself, it relies on folders whose links are followed:
    // a root, and the working folder, which the host gives so.
    walk.path_real = !host_file_system_matches_case();
    if (relative_name(rest)) {
        if (working_folder_on(root, walk.path, rest.size() + 1) != HostCondition::none ||
            walk.path.compare(0, root.size(), root) != 0) {
            resolution.error = error_device_unavailable;
            return;
        }
    }
    std::size_t begin = 0;
    while (begin <= rest.size()) {
        std::size_t end = find_either(rest, '/', '\\', begin);
        if (end == Text::npos)
            end = rest.size();
        bool last = end == rest.size();
        if (int error = take_component(walk, rest.substr(begin, end - begin), last)) {
            resolution.error = error;
            return;
        }
        begin = end + 1;
    }
}

// A resolved name's error, and its path cleared, where that is longer than the host takes.
void within_longest_path(ResolvedName& resolved)
{
    resolved.error = 0;
    if (resolved.path.size() > host_longest_path()) {
        resolved.error = error_bad_file_name;
        resolved.path.clear();
    }
}

// What the walk saw of the last component, for the caller's own looks within the step.
void note_seen(ResolvedName& resolved, const Walk& walk)
{
    resolved.kind = EntryKind::missing;
    resolved.kind_known = false;
    if (resolved.error != 0)
        return;
    if (walk.last == Found::missing) {
        resolved.kind = EntryKind::missing;
        resolved.kind_known = true;
    } else if (walk.last == Found::present && walk.kind != EntryKind::missing) {
        resolved.kind = walk.kind;
        resolved.kind_known = true;
    }
}

// What a walked name resolves to, worked out once for each of the two ways.
const ResolvedName& finished(Resolution& resolution, bool wildcards)
{
    if (resolution.error != 0) {
        resolution.plain.error = resolution.error;
        resolution.plain.path.clear();
        resolution.plain.kind_known = false;
        return resolution.plain;
    }
    Walk& walk = resolution.walk;
    // del's own names stay as they are, so that it deletes a link and not what it names.
    if (wildcards) {
        if (!resolution.entry_known) {
            resolution.entry.path = walk.path;
            within_longest_path(resolution.entry);
            note_seen(resolution.entry, walk);
            resolution.entry_known = true;
        }
        return resolution.entry;
    }
    if (!resolution.plain_known) {
        // The file a link names is the file: the commands must reach what the channel
        // reaches. What the walk found of the last component stands for a second look; a
        // name that ends in a folder whose links are followed already is that folder.
        bool as_walked = walk.last == Found::missing ||
                         (walk.last == Found::unknown &&
                          (walk.path_real || host_entry_kind(walk.path) == EntryKind::missing));
        ResolvedName& plain = resolution.plain;
        if (as_walked || (walk.real_known && walk.real_is_path))
            plain.path = walk.path;
        else if (walk.real_known)
            plain.path.swap(walk.real);
        else
            plain.path = real_or_same(walk.path);
        within_longest_path(plain);
        note_seen(plain, walk);
        resolution.plain_known = true;
    }
    return resolution.plain;
}

// The resolutions of the step now running, the first step_kept of the places; kept only
// while a NameStep lives. The places themselves stay where they are (what resolve_name
// gives refers to them), and so does the room of their texts.
int step_depth = 0;
std::vector<std::unique_ptr<Resolution>> step_resolutions;
std::size_t step_kept = 0;
// The one resolution of a name outside a step.
Resolution unstepped;

}  // namespace

NameStep::NameStep()
{
    if (step_depth++ == 0)
        step_kept = 0;
}

NameStep::~NameStep()
{
    if (--step_depth == 0)
        step_kept = 0;
}

const ResolvedName& resolve_name(const Text& name, bool wildcards)
{
    send_waiting_output();
    if (step_depth == 0) {
        walk_into(unstepped, name, wildcards);
        return finished(unstepped, wildcards);
    }
    // Without "*" or "?" a name walks alike with wildcards or without: one walk serves both.
    for (std::size_t i = 0; i < step_kept; ++i) {
        Resolution& kept = *step_resolutions[i];
        if (kept.name == name && (kept.walk.wildcards == wildcards || find_either(name, '*', '?') == Text::npos))
            return finished(kept, wildcards);
    }
    if (step_kept == step_resolutions.size())
        step_resolutions.push_back(std::make_unique<Resolution>());
    Resolution& kept = *step_resolutions[step_kept++];
    walk_into(kept, name, wildcards);
    return finished(kept, wildcards);
}

void remember_working_folder()
{
    working = {};
    working.remembered = true;
}

bool name_matches_pattern(const Text& name, const Text& pattern)
{
    std::size_t n = 0, p = 0, star = Text::npos, resume = 0;
    while (n < name.size()) {
        // A "*" in the pattern is always the wildcard, even against a "*" in the name.
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = n;
        } else if (p < pattern.size() && (pattern[p] == '?' || upper_case(pattern[p]) == upper_case(name[n]))) {
            ++n, ++p;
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

bool refused_in_name(char c)
{
    NameByte kind = name_bytes.kind[static_cast<unsigned char>(c)];
    return kind == NameByte::refused || (kind == NameByte::ask_host && host_refused_in_command(c));
}

Text working_folder()
{
    Text no_drive, root, directory;
    host_drive_root(no_drive, root);
    return working_folder_on(root, directory) == HostCondition::none ? directory : Text();
}

Text current_folder()
{
    send_waiting_output();
    Text folder;
    host_current_directory(folder);
    return folder;
}
