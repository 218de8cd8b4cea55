// The guards of a run on the activity log: the locks of the folders it writes in, today's
// archive refused as the log, and a root run kept out of other users' files.
#include "guards.h"

#include "call_site.h"
#include "errors.h"
#include "file_errors.h"
#include "held_log.h"
#include "host.h"
#include "names.h"

namespace {

// Raises 75 for an entry that a user other than root can change.
[[noreturn]] void refuse_as_changeable(const Text& path)
{
    raise_run_time_error(error_path_file_access,
                         path + " can be changed by a user other than root: run Kestrel as the board's user");
}

// Raises 75 unless a folder and every folder above it (cut as folder_of cuts) are root's alone.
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

// Holds the folder of a resolved file for the run, checked from the root down when checked is set.
void hold_folder_of(const Text& path, bool checked)
{
    Text refused;
    HostCondition condition = host_hold_folder(folder_of(path), checked, refused);
    if (condition == HostCondition::access_denied && !refused.empty())
        refuse_as_changeable(refused);
    // Any other failure is the opening's to report, as it meets it.
}

}  // namespace

void refuse_other_users_files(const Text& name, const ResolvedName& resolved)
{
    // A board user could otherwise swap a link under a root run and aim root's writing,
    // archiving or deleting at any file, or root's command at one of their own.
    if (!host_is_privileged())
        return;
    NameStep step;
    // The file itself is examined once it is open (refuse_other_users_open_file).
    if (resolved.error == 0)
        hold_folder_of(resolved.path, true);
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

void refuse_other_users_open_file(int handle, const Text& path, bool owner_too)
{
    if (!host_is_privileged())
        return;
    // The held log's recovery name is a second name that the run gave it itself.
    const HeldFile& held = held_file();
    FileIdentity opened;
    bool own_link = !held.recovery.empty() && host_file_identity(handle, opened) == HostCondition::none &&
                    same_file(opened, held.identity);
    if (!host_open_file_changeable_by_others(handle, owner_too, own_link ? 1 : 0))
        return;
    host_close(handle);
    refuse_as_changeable(path);
}

namespace {

// The folders that a run on the log writes in: the current directory (the archive's) and
// the log's folder, each once, in the order of their identities, so that two runs take
// them in the same order. count 0: the log's name cannot be resolved.
struct RunFolders {
    Text paths[2];
    int count = 0;
};

// The run's folders for the resolved log.
RunFolders run_folders(const ResolvedName& log)
{
    RunFolders folders;
    if (log.error != 0)
        return folders;
    Text working = working_folder();
    // A log that is a device (NUL, a terminal) is neither deleted nor made again: nothing
    // is written in its folder, which is the system's (/dev).
    if ((log.kind_known ? log.kind : host_entry_kind(log.path)) == EntryKind::other) {
        if (!working.empty()) {
            folders.paths[0] = working;
            folders.count = 1;
        }
        return folders;
    }
    folders.paths[0] = folder_of(log.path);
    folders.count = 1;
    FileIdentity first, second;
    bool here_known = !working.empty() && host_path_identity(working, second);
    bool log_known = host_path_identity(folders.paths[0], first);
    if (working.empty() || working == folders.paths[0] ||
        (here_known && log_known && same_file(first, second)))
        return folders;
    folders.paths[1] = working;
    folders.count = 2;
    bool swapped = here_known && log_known
                       ? (second.device < first.device || (second.device == first.device && second.inode < first.inode))
                       : working < folders.paths[0];
    if (swapped)
        std::swap(folders.paths[0], folders.paths[1]);
    return folders;
}

// Whether another run holds a folder's lock, asked without taking it: then sharing_violation.
HostCondition ask_for_lock(const Text& folder)
{
    bool locked = false;
    HostCondition condition = host_folder_locked(folder, locked);
    return condition == HostCondition::none && locked ? HostCondition::sharing_violation : condition;
}

}  // namespace

void lock_run_folders(const Text& name, bool asking_only, std::source_location where)
{
    OperationScope scope(where);
    NameStep step;
    if (name.empty())
        return;
    const ResolvedName& resolved = resolve_name(name);
    // Root's refusal comes before the lock: a folder that another user swaps for a link may
    // be missing for a moment, and the lock would then fail with a lesser error.
    refuse_other_users_files(name, resolved);
    // A name that cannot be opened fails where the record opens it, with that error.
    RunFolders folders = run_folders(resolved);
    for (int i = 0; i < folders.count; ++i) {
        int descriptor = -1;
        HostCondition condition =
            asking_only ? ask_for_lock(folders.paths[i]) : host_lock_folder(folders.paths[i], descriptor);
        // The lock file is created where it is missing: its errors are a creation's.
        if (condition == HostCondition::sharing_violation)
            raise_run_time_error(file_error(condition, FileOperation::create),
                                 "another run of Kestrel is archiving a log in " + folders.paths[i]);
        if (condition == HostCondition::directory_full)
            raise_run_time_error(file_error(condition, FileOperation::create),
                                 "no room for the run's lock file in " + folders.paths[i]);
        if (condition != HostCondition::none)
            raise_condition(condition, FileOperation::open_appending, folders.paths[i]);
    }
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
