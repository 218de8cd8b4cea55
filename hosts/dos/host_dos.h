// The MS-DOS host's own rules, open to their check in DOSBox (tests/dos).
#pragma once

#include <cstdint>

#include "host.h"

// The condition of an MS-DOS error code (AX after a failed call).
HostCondition condition_of_dos_error(std::uint16_t code);

// The command tail that EXEC hands over: a count byte, the arguments after the first
// joined by blanks, a carriage return.
Text exec_command_tail(const std::vector<Text>& arguments);

// The load-and-execute parameter block with its tail and two FCBs.
struct ExecParameters {
    std::uint16_t environment;  // 0: a copy of the program's own
    std::uint16_t tail_offset, tail_segment;
    std::uint16_t first_fcb_offset, first_fcb_segment;
    std::uint16_t second_fcb_offset, second_fcb_segment;
};
struct ExecBlock {
    ExecParameters parameters;
    Text tail;
    std::uint8_t first_fcb[37];
    std::uint8_t second_fcb[37];
};

// Fills the block in place for a tail: the FCBs parsed from the command's first words.
void prepare_exec_block(ExecBlock& block, const Text& tail);
