#include "command.h"

#include <string>

#include "call_site.h"
#include "console.h"
#include "errors.h"
#include "host.h"

Text find_interpreter(const std::vector<Text>& environment)
{
    for (const Text& entry : environment)
        if (entry.compare(0, 8, "COMSPEC=") == 0)
            return entry.substr(8);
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

namespace {

// Why the interpreter could not be started, and where its name came from.
Text interpreter_failure(const Text& interpreter, HostCondition condition)
{
    bool named = false;
    for (const Text& entry : host_environment())
        named = named || entry.compare(0, 8, "COMSPEC=") == 0;
    Text reason = condition == HostCondition::file_not_found   ? "no such file"
                  : condition == HostCondition::path_not_found ? "a folder on the way does not exist"
                  : condition == HostCondition::access_denied  ? "permission denied"
                                                               : "not a program that this host can run";
    if (!named)
        return "COMSPEC is not set, and the command interpreter " + interpreter + " cannot be started: " + reason;
    return "COMSPEC names " + (interpreter.empty() ? Text("nothing") : interpreter) + ", which cannot be started: " + reason;
}

}  // namespace

int run_command(const Text& command, std::source_location where)
{
    OperationScope scope(where);
    if (command.size() > longest_command)
        raise_run_time_error(error_illegal_function_call, "the command \"" + command + "\" is " +
                                                              std::to_string(command.size()) + " characters long, over 124");
    Text interpreter = find_interpreter(host_environment());
    give_back_console();
    int status = 0;
    HostCondition condition = host_run_program(interpreter, interpreter_arguments(interpreter, command), status);
    take_back_console();
    if (condition == HostCondition::out_of_memory)
        raise_run_time_error(error_out_of_memory, "not enough memory to start the command interpreter " + interpreter);
    if (condition != HostCondition::none)
        raise_run_time_error(error_illegal_function_call, interpreter_failure(interpreter, condition));
    return status;
}
