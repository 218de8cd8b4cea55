/*
 * Turns error numbers into message texts, causes and exit statuses, and starts the program's exit
 * on a run-time error. The raise functions put the cause into given_cause and then call
 * leave_with_run_time_error; failure_cause hands that text back, and failure_line joins a cause to
 * the message, falling back on default_causes when it is given none. Messages are found by message
 * number, which message_number_of derives from the error number. printable_text stands apart from
 * this path: it makes text fit to show by escaping the bytes that are not printable.
 */
#include "errors.h"

#include <algorithm>
#include <iterator>
#include <new>
#include <string>

#include "call_site.h"
#include "program.h"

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

// The trailing blank is part of the name, so the fatal line has two blanks before "at address".
constexpr char module_name[] = "KESTREL ";

struct CauseEntry {
    int number;
    const char* cause;
};

// What each error that a run can meet means, for the standard-error line of a raiser
// that knew no more.
constexpr CauseEntry default_causes[] = {
    {error_illegal_function_call, "a command or a text is too long, or the command interpreter cannot be started"},
    {error_out_of_memory, "not enough memory to start the command interpreter"},
    {error_out_of_string_space, "the program ran out of memory"},
    {error_bad_file_number, "no activity log was named"},
    {error_file_not_found, "a file to be read does not exist"},
    {error_bad_file_mode, "a file was used in a mode it was not opened for"},
    {error_file_already_open, "a file is already open"},
    {error_device_io, "an input or output error on a file or device"},
    {error_disk_full, "the disk is full"},
    {error_input_past_end, "a file to be read is empty"},
    {error_bad_record_number, "the size of a file cannot be read"},
    {error_bad_file_name, "the activity log's name is not a valid file name"},
    {error_too_many_files, "the folder has no room for a new file"},
    {error_device_unavailable, "a drive or device that this host does not have"},
    {error_permission_denied, "a file is on a read-only disk or locked by another program"},
    {error_disk_not_ready, "the drive is not ready"},
    {error_disk_media, "the disk's medium cannot be read"},
    {error_path_file_access, "access to a file or folder was refused"},
    {error_path_not_found, "a folder on the way to a file does not exist"},
};

// The cause in plain words of run-time error n raised without one; empty where it has none.
Text default_cause(int number)
{
    for (const CauseEntry& entry : default_causes)
        if (entry.number == number)
            return entry.cause;
    // Empty is a normal answer, for instance for overflow, which has a message but no entry here.
    // Callers test for it and leave the cause out.
    return Text();
}

// Shared by the raise functions and failure_cause. A new raise replaces it, so it describes the
// latest error only.
Text given_cause;

// The message number of an error: unnumbered conditions are message numbers already.
int message_number_of(int number)
{
    // Error 5 becomes 4101, "Illegal function call"; a number from 36864 up passes through
    // unchanged.
    return number >= 36864 ? number : run_time_message_base + number;
}

}  // namespace

const char* message_text(std::uint16_t number)
{
    auto found = std::lower_bound(std::begin(message_table), std::end(message_table), number,
                                  [](const MessageEntry& e, std::uint16_t n) { return e.number < n; });
    // The search stops at the first entry not below the number, which need not be a match: 4104
    // stops at 4105. Without the comparison a gap in the table would give its neighbour's text.
    if (found == std::end(message_table) || found->number != number)
        return nullptr;
    return found->text;
}

Text error_message(int number)
{
    const char* text = nullptr;
    // The range is tested first because the cast to sixteen bits would fold a larger number onto
    // some other message. Within it the sum still fits: the highest number that has the base
    // added, 36863, gives 40959.
    if (number > 0 && number <= 0xFFFF)
        text = message_text(static_cast<std::uint16_t>(message_number_of(number)));
    // A number without an entry, such as 8 (4104), gets 4351, "Unprintable error". That entry must
    // stay in the table, since a Text is built from this result without another test.
    return text ? text : message_text(run_time_message_base + 255);
}

Text fatal_report_line(int number, const Text& call_address)
{
    // The null result of message_text is not tested here, so the three fixed pieces must keep
    // their table entries. Error 5 at 1A2B:0010 starts "Illegal function call in module KESTREL"
    // and ends "at address 1A2B:0010".
    return error_message(number) + message_text(message_in) + message_text(message_module) +
           module_name + message_text(message_at_address) + call_address;
}

int exit_status_for_error(int number)
{
    // Anything outside 1 to 254 becomes 255, so an error numbered 0 or 256 cannot end as status 0,
    // which means success.
    return number >= 1 && number <= 254 ? number : 255;
}

bool is_refusal(int number)
{
    return message_number_of(number) >= first_refusal_message;
}

void raise_run_time_error(int number)
{
    // Clearing keeps the cause of an earlier raise from being told for this error.
    given_cause.clear();
    leave_with_run_time_error(number);
}

