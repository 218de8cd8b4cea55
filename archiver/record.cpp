#include "record.h"

#include "clock.h"
#include "console.h"
#include "files.h"
#include "run.h"

Text record_first_line(const Text& date_text, const Text& time_text)
{
    return join_texts({run.log_path, " archived to ", run.archive_name, " with ", run.archive_program, " ",
                       date_text, " ", time_text});
}

Text record_second_line()
{
    // A log that a failed archive program left in place (or one that wrote no archive, where
    // its status cannot be told), or that another file replaced during the run, is not
    // deleted either.
    bool kept = run.keep_flag == 1 || run.archive_status != 0 || run.archive_missing || run.log_replaced;
    return join_texts({run.log_path, kept ? " was NOT deleted." : " was DELETED."});
}

void write_archive_record()
{
    open_channel(run.log_path, 1, ChannelMode::appending);
    select_output_channel(1);
    Text date_text = read_date_text();
    Text time_text = read_time_text();
    write_line(record_first_line(date_text, time_text));
    select_output_channel(1);
    write_line(record_second_line());
    select_output_channel(1);
    write_line(record_title_line);
    select_output_channel(1);
    write_line(record_board_line);
    select_output_channel(1);
    write_line("");
    close_channels({1});
}
