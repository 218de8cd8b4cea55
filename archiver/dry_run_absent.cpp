// A build without the dry run (MS-DOS): no tail asks for one, so "--DRY-RUN ..." is a log
// path, refused as every name that begins with "-".
#include "dry_run.h"

#include "program.h"

bool asks_for_dry_run(const Text&)
{
    return false;
}

void check_archive_run()
{
    end_program(255);
}
