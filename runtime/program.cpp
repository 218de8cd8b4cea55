#include "program.h"

#include "call_site.h"
#include "console.h"
#include "errors.h"
#include "files.h"
#include "host.h"

namespace {

int error_number = 0;
void (*registered_closing_step)() = nullptr;

// The line on standard error, for cron's mail and the journal. Where standard error is
// standard output, or the screen, the report has told it already.
void tell_standard_error(const Text& failure)
{
    if (!failure.empty() && !host_error_output_is_standard_output())
        host_write_host_line(2, "kestrel: " + printable_text(failure));
}

// Runs the end sequence: channels closed, the key wait, the console put back, the
// standard-error line, the exit.
[[noreturn]] void run_end_sequence(int exit_status, const Text& failure)
{
    send_waiting_output();
    if (registered_closing_step)
        registered_closing_step();
    if (error_number != 0 && !is_refusal(error_number) && !console.input_redirected &&
        !console.output_redirected) {
        wait_for_key(Text("\r\n") + message_text(message_hit_any_key));
        write_report("\r\n");
    }
    finish_console();
    tell_standard_error(failure);
    host_exit(exit_status);
}

void (*program_body)() = nullptr;

void start_and_run_body()
{
    start_console();
    start_file_channels();
    program_body();
}

}  // namespace

void report_and_end(int number)
{
    error_number = number;
    console.selected_output = 0;
    if (is_refusal(number))
        write_report("\r\n" + error_message(number) + "\r\n");
    else
        write_report("\r\n" + fatal_report_line(number, current_call_address()) + "\r\n");
    run_end_sequence(exit_status_for_error(number), failure_line(number, failure_cause()));
}

void end_program(int exit_status, const Text& failure)
{
    error_number = 0;
    run_end_sequence(exit_status, failure);
}

void register_closing_step(void (*closing_step)())
{
    registered_closing_step = closing_step;
}

void run_program(int argc, char** argv, void (*body)())
{
    if (!host_start(argc, argv)) {
        write_report("\r\n" + error_message(message_initialization_error) + "\r\n");
        tell_standard_error(failure_line(message_initialization_error, Text()));
        host_exit(255);
    }
    program_body = body;
    run_guarded(start_and_run_body);
    end_program(0);
}

void answer_help_or_version(int argc, char** argv, std::initializer_list<const char*> usage,
                            const char* version)
{
    Text raw;
    for (int i = 1; i < argc; ++i)
        raw += Text(i > 1 ? " " : "") + argv[i];
    std::size_t start = raw.find_first_not_of(' ');
    Text tail = start == Text::npos ? Text() : lower_case(raw.substr(start, raw.find_first_of("\r", start) - start));
    if (tail == "--help") {
        for (const char* line : usage)
            host_write_host_line(1, line);
        host_exit(0);
    }
    if (tail == "--version") {
        host_write_host_line(1, version);
        host_exit(0);
    }
}

Text program_command_tail()
{
    return host_command_tail();
}
