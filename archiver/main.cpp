#include "command_tail.h"
#include "dry_run.h"
#include "errors.h"
#include "program.h"
#include "run.h"

// kestrel: the usage or version when the tail asks for it, else a dry run or an archive run.
int main(int argc, char** argv)
{
    answer_help_or_version(argc, argv,
                           {"usage: kestrel [--dry-run] log-path [/k]",
                            "       kestrel --help | -h | --version",
                            "Archives the activity log at log-path with the archive program on the first line",
                            "of kestrel.cfg in the current folder, run through the command interpreter that",
                            "COMSPEC names (kestrel-command); with /k the log is kept. --dry-run makes every",
                            "check of a run and shows its two commands, writing nothing. See kestrel(1)."},
                           "kestrel " KESTREL_VERSION);
    run_program(argc, argv, run_archive, asks_for_dry_run, check_archive_run);
}
