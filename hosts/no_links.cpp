// The renewal's own operations on a host that has no unnamed files and no second names of
// an open file (Windows, MS-DOS): each refuses, and the renewal takes its plain way (the
// new log opened by name after the deletion). Both builds list this file.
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
