// The MS-DOS host's own rules, open to their check in DOSBox (tests/dos).
#pragma once

#include <cstdint>

#include "dos.h"
#include "host.h"

// The host's own services, shared by its files.
// Registers for an INT 21h function that takes a name at DS:DX.
Registers call_with_name(std::uint16_t ax, const Text& path);
// The condition of the MS-DOS call that just failed with the code, a critical error's or
// the extended error's where MS-DOS gives one.
HostCondition dos_failure(std::uint16_t code);
// The device information word of a handle (IOCTL 4400h); known is false when MS-DOS refused.
std::uint16_t device_information(int handle, bool& known);
std::uint8_t dos_major_version();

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
