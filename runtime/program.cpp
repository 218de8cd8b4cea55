#include "program.h"

#include "call_site.h"
#include "console.h"
#include "errors.h"
#include "files.h"
#include "host.h"

namespace {

int error_number = 0;
void (*registered_closing_step)() = nullptr;

// Runs the end sequence: channels closed, the key wait, the console put back, the exit.
[[noreturn]] void run_end_sequence(int exit_status)
{
    if (registered_closing_step)
        registered_closing_step();
    if (error_number != 0 && !is_refusal(error_number) && !console.input_redirected &&
        !console.output_redirected) {
        write_report(Text("\r\n") + message_text(message_hit_any_key));
        host_wait_for_key();
        write_report("\r\n");
    }
    finish_console();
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
    run_end_sequence(exit_status_for_error(number));
}

void end_program(int exit_status)
{
    error_number = 0;
    run_end_sequence(exit_status);
}

void register_closing_step(void (*closing_step)())
{
    registered_closing_step = closing_step;
}

void run_program(int argc, char** argv, void (*body)())
{
    if (!host_start(argc, argv)) {
        write_report("\r\n" + error_message(message_initialization_error) + "\r\n");
        host_exit(255);
    }
    program_body = body;
    run_guarded(start_and_run_body);
    end_program(0);
}
