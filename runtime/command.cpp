#include "command.h"

#include <utility>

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

std::vector<Text> interpreter_arguments(Text interpreter, const Text& command)
{
    std::vector<Text> arguments;
    arguments.reserve(3);
    arguments.push_back(std::move(interpreter));
    if (!command.empty()) {
        arguments.emplace_back("/C");
        arguments.push_back(command);
    }
    return arguments;
}

int run_command(const Text& command, std::source_location where)
{
    OperationScope scope(where);
    if (command.size() > longest_command)
        raise_run_time_error(error_illegal_function_call);
    std::vector<Text> arguments = interpreter_arguments(find_interpreter(), command);
    give_back_console();
    int status = 0;
    HostCondition condition = host_run_program(arguments[0], arguments, status);
    take_back_console();
    if (condition == HostCondition::out_of_memory)
        raise_run_time_error(error_out_of_memory);
    if (condition != HostCondition::none)
        raise_run_time_error(error_illegal_function_call);
    return status;
}
