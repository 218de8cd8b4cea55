// The FakeHost's file system and the test's own work on it; the operations of hosts/host.h
// that serve it are in fake_host_operations.cpp.
#include "fake_host.h"

#include <algorithm>

namespace {

FakeHost host_in_memory;

// Whether two names differ at most in the case of a to z, as a case-blind file system has it.
bool same_without_case(const Text& a, const Text& b)
{
    auto folded = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 0x20) : c; };
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [&](char x, char y) { return folded(x) == folded(y); });
}

}  // namespace

FakeHost& fake_host()
{
    return host_in_memory;
}

void reset_fake_host()
{
    // Assigns over the same object, so references from fake_host() stay valid while entries,
    // descriptors, settings and the before hook all start anew.
    host_in_memory = FakeHost{};
}

std::map<Text, std::shared_ptr<FakeNode>>::iterator FakeHost::find(const Text& path)
{
    // An exact spelling wins even on a case-blind host; only when there is none does the scan take
    // the first entry, in map order, that differs in case alone.
    auto exact = entries.find(path);
    if (exact != entries.end() || !file_system_matches_case)
        return exact;
    return std::find_if(entries.begin(), entries.end(),
                        [&](const auto& entry) { return same_without_case(entry.first, path); });
}

std::map<Text, std::shared_ptr<FakeNode>>::const_iterator FakeHost::find(const Text& path) const
{
    return const_cast<FakeHost*>(this)->find(path);
}

std::shared_ptr<FakeNode> FakeHost::node(const Text& path) const
{
    auto entry = find(path);
    return entry == entries.end() ? nullptr : entry->second;
}

Text FakeHost::folder_of(const Text& path) const
{
    std::size_t at = path.find_last_of(separator);
    // A separator that belongs to the root yields the whole root, its trailing separator kept:
    // with root "C:\", "C:\BBS" gives "C:\", while "C:\BBS\PRN" gives "C:\BBS".
    return at == Text::npos || at + 1 <= root.size() ? root : path.substr(0, at);
}

HostCondition FakeHost::why_missing(const Text& path) const
{
    std::shared_ptr<FakeNode> folder = node(folder_of(path));
    return folder && folder->kind == EntryKind::directory ? HostCondition::file_not_found
                                                          : HostCondition::path_not_found;
}

HostCondition FakeHost::remove(const Text& path)
{
    auto entry = find(path);
    if (entry == entries.end())
        return why_missing(path);
    if (entry->second->kind != EntryKind::file)
        return HostCondition::access_denied;
    // A pending entry stays in the map, so its name is still found. Otherwise the erase drops only
    // the map's share of the node, and a descriptor that holds it can go on using it.
    if (deleted_name_waits_for_close && is_open(entry->second))
        entry->second->delete_pending = true;
    else
        entries.erase(entry);
    return HostCondition::none;
}

bool FakeHost::is_open(const std::shared_ptr<FakeNode>& node) const
{
    // Compares nodes, not paths, so a file renamed while open still counts as open.
    return std::any_of(descriptors.begin(), descriptors.end(),
                       [&](const auto& open) { return open.second.node == node; });
}

HostCondition FakeHost::condition_of(const char* operation, const Text& path) const
{
    return before ? before(operation, path) : HostCondition::none;
}

void FakeHost::add_folder(const Text& path)
{
    add_file(path, "");
    entries[path]->kind = EntryKind::directory;
}

void FakeHost::add_file(const Text& path, const std::string& bytes)
{
    auto created = std::make_shared<FakeNode>();
    created->bytes = bytes;
    created->inode = next_inode++;
    // Replaces an entry of the same spelling with a new node and inode number; descriptors opened
    // earlier keep the old node.
    entries[path] = created;
}

void FakeHost::add_device(const Text& path)
{
    add_file(path, "");
    entries[path]->kind = EntryKind::other;
}

std::string FakeHost::contents(const Text& path) const
{
    std::shared_ptr<FakeNode> found = node(path);
    return found ? found->bytes : std::string();
}

bool FakeHost::exists(const Text& path) const
{
    return node(path) != nullptr;
}

Text FakeHost::absolute(const Text& name) const
{
    // 1. Either separator as the host's; the name from the root, or from the current directory.
    Text written = name;
    std::replace(written.begin(), written.end(), separator == '/' ? '\\' : '/', separator);
    // From here the path is relative to the root. The current directory must therefore begin with
    // the root, whose length is cut off it: in "C:\BBS", the name "122194" becomes "BBS\122194".
    Text path = written.compare(0, root.size(), root) == 0    ? written.substr(root.size())
                : !written.empty() && written[0] == separator ? written.substr(1)
                                                              : current_directory.substr(root.size()) + separator + written;
    // 2. "." and ".." as the file system takes them.
    Text result = root;
    // The last component ends at the path's size, which puts at one past it and stops the loop. In
    // "/BBS", "../X/./Y" goes through "/BBS", "/", "/X" and "/X/Y"; a ".." at the root stays
    // there, and empty components are skipped.
    for (std::size_t at = 0; at <= path.size();) {
        std::size_t end = std::min(path.find(separator, at), path.size());
        Text component = path.substr(at, end - at);
        at = end + 1;
        if (component == "..")
            result = folder_of(result);
        else if (!component.empty() && component != ".")
            result += (result.back() == separator ? "" : Text(1, separator)) + component;
    }
    return result;
}

void FakeHost::append(const Text& path, const std::string& bytes)
{
    std::shared_ptr<FakeNode> found = node(path);
    if (!found)
        add_file(path, bytes);
    else if (!found->delete_pending)
        found->bytes += bytes;
}

void FakeHost::rename(const Text& from, const Text& to)
{
    auto entry = find(from);
    if (entry == entries.end())
        return;
    // Keeps the node alive across the erase, which invalidates entry. Erasing before inserting
    // also lets a file be renamed to its own name without being lost; an entry already at the new
    // name is replaced.
    std::shared_ptr<FakeNode> moved = entry->second;
    entries.erase(entry);
    entries[to] = moved;
}

int fake_interpreter(const std::vector<Text>& arguments)
{
    FakeHost& host = fake_host();
    std::vector<Text> words;
    const Text& command = arguments.size() > 2 ? arguments[2] : Text();
    for (std::size_t at = 0; at < command.size();) {
        std::size_t end = std::min(command.find(' ', at), command.size());
        if (end > at)
            words.push_back(command.substr(at, end - at));
        // Steps over the space; a run of spaces yields no empty words, because only end > at adds
        // one.
        at = end + 1;
    }
    if (words.size() == 2 && same_without_case(words[0], "del"))
        return host.remove(host.absolute(words[1])) == HostCondition::none ? 0 : 1;
    // Counts from the end, so options before the archive name do not matter: "PACK -A 122194
    // ACTIVITY.LOG" copies ACTIVITY.LOG to 122194. A missing log gives an empty archive, still
    // with status 0.
    if (words.size() >= 3)
        host.add_file(host.absolute(words[words.size() - 2]), host.contents(host.absolute(words.back())));
    return 0;
}
