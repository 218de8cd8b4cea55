// The root guards of a host where no run is privileged and no other user owns what the
// run reaches: MS-DOS, with one user and no owners, and Windows, where access lists
// decide. Both builds list this file.
#include "host.h"

bool host_is_privileged()
{
    return false;
}

bool host_changeable_by_others(const Text&, bool)
{
    return false;
}

bool host_link_of_others(const Text&)
{
    return false;
}

bool host_open_file_changeable_by_others(int, bool, unsigned)
{
    return false;
}

HostCondition host_hold_folder(const Text&, bool, Text&)
{
    return HostCondition::none;
}
