// The configuration file kestrel.cfg: its first line is the archive program.
#pragma once

// Sets run.archive_program to the first line of kestrel.cfg in the current directory,
// through channel 1. Raises 53 when there is no such file, 62 when it is empty.
void read_archive_program();
