// Run-time errors: the message table, the fatal report's line, and the one way to fail.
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

// The run-time errors that the runtime raises, by their number.
enum RunTimeErrorNumber : int {
    error_illegal_function_call = 5,
    error_out_of_memory = 7,
    error_division_by_zero = 11,
    error_out_of_string_space = 14,
    error_device_timeout = 24,
    error_device_fault = 25,
    error_out_of_paper = 27,
    error_internal = 51,
    error_bad_file_number = 52,
    error_file_not_found = 53,
    error_bad_file_mode = 54,
    error_file_already_open = 55,
    error_device_io = 57,
    error_disk_full = 61,
    error_input_past_end = 62,
    error_bad_record_number = 63,
    error_bad_file_name = 64,
    error_too_many_files = 67,
    error_device_unavailable = 68,
    error_permission_denied = 70,
    error_disk_not_ready = 71,
    error_disk_media = 72,
    error_path_file_access = 75,
    error_path_not_found = 76,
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

// A refusal (a message number from first_refusal_message on) is reported by its message
// alone, without a call address, and has no key wait.
bool is_refusal(int number);

// The exit status for an end with the given error number (0 for a normal end).
int exit_status_for_error(int number);

// What raise_run_time_error throws; the program's entry catches it, and nothing else does.
struct RunTimeError {
    int number;
};

// Ends the body with run-time error n: the program's entry writes the fatal report and
// runs the end sequence. n is a run-time error number (1 to 255) or the message number of
// an unnumbered condition.
[[noreturn]] void raise_run_time_error(int number);

// The same, with the cause in plain words ("no KESTREL.CFG in /srv/bbs"), which the line
// that a failed run writes on standard error gives after the error's message.
[[noreturn]] void raise_run_time_error(int number, const Text& cause);

// The same, with the cause of file_cause(number, path).
[[noreturn]] void raise_file_error(int number, const Text& path);

// The cause given with the run-time error being reported; empty when none was given.
const Text& failure_cause();

// The cause of run-time error n met on the file at path (absolute), in plain words:
// "no KESTREL.CFG in /srv/bbs" for 53, "/srv/bbs/KESTREL.CFG is empty" for 62, and so on.
Text file_cause(int number, const Text& path);

// What a run that ends with error n tells on standard error, after "kestrel: ": the error,
// its message and its cause ("run-time error 53, File not found: no KESTREL.CFG in /srv/bbs").
Text failure_line(int number, const Text& cause);

// The text with every byte that could act on a terminal written as \xNN: control bytes,
// and bytes from 80h on that are not part of a printable UTF-8 character.
Text printable_text(const Text& text);
