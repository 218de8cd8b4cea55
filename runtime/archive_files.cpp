// Today's archive files, found by listing the current directory: an archive program names
// its archive MMDDYY, or MMDDYY with the extension of its own kind (.ZIP, .ARJ).
#include "archive_files.h"

#include "host.h"
#include "names.h"

namespace {

// MMDDYY or MMDDYY.anything, as the host matches names: without regard to case.
bool is_archive_file_name(const Text& name, const Text& archive_name)
{
    std::size_t length = archive_name.size();
    return name.size() >= length && upper_case(name.substr(0, length)) == upper_case(archive_name) &&
           (name.size() == length || name[length] == '.');
}

}  // namespace

std::vector<ArchiveFile> find_archive_files(const Text& archive_name)
{
    std::vector<ArchiveFile> found;
    Text folder = current_folder();
    std::vector<Text> names;
    if (folder.empty() || archive_name.empty() || host_list_directory(folder, names) != HostCondition::none)
        return found;
    // A root ("/", "C:\") already ends in its separator.
    if (folder.back() != host_separator())
        folder += host_separator();
    for (const Text& name : names) {
        if (!is_archive_file_name(name, archive_name))
            continue;
        ArchiveFile file;
        file.path = folder + name;
        FileIdentity identity;
        if (host_path_identity(file.path, identity)) {
            file.size = identity.size;
            file.modified = identity.modified;
        }
        found.push_back(file);
    }
    return found;
}
