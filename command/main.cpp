#include "host.h"
#include "interpreter.h"

int main(int argc, char** argv)
{
    std::vector<Text> arguments(argv + 1, argv + argc);
    host_exit(interpreter_main(arguments));
}
