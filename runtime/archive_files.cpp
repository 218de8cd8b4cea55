// Today's archive files, found by listing the current directory: an archive program names
// its archive MMDDYY, or MMDDYY with the extension of its own kind (.ZIP, .ARJ).
#include "archive_files.h"

#include "call_site.h"
#include "guards.h"
#include "errors.h"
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

// Raises 57: an archive not on the disk keeps the log from being deleted.
[[noreturn]] void refuse_deletion(const Text& path)
{
    raise_run_time_error(error_device_io,
                         "the archive could not be pushed to the disk in " + path + ", so the activity log was not deleted");
}

// The file systems of the current directory and of the log, each once.
void flush_file_systems(const Text& log_name)
{
    NameStep step;
    const ResolvedName& working = resolve_name(".");
    const ResolvedName& log = resolve_name(log_name);
    static const Text here(".");
    Text log_folder = folder_of(log.path);
    const Text* paths[2] = {working.error == 0 ? &working.path : &here, &log_folder};
    FileIdentity first, second;
    bool one = log.error != 0 || *paths[0] == *paths[1] ||
               (host_path_identity(*paths[0], first) && host_path_identity(*paths[1], second) &&
                first.device == second.device);
    for (int i = 0; i < (one ? 1 : 2); ++i)
        if (host_flush_file_system(*paths[i]) != HostCondition::none)
            refuse_deletion(*paths[i]);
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

void make_archive_durable(const Text& archive_name, const Text& log_name, std::source_location where)
{
    OperationScope scope(where);
    std::vector<ArchiveFile> files = find_archive_files(archive_name);
    if (files.empty())
        return flush_file_systems(log_name);
    for (const ArchiveFile& file : files)
        if (host_flush_path(file.path) != HostCondition::none)
            refuse_deletion(file.path);
    // The archive's entry in its folder, a new name or a replaced one, must survive too.
    Text folder = current_folder();
    if (host_flush_path(folder) != HostCondition::none)
        refuse_deletion(folder);
}
