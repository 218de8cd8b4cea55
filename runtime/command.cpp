#include "command.h"

#include "call_site.h"
#include "console.h"
#include "errors.h"
#include "host.h"

Text find_interpreter()
{
    Text path;
    if (host_environment_value("COMSPEC", path))
        return path;
    // "\COMMAND.COM": in the root of the current drive.
    Text no_drive, root;
    host_drive_root(no_drive, root);
    return root + "COMMAND.COM";
}

std::vector<Text> interpreter_arguments(const Text& interpreter, const Text& command)
{
    if (command.empty())
        return {interpreter};
    return {interpreter, "/C", command};
}

int run_command(const Text& command, std::source_location where)
{
    OperationScope scope(where);
    if (command.size() > longest_command)
        raise_run_time_error(error_illegal_function_call);
    Text interpreter = find_interpreter();
    give_back_console();
    int status = 0;
    HostCondition condition = host_run_program(interpreter, interpreter_arguments(interpreter, command), status);
    take_back_console();
    if (condition == HostCondition::out_of_memory)
        raise_run_time_error(error_out_of_memory);
    if (condition != HostCondition::none)
        raise_run_time_error(error_illegal_function_call);
    return status;
}
