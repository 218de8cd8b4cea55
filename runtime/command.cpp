/*
 * Runs a command line through the command interpreter and turns a failed start into a run-time
 * error with its cause in plain words. run_command checks the length, builds the argument list
 * around find_interpreter's path, and lends the terminal to the program between give_back_console
 * and take_back_console. check_interpreter looks at the same path without starting it; both word
 * their errors through interpreter_failure. The OperationScopes nest, so an error carries the call
 * site of the outermost operation.
 */
#include "command.h"

#include <string>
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

// For the command "del x" the list is the path, "/C" and "del x": the command stays one argument,
// blanks included. The path must come first, because run_command takes entry 0 as the program to
// start.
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

namespace {

// Why the interpreter could not be started, and where its name came from.
Text interpreter_failure(const Text& interpreter, HostCondition condition)
{
    Text value;
    // COMSPEC is read again only to choose the wording, since the path alone does not tell whether
    // it came from the environment or from the fallback.
    bool named = host_environment_value("COMSPEC", value);
    Text reason = condition == HostCondition::file_not_found   ? "no such file"
                  : condition == HostCondition::path_not_found ? "a folder on the way does not exist"
                  : condition == HostCondition::access_denied  ? "permission denied"
                                                               : "not a program that this host can run";
    if (!named)
        return "COMSPEC is not set, and the command interpreter " + interpreter + " cannot be started: " + reason;
    return "COMSPEC names " + (interpreter.empty() ? Text("nothing") : interpreter) + ", which cannot be started: " + reason;
}

}  // namespace

void check_command_length(const Text& command, std::source_location where)
{
    OperationScope scope(where);
    // A command of thousands of characters is named by its start: telling it must not
    // need more memory than the run has left.
    if (std::size_t longest = host_longest_command(); command.size() > longest)
        raise_run_time_error(error_illegal_function_call,
                             "the command \"" + (command.size() > 200 ? command.substr(0, 60) + "..." : command) + "\" is " +
                                 std::to_string(command.size()) + " characters long, over " + std::to_string(longest));
}

Text check_interpreter(std::source_location where)
{
    OperationScope scope(where);
    Text interpreter = find_interpreter();
    EntryKind kind = host_entry_kind(interpreter);
    if (kind == EntryKind::missing)
        raise_run_time_error(error_illegal_function_call, interpreter_failure(interpreter, HostCondition::file_not_found));
    if (kind != EntryKind::file) {
        // A folder cannot be started; anything else is no program of this host's.
        HostCondition condition = kind == EntryKind::directory ? HostCondition::access_denied : HostCondition::general_failure;
        raise_run_time_error(error_illegal_function_call, interpreter_failure(interpreter, condition));
    }
    return interpreter;
}

int run_command(const Text& command, std::source_location where)
{
    return run_command(command, command, where);
}

int run_command(const Text& command, const Text& as_written, std::source_location where)
{
    OperationScope scope(where);
    // The length counts on as_written, while command is what runs. Checking here refuses a long
    // command before the terminal is given back.
    check_command_length(as_written);
    std::vector<Text> arguments = interpreter_arguments(find_interpreter(), command);
    // This refers into arguments, so the vector must not change while the name is in use.
    const Text& interpreter = arguments[0];
    give_back_console();
    int status = 0;
    HostCondition condition = host_run_program(interpreter, arguments, status);
    // The terminal is taken back before the condition is looked at, so that neither raise below
    // leaves with the console still given away.
    take_back_console();
    if (condition == HostCondition::out_of_memory)
        raise_run_time_error(error_out_of_memory, "not enough memory to start the command interpreter " + interpreter);
    if (condition != HostCondition::none)
        raise_run_time_error(error_illegal_function_call, interpreter_failure(interpreter, condition));
    return status;
}
