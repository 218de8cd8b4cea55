#include "host.h"
#include "interpreter.h"

int main(int argc, char** argv)
{
    if (!host_start_interpreter())
        host_exit(255);
    std::vector<Text> arguments(argv + 1, argv + argc);
    host_exit(interpreter_main(arguments));
}
