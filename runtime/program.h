// The program's entry and its end sequence: the one way to end.
#pragma once

#include <initializer_list>

#include "text.h"

// The normal end: the end sequence with no error and the given exit status. A failure
// (what went wrong, in plain words) is told on standard error after the console is put back.
[[noreturn]] void end_program(int exit_status = 0, const Text& failure = Text());

// The closing step that the file channels register; the end sequence runs it first.
void register_closing_step(void (*closing_step)());

// The program's entry: starts the runtime, runs the body (or, when plain_asked says so of the
// raw tail, plain, its report as plain lines) and ends; a run-time error raised in it is
// caught here alone, where the fatal report is written and the end sequence runs.
[[noreturn]] void run_program(int argc, char** argv, void (*body)(), bool (*plain_asked)(const Text& raw_tail) = nullptr,
                              void (*plain)() = nullptr);

// The fatal report of error n (or a refusal's message alone), then the end sequence:
// what every run-time error ends in, by whichever road it arrives.
[[noreturn]] void report_and_end(int number);

// Runs the step; a run-time error raised in it ends the program through report_and_end.
// Where the host has C++ exceptions the error unwinds to here; where it has not (MS-DOS)
// the error calls report_and_end itself. Each host build has one of the two.
void run_guarded(void (*step)());

// How raise_run_time_error leaves, its cause noted: by the exception that run_guarded
// catches, or on MS-DOS through report_and_end at once.
[[noreturn]] void leave_with_run_time_error(int number);

// The raw command tail that the program was started with, as the host gives it (the
// arguments joined by blanks, the command line after the program's name, the PSP's tail).
Text program_command_tail();

// When the whole command tail (the arguments joined with blanks, leading blanks skipped, up
// to a CR) is --help (or -h) or --version in any case: writes the usage or the version lines
// on standard output and exits with 0, before anything else. Else returns.
void answer_help_or_version(int argc, char** argv, std::initializer_list<const char*> usage,
                            const char* version);