void raise_run_time_error(int number, const Text& cause)
{
    // Stored before leaving, because leave_with_run_time_error is passed the number alone and the
    // cause has to be fetched through failure_cause.
    given_cause = cause;
    leave_with_run_time_error(number);
}

void raise_file_error(int number, const Text& path)
{
    raise_run_time_error(number, file_cause(number, path));
}

const Text& failure_cause()
{
    return given_cause;
}

Text file_cause(int number, const Text& path)
{
    // Both separators count, whatever the host uses. "/logs/a.txt" gives name "a.txt" and folder
    // "/logs"; "a.txt" gives folder "."; "/a.txt" keeps its one-character root "/".
    std::size_t separator = path.find_last_of("/\\");
    Text name = separator == Text::npos ? path : path.substr(separator + 1);
    Text folder = separator == Text::npos ? Text(".") : path.substr(0, separator == 0 ? 1 : separator);
    // Only a path with a separator can get here, as the "." of a bare name is one character long,
    // so path[separator] is a valid index.
    if (folder.size() == 2 && folder[1] == ':')
        folder += path[separator];  // the root of a drive: "C:\\"
    switch (number) {
    case error_file_not_found:
        return "no " + upper_case(name) + " in " + folder;
    case error_input_past_end:
        return path + " is empty";
    case error_illegal_function_call:
        return path + " has a line of 32,767 characters or more";
    case error_device_io:
        return "an input or output error on " + path;
    case error_disk_full:
        return "the disk holding " + path + " is full";
    case error_too_many_files:
        return "no room for a new file " + name + " in " + folder;
    case error_permission_denied:
        return path + " is on a read-only disk or locked by another program";
    case error_path_file_access:
        return "access to " + path + " was refused";
    case error_path_not_found:
        return "a folder on the way to " + path + " does not exist";
    case error_bad_file_name:
        return path + " is not a valid file name";
    case error_device_unavailable:
        return path + " names a drive or device that this host does not have";
    default:
        // Errors without wording of their own take the general cause followed by the path, or the
        // path alone when there is no general cause.
        Text cause = default_cause(number);
        return cause.empty() ? path : cause + ": " + path;
    }
}

// Error 53 with the cause "no A.TXT in ." gives "run-time error 53, File not found: no A.TXT in
// .". A refusal starts with its message, without the number, and with no cause at all the line
// ends after the message.
Text failure_line(int number, const Text& cause)
{
    Text line = is_refusal(number) ? error_message(number)
                                   : "run-time error " + std::to_string(number) + ", " + error_message(number);
    Text because = cause.empty() ? default_cause(number) : cause;
    return because.empty() ? line : line + ": " + because;
}

namespace {

// The length of the printable UTF-8 character at text[at]; 0 for C1, stray, overlong or surrogate.
std::size_t printable_character_length(const Text& text, std::size_t at)
{
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(at);
    // The lead byte tells the length; bytes below C0h, which are ASCII or continuation bytes, give
    // 0. Leads above F4h could only start points past 10FFFFh, and a character cut off by the end
    // of the text is refused before its missing bytes are read.
    std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (length == 0 || lead > 0xF4 || at + length > text.size())
        return 0;
    // The mask keeps the lead's payload bits: 1Fh, 0Fh or 07h for lengths 2, 3 and 4.
    unsigned long point = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return 0;
        point = point << 6 | (byte(at + i) & 0x3F);
    }
    // Indexed by length: the smallest point accepted for it. Two bytes start at A0h rather than
    // 80h, which shuts out the C1 controls too: C2 9B is 9Bh and refused, C3 A9 is E9h and
    // accepted.
    constexpr unsigned long least[] = {0, 0, 0xA0, 0x800, 0x10000};
    if (point < least[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))
        return 0;
    return length;
}

}  // namespace

Text printable_text(const Text& text)
{
    Text shown;
    for (std::size_t i = 0; i < text.size();) {
        unsigned char byte = static_cast<unsigned char>(text[i]);
        // ASCII is settled here; control bytes and 7Fh go on to the function, which returns 0 for
        // them, so they are escaped.
        std::size_t length = byte >= 0x20 && byte < 0x7F ? 1 : printable_character_length(text, i);
        if (length > 0) {
            shown.append(text, i, length);
            i += length;
            continue;
        }
        static const char digits[] = "0123456789ABCDEF";
        // One byte becomes four characters: 1Bh is shown as \x1B. A backslash already in the text
        // passes unchanged, so the result is for reading, not for turning back into bytes.
        shown += {'\\', 'x', digits[byte >> 4], digits[byte & 0xF]};
        // Only the one byte is skipped, so a valid character right after a broken sequence is
        // still recognised.
        ++i;
    }
    return shown;
}
