#include "errors.h"
#include "program.h"
#include "run.h"

int main(int argc, char** argv)
{
    run_program(argc, argv, run_archive);
}
