// A file of its own, so that a build without the dry run or kestrel-command links none of it.
#include "program_search.h"

Text program_not_run_reason(const Text& name, HostCondition condition)
{
    if (condition == HostCondition::access_denied)
        return "cannot be run: permission denied";
    if (condition != HostCondition::file_not_found && condition != HostCondition::path_not_found)
        return "cannot be run: not a program that this host can run";
    if (name.find('/') != Text::npos)
        return "no such program";
    bool from_path = false;
    Text folders = host_program_folders(from_path);
    return from_path ? "not found in PATH " + folders : "not found in " + folders + " (PATH is not set)";
}
