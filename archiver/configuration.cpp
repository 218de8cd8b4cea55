/*
 * Fills run.archive_program through channel 1, which it opens and closes itself.
 */
#include "configuration.h"

#include "files.h"
#include "run.h"

void read_archive_program()
{
    open_channel("kestrel.cfg", 1, ChannelMode::reading);
    select_input_channel(1);
    read_line(run.archive_program);
    close_channels({1});
}
