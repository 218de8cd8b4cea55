/*
 * Cuts the log path out of the raw command tail and later strips the keep option from it;
 * run.log_path must be filled before the split.
 */
#include "command_tail.h"

#include "console.h"
#include "program.h"
#include "run.h"

Text command_tail_of(const Text& raw)
{
    std::size_t start = 0;
    while (start < raw.size() && raw[start] == ' ')
        ++start;
    Text tail;
    for (std::size_t i = start; i < raw.size() && raw[i] != '\r' && raw[i] != '\0'; ++i)
        tail += raw[i];
    return upper_case(tail);
}

Text read_command_tail()
{
    return command_tail_of(program_command_tail());
}

void split_keep_option()
{
    // Compared as texts: a shorter end never equals "/k".
    if (lower_case(right_part(run.log_path, 2)) != "/k")
        return;
    write_line("/K eep option used.");
    run.keep_flag = 1;
    // "LOG.TXT /K" loses two characters, and trim_end then removes the blank left behind.
    run.log_path = trim_end(run.log_path.substr(0, run.log_path.size() - 2));
}
