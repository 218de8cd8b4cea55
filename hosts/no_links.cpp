// The renewal's own operations on a host without unnamed files or second names of an open
// file (Windows, MS-DOS): each refuses and the wait returns at once, so the renewal takes its
// plain way (the new log opened by name after the deletion).
#include "host.h"

HostCondition host_create_unnamed_file(const Text&, const FileIdentity&, int& descriptor)
{
    descriptor = -1;
    return HostCondition::no_such_unit;
}

HostCondition host_link_open_file(int, const Text&, bool& existed)
{
    existed = false;
    return HostCondition::access_denied;
}

HostCondition host_duplicate(int, int& copy)
{
    copy = -1;
    return HostCondition::too_many_open_files;
}

void host_wait_for_writers(int, int) {}
