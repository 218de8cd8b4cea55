// The commands' name of the log: the resolved path, made relative to the current directory
// wherever that keeps it below or the sysop wrote a relative name.
#include "command_names.h"

#include <vector>

#include "errors.h"
#include "host.h"
#include "name_matching.h"
#include "names.h"

namespace {

// The components of an absolute path after its root.
std::vector<Text> components_after(const Text& path, std::size_t root_length)
{
    std::vector<Text> components;
    char separator = host_separator();
    for (std::size_t begin = root_length; begin < path.size();) {
        std::size_t end = path.find(separator, begin);
        if (end == Text::npos)
            end = path.size();
        if (end > begin)
            components.push_back(path.substr(begin, end - begin));
        begin = end + 1;
    }
    return components;
}

// Whether two components name the same entry, as the host's file system compares them.
bool same_component(const Text& a, const Text& b)
{
    return host_file_system_matches_case() ? same_without_case(a, b) : a == b;
}

// The way from a folder to a path under the same root: ".." for each folder left, then the rest.
Text relative_way(const Text& folder, const Text& path, std::size_t root_length, bool& below)
{
    // Both have their links followed, so the kernel takes each ".." to the real parent.
    std::vector<Text> from = components_after(folder, root_length);
    std::vector<Text> to = components_after(path, root_length);
    std::size_t common = 0;
    while (common < from.size() && common < to.size() && same_component(from[common], to[common]))
        ++common;
    below = common == from.size();
    Text way;
    for (std::size_t i = common; i < from.size(); ++i)
        way += way.empty() ? ".." : Text(1, host_separator()) + "..";
    for (std::size_t i = common; i < to.size(); ++i) {
        if (!way.empty())
            way += host_separator();
        way += to[i];
    }
    return way;
}

// Raises 64 where the name carried holds what a command line acts on, from skipped on.
void refuse_in_command(const Text& name, const Text& carried, std::size_t skipped)
{
    // A link's target may hold what the name as written could not; a root ("C:\") is skipped.
    for (std::size_t i = skipped; i < carried.size(); ++i)
        if (char c = carried[i]; c == ' ' || refused_in_name(c))
            raise_run_time_error(error_bad_file_name, name + " leads to " + carried +
                                                          ", which a command line would not carry as one name");
}

}  // namespace

Text command_name(const Text& name)
{
    // An empty name is refused by the record's opening (52), before any command.
    if (name.empty())
        return name;
    const ResolvedName& resolved = resolve_name(name);
    if (resolved.error != 0 || host_names_resolve_alike())
        return name;
    Text resolved_path = resolved.path;
    Text rest = name, root;
    Text folder = working_folder();
    bool written_relative = host_drive_root(rest, root) == HostCondition::none && rest == name &&
                            (rest.empty() || (rest[0] != '/' && rest[0] != '\\'));
    bool same_root = !folder.empty() && resolved_path.size() >= root.size() && folder.size() >= root.size() &&
                     same_component(resolved_path.substr(0, root.size()), root) &&
                     same_component(folder.substr(0, root.size()), root);
    if (same_root) {
        bool below = false;
        Text way = relative_way(folder, resolved_path, root.size(), below);
        if ((below || written_relative) && !way.empty() && way[0] != '-') {
            refuse_in_command(name, way, 0);
            return way;
        }
    }
    refuse_in_command(name, resolved_path, root.size());
    return resolved_path;
}
