#include "program.h"

#include "call_site.h"
#include "console.h"
#include "errors.h"
#include "files.h"
#include "host.h"

namespace {

int error_number = 0;
void (*registered_closing_step)() = nullptr;
// The report in plain lines, without a screen or a key wait (a dry run).
bool plain_report = false;

// The failure's line on standard error, for cron's mail and the journal.
void tell_standard_error(const Text& failure)
{
    // Left out only where standard error is standard output's file and the report (not a
    // plain one, which names no cause) has told it; a terminal gets it below the report.
    if (!failure.empty() && (plain_report || host_is_terminal(2) || !host_error_output_is_standard_output()))
        host_write_host_line(2, "kestrel: " + printable_text(failure));
}

// The end sequence: channels closed, the key wait, the console put back, the line, the exit.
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
bool (*plain_body_asked)(const Text& raw_tail) = nullptr;
void (*plain_body)() = nullptr;

// Starts the console (or the plain report) and the file channels, then runs the body.
void start_and_run_body()
{
    plain_report = plain_body_asked && plain_body_asked(host_command_tail());
    if (plain_report)
        attach_console(nullptr, 80, 25, true, true);
    else
        start_console();
    start_file_channels();
    (plain_report ? plain_body : program_body)();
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
    // Zero even with a failing exit status, so this way out does not wait for a key.
    error_number = 0;
    run_end_sequence(exit_status, failure);
}

void register_closing_step(void (*closing_step)())
{
    registered_closing_step = closing_step;
}

void run_program(int argc, char** argv, void (*body)(), bool (*plain_asked)(const Text& raw_tail),
                 void (*plain)())
{
    plain_body_asked = plain_asked;
    plain_body = plain;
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
    if (tail == "--help" || tail == "-h") {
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
