#include "errors.h"

#include <algorithm>
#include <iterator>
#include <new>

#include "call_site.h"

namespace {

struct MessageEntry {
    std::uint16_t number;
    const char* text;
};

// In ascending order of number, so that a lookup can be a binary search.
constexpr MessageEntry message_table[] = {
    {4098, "Syntax error"},
    {4099, "RETURN without GOSUB"},
    {4100, "Out of DATA"},
    {4101, "Illegal function call"},
    {4102, "Overflow"},
    {4103, "Out of memory"},
    {4105, "Subscript out of range"},
    {4106, "Duplicate definition"},
    {4107, "Division by zero"},
    {4109, "Type mismatch"},
    {4110, "Out of string space"},
    {4112, "String formula too complex"},
    {4115, "No RESUME"},
    {4116, "RESUME without error"},
    {4120, "Device timeout"},
    {4121, "Device fault"},
    {4123, "Out of paper"},
    {4135, "CASE ELSE expected"},
    {4136, "Variable required"},
    {4146, "FIELD overflow"},
    {4147, "Internal error"},
    {4148, "Bad file name or number"},
    {4149, "File not found"},
    {4150, "Bad file mode"},
    {4151, "File already open"},
    {4152, "FIELD statement active"},
    {4153, "Device I/O error"},
    {4154, "File already exists"},
    {4155, "Bad record length"},
    {4157, "Disk full"},
    {4158, "Input past end of file"},
    {4159, "Bad record number"},
    {4160, "Bad file name"},
    {4163, "Too many files"},
    {4164, "Device unavailable"},
    {4165, "Communication-buffer overflow"},
    {4166, "Permission denied"},
    {4167, "Disk not ready"},
    {4168, "Disk-media error"},
    {4169, "Advanced feature unavailable"},
    {4170, "Rename across disks"},
    {4171, "Path/File access error"},
    {4172, "Path not found"},
    {4351, "Unprintable error"},
    {message_hit_any_key, "Hit any key to return to system"},
    {message_in, " in "},
    {message_module, "module "},
    {message_at_address, " at address "},
    {message_requires_dos, "Requires DOS 2.10 or later"},
    {message_initialization_error, "Error during run-time initialization"},
    {message_out_of_memory, "Out of memory"},
    {message_arena_error, "DOS memory-arena error"},
    {message_far_heap_corrupt, "Far heap corrupt"},
};

constexpr char module_name[] = "KESTREL ";

Text given_cause;

int message_number_of(int number)
{
    return number >= 36864 ? number : run_time_message_base + number;
}

}  // namespace

const char* message_text(std::uint16_t number)
{
    auto found = std::lower_bound(std::begin(message_table), std::end(message_table), number,
                                  [](const MessageEntry& e, std::uint16_t n) { return e.number < n; });
    if (found == std::end(message_table) || found->number != number)
        return nullptr;
    return found->text;
}

Text error_message(int number)
{
    const char* text = nullptr;
    if (number > 0 && number <= 0xFFFF)
        text = message_text(static_cast<std::uint16_t>(message_number_of(number)));
    return text ? text : message_text(run_time_message_base + 255);
}

Text fatal_report_line(int number, const Text& call_address)
{
    return error_message(number) + message_text(message_in) + message_text(message_module) +
           module_name + message_text(message_at_address) + call_address;
}

int exit_status_for_error(int number)
{
    return number >= 1 && number <= 254 ? number : 255;
}

bool is_refusal(int number)
{
    return message_number_of(number) >= first_refusal_message;
}

void raise_run_time_error(int number, const Text& cause)
{
    given_cause = cause;
    raise_run_time_error(number);
}

const Text& failure_cause()
{
    return given_cause;
}
