// Run-time errors and the end of the program: the one way to fail and the one way to end.
#pragma once

#include <cstdint>

#include "text.h"

// Message numbers of the pieces of the fatal report, the key wait and the refusals.
enum MessageNumber : std::uint16_t {
    message_hit_any_key = 32775,
    message_in = 32776,
    message_module = 32779,
    message_at_address = 32780,
    message_requires_dos = 38912,
    message_initialization_error = 38913,
    message_out_of_memory = 38914,
    message_arena_error = 38915,
    message_far_heap_corrupt = 38916,
};

// A run-time error n has the message number run_time_message_base + n.
constexpr std::uint16_t run_time_message_base = 4096;
constexpr std::uint16_t first_refusal_message = 38912;

// The text of a message number, or nullptr when the table has none.
const char* message_text(std::uint16_t number);

// The message of a run-time error n (1 to 255) or of an unnumbered condition;
// "Unprintable error" when the table has no text for it.
Text error_message(int number);

// The fatal report's line for error n at the given call address, without line ends.
Text fatal_report_line(int number, const Text& call_address);

// Writes the fatal report and ends the program through the end sequence.
// n is a run-time error number (1 to 255) or the message number of an unnumbered condition.
[[noreturn]] void raise_run_time_error(int number);

// The normal end: the end sequence with error_number 0 and the given exit status.
[[noreturn]] void end_program(int exit_status = 0);

// The closing step that the file channels register; the end sequence runs it first.
void register_closing_step(void (*closing_step)());

// The program's entry: starts the runtime, runs the body, and ends the program.
// Every run-time error raised in the body is caught here and only here.
[[noreturn]] void run_program(int argc, char** argv, void (*body)());

// The exit status for an end with the given error number (0 for a normal end).
int exit_status_for_error(int number);
