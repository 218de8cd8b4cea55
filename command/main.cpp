/*
 * Handles help and version requests first, then starts the host layer and ends the process with
 * the interpreter's status.
 */
#include "host.h"
#include "posix_command.h"
#include "interpreter.h"
#include "program.h"

// kestrel-command: the usage or version when asked, else /C command or the interactive mode.
int main(int argc, char** argv)
{
    answer_help_or_version(argc, argv,
                           {"usage: kestrel-command [/C command]",
                            "       kestrel-command --help | --version",
                            "Runs one command line in the MS-DOS style (/C), or reads command lines from",
                            "standard input until exit. See kestrel-command(1)."},
                           "kestrel-command " KESTREL_VERSION);
    if (!host_start_interpreter())
        host_exit(255);
    // Dropping argv[0] puts "/C" at arguments[0], where interpreter_main looks for it; a bare call
    // leaves the vector empty, which selects the interactive mode.
    std::vector<Text> arguments(argv + 1, argv + argc);
    host_exit(interpreter_main(arguments));
}
