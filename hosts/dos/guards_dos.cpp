// The MS-DOS host's run guards. MS-DOS runs one program at a time and has one user, no
// links and no owners: the run needs no lock, nothing is changeable by others (see
// hosts/single_user.cpp), and a file is known by its name alone. Deleting a file that is
// still open corrupts the file allocation table when the handle is written or closed, so
// the log is never held open across its deletion here.
#include "host_dos.h"

HostCondition host_real_path(const Text& path, Text& real)
{
    Registers r = call_with_name(0x4300, path);
    if (!dos_call(r))
        return dos_failure(r.ax);
    real = path;
    return HostCondition::none;
}

bool host_names_resolve_alike()
{
    return true;
}

bool host_refused_in_command(char)
{
    // COMMAND.COM acts on < > | only, which no log path may hold on any host.
    return false;
}

bool host_keeps_deleted_files_open()
{
    return false;
}

// Never asked: no file is held across a deletion here.
bool host_deleted_name_waits_for_close()
{
    return false;
}

bool host_line_feed_ends_line()
{
    return false;
}

HostCondition host_lock_folder(const Text&, int& descriptor)
{
    descriptor = -1;
    return HostCondition::none;
}

HostCondition host_folder_locked(const Text&, bool& locked)
{
    locked = false;
    return HostCondition::none;
}

HostCondition host_flush_file_system(const Text&)
{
    // Disk reset: MS-DOS writes every modified buffer of every drive to its disk.
    Registers r = program_registers();
    r.ax = 0x0D00;
    dos_call(r);
    return dos_call_met_critical_error() ? dos_failure(0) : HostCondition::none;
}

HostCondition host_file_identity(int, FileIdentity& identity)
{
    identity = {};
    return HostCondition::none;
}

bool host_descriptor_is_terminal(int, bool& utf8)
{
    // The console device takes the bytes as MS-DOS gives them to it, as the design says.
    utf8 = false;
    return false;
}

// MS-DOS holds no file across its deletion and has no links: the renewal's own operations
// are never asked for more than a flush, which is the disk reset.
HostCondition host_flush_path(const Text& path)
{
    return host_flush_file_system(path);
}
