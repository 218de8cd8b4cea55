// Running one command line through the command interpreter named by COMSPEC.
#pragma once

#include <source_location>
#include <vector>

#include "text.h"

// The interpreter: the first environment entry that begins exactly with "COMSPEC=",
// its value unchanged, else "\COMMAND.COM" in the root of the current drive.
Text find_interpreter();

// The interpreter's arguments for a command: path, "/C", the command; the path alone
// for the empty command.
std::vector<Text> interpreter_arguments(Text interpreter, const Text& command);

// Raises 5, as run_command does, for a command longer than 124 characters.
void check_command_length(const Text& command, std::source_location where = std::source_location::current());

// The interpreter's path when it is there to be started: raises 5, with run_command's cause,
// when it is missing or not a file (whether it may run shows only when it is started).
Text check_interpreter(std::source_location where = std::source_location::current());

// Runs the command and waits for it; gives the interpreter's exit status (128 + the
// signal when a signal ended it). Raises 5 for a command longer than the host takes (124
// characters, 123 on MS-DOS) or an interpreter that cannot be started, 7 when memory is short.
int run_command(const Text& command, std::source_location where = std::source_location::current());
// The same for a command that carries a name other than the one written (command_names.h):
// the 124 characters are counted on the command as written, as_written.
int run_command(const Text& command, const Text& as_written,
                std::source_location where = std::source_location::current());
