// The command tail: the activity log's path, optionally ending in the keep option "/k".
#pragma once

#include "text.h"

// The raw tail without its leading blanks, up to a CR or a zero byte, a to z upper-cased.
Text command_tail_of(const Text& raw);

// The program's own command tail.
Text read_command_tail();

// When run.log_path ends in "/K": writes "/K eep option used.", sets keep_flag to 1 and
// removes the option and the blanks before it. Otherwise changes nothing.
void split_keep_option();
