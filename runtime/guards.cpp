// The guards of a run on the activity log: the folder's lock, the file systems flushed,
// today's archive refused as the log, and a root run kept out of other users' files.
#include "guards.h"

#include "call_site.h"
#include "errors.h"
#include "file_errors.h"
#include "host.h"
#include "names.h"

namespace {

// The folder that holds a path; a root is its own folder.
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

[[noreturn]] void refuse_as_changeable(const Text& path)
{
    raise_run_time_error(error_path_file_access,
                         path + " can be changed by a user other than root: run Kestrel as the board's user");
}

// A folder and every folder above it, as root may only trust them; each folder above is
// the one before cut short where folder_of would cut it.
void refuse_changeable_folders(Text folder)
{
    char separator = host_separator();
    std::size_t first = folder.find(separator);
    for (;;) {
        if (host_changeable_by_others(folder, true))
            refuse_as_changeable(folder);
        std::size_t last = folder.find_last_of(separator);
        if (last == Text::npos)
            return;
        // A root ("/", "C:\") keeps its separator.
        std::size_t length = last == first ? last + 1 : last;
        if (length == folder.size())
            return;
        folder.resize(length);
    }
}

}  // namespace

// A board user could otherwise swap a link under a root run and aim root's writing,
// archiving or deleting at any file, or root's command at one of their own.
void refuse_other_users_files(const Text& name, const ResolvedName& resolved, bool file_too)
{
    if (!host_is_privileged())
        return;
    NameStep step;
    if (resolved.error == 0 && file_too && host_changeable_by_others(resolved.path, false))
        refuse_as_changeable(resolved.path);
    if (resolved.error == 0)
        refuse_changeable_folders(folder_of(resolved.path));
    // A link that another user planted, even in a folder with the sticky bit: root follows
    // it where the kernel's own protection of such links would not.
    for (std::size_t at = find_either(name, '/', '\\');; at = find_either(name, '/', '\\', at + 1)) {
        Text prefix = at == Text::npos ? name : name.substr(0, at == 0 ? 1 : at);
        const ResolvedName& entry = resolve_name(prefix, true);
        // An entry that the step's walk found missing is no link of anyone's.
        bool missing = entry.kind_known && entry.kind == EntryKind::missing;
        if (entry.error == 0 && !missing && host_link_of_others(entry.path))
            refuse_as_changeable(entry.path);
        if (at == Text::npos)
            return;
        const ResolvedName& folder = resolve_name(prefix);
        if (folder.error == 0)
            refuse_changeable_folders(folder.path);
    }
}

void lock_log_folder(const Text& name, std::source_location where)
{
    OperationScope scope(where);
    NameStep step;
    if (name.empty())
        return;
    const ResolvedName& resolved = resolve_name(name);
    // Root's refusal comes before the lock: a folder that another user swaps for a link may
    // be missing for a moment, and the lock would then fail with a lesser error.
    refuse_other_users_files(name, resolved, false);
    // A name that cannot be opened fails where the record opens it, with that error.
    if (resolved.error != 0)
        return;
    Text folder = folder_of(resolved.path);
    int descriptor = -1;
    HostCondition condition = host_lock_folder(folder, descriptor);
    if (condition == HostCondition::sharing_violation)
        raise_run_time_error(error_permission_denied,
                             "another run of Kestrel is archiving a log in " + folder);
    if (condition != HostCondition::none)
        raise_run_time_error(file_error(condition, FileOperation::guard));
}

void refuse_archive_as_log(const Text& name, const Text& archive_name, std::source_location where)
{
    OperationScope scope(where);
    NameStep step;
    const ResolvedName& log = resolve_name(name);
    const ResolvedName& archive = resolve_name(archive_name);
    if (log.error != 0 || archive.error != 0)
        return;
    FileIdentity a, b;
    bool archive_missing = archive.kind_known && archive.kind == EntryKind::missing;
    bool same = log.path == archive.path ||
                (!archive_missing && host_path_identity(archive.path, b) && host_path_identity(log.path, a) &&
                 same_file(a, b));
    if (same)
        raise_run_time_error(error_bad_file_name, "the activity log is today's archive " + archive_name);
}

void flush_file_systems(const Text& name, std::source_location where)
{
    OperationScope scope(where);
    NameStep step;
    const ResolvedName& working = resolve_name(".");
    const ResolvedName& log = resolve_name(name);
    static const Text here(".");
    Text log_folder = folder_of(log.path);
    const Text* folders[2] = {working.error == 0 ? &working.path : &here, &log_folder};
    FileIdentity first, second;
    bool one = log.error != 0 || *folders[0] == *folders[1] ||
               (host_path_identity(*folders[0], first) && host_path_identity(*folders[1], second) &&
                first.device == second.device);
    for (int i = 0; i < (one ? 1 : 2); ++i)
        if (host_flush_file_system(*folders[i]) != HostCondition::none)
            raise_run_time_error(error_device_io,
                                 "the archive could not be pushed to the disk in " + *folders[i] +
                                     ", so the activity log was not deleted");
}
