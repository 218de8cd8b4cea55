#include "interpreter.h"

#include <cstdlib>

#include "errors.h"
#include "glyphs.h"
#include "host.h"
#include "posix_command.h"
#include "program_search.h"
#include "names.h"

namespace {

// Whether a byte separates words: a blank, a tab, a CR or an LF.
bool is_separator(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// A message and CR LF on a handle, as MS-DOS's interpreter writes them.
void say(int handle, const Text& message)
{
    Text line = message + "\r\n";
    std::size_t written = 0;
    host_write(handle, line.data(), line.size(), written);
}

// The path that a redirection names: NUL the null device, any other resolved as Kestrel's own.
bool redirection_path(const Text& name, Text& path)
{
    // Tested before resolve_name, in upper or lower case, so that NUL is not taken for a file of
    // that name.
    if (lower_case(name) == "nul") {
        path = "/dev/null";
        return true;
    }
    ResolvedName resolved = resolve_name(name);
    path = resolved.path;
    return resolved.error == 0;
}

// Whether del's pattern matches a name: as on MS-DOS, ".*" also matches no extension at all.
bool del_pattern_matches(const Text& name, const Text& pattern)
{
    if (name_matches_pattern(name, pattern))
        return true;
    // "README" against "*.*" is tried again with the last two characters cut off, as "*";
    // "README.TXT" holds a dot and gets no second try.
    bool any_extension = pattern.size() >= 2 && pattern.compare(pattern.size() - 2, 2, ".*") == 0;
    return any_extension && name.find('.') == Text::npos &&
           name_matches_pattern(name, pattern.substr(0, pattern.size() - 2));
}

// del and erase: every file that each name matches, "*" and "?" in its last component.
int delete_files(const std::vector<Text>& words, int output)
{
    if (words.size() < 2) {
        say(output, "Required parameter missing");
        return 1;
    }
    int status = 0;
    for (std::size_t i = 1; i < words.size(); ++i) {
        ResolvedName resolved = resolve_name(words[i], true);
        std::vector<Text> targets;
        if (resolved.error == 0) {
            Text directory = folder_of(resolved.path);
            Text last = resolved.path.substr(resolved.path.find_last_of('/') + 1);
            if (last.find_first_of("*?") == Text::npos) {
                if (host_entry_kind(resolved.path) == EntryKind::file)
                    targets.push_back(resolved.path);
            } else {
                std::vector<Text> names;
                host_list_directory(directory, names);
                for (const Text& name : names) {
                    Text path = (directory == "/" ? "" : directory) + "/" + name;
                    if (del_pattern_matches(name, last) && host_entry_kind(path) == EntryKind::file)
                        targets.push_back(path);
                }
            }
        }
        if (targets.empty()) {
            say(output, "File not found");
            status = 1;
        }
        for (const Text& target : targets)
            if (host_remove_file(target) != HostCondition::none) {
                say(output, "Access denied");
                status = 1;
            }
    }
    return status;
}

// Which program could not be run, and why, on standard error, unless it is the message's output.
void tell_not_run(const Text& name, HostCondition condition, int output)
{
    if (output == 1 && host_error_output_is_standard_output())
        return;
    host_write_host_line(2, "kestrel-command: " + printable_text(name) + ": " + program_not_run_reason(name, condition));
}

// The files of a command's redirections, closed when it is done.
struct Redirections {
    // The index is the standard handle replaced, and -1 leaves that one as it is. The destructor
    // closes the open ones on each way out of the caller, so an object must not be copied: both
    // copies would close the same handles.
    int handles[3] = {-1, -1, -1};
    ~Redirections()
    {
        for (int handle : handles)
            if (handle >= 0)
                host_close(handle);
    }
};

// Opens a command's redirections; false, with the interpreter's message, when one cannot be.
bool open_redirections(const ParsedCommand& command, Redirections& redirections)
{
    Text path;
    // Input comes first: when it cannot be opened, the output file has not been touched yet.
    if (!command.input.empty()) {
        if (!redirection_path(command.input, path) ||
            host_open_for_redirection(path, false, true, redirections.handles[0]) != HostCondition::none) {
            say(1, "File not found");
            return false;
        }
    }
    if (!command.output.empty()) {
        if (!redirection_path(command.output, path) ||
            host_open_for_redirection(path, command.append, false, redirections.handles[1]) !=
                HostCondition::none) {
            say(1, "Access denied");
            return false;
        }
    }
    return true;
}

}  // namespace

std::vector<CommandWord> split_command_line(const Text& line)
{
    std::vector<CommandWord> words;
    std::size_t i = 0;
    while (i < line.size()) {
        if (is_separator(line[i])) {
            ++i;
            continue;
        }
        if (line[i] == '<') {
            words.push_back({WordKind::input_from, {}});
            ++i;
            continue;
        }
        if (line[i] == '>') {
            bool append = i + 1 < line.size() && line[i + 1] == '>';
            words.push_back({append ? WordKind::output_append : WordKind::output_to, {}});
            i += append ? 2 : 1;
            continue;
        }
        Text word;
        // Quotes are dropped and only switch the grouping, even inside a word: a"b c"d becomes the
        // one word ab cd. An unclosed quote runs to the end of the line, and "" gives an empty
        // word.
        bool quoted = false;
        while (i < line.size()) {
            char c = line[i];
            if (c == '"') {
                quoted = !quoted;
                ++i;
                continue;
            }
            if (!quoted && (is_separator(c) || c == '<' || c == '>'))
                break;
            word += c;
            ++i;
        }
        words.push_back({WordKind::word, word});
    }
    return words;
}

ParsedCommand parse_command_line(const Text& line)
{
    ParsedCommand command;
    std::vector<CommandWord> words = split_command_line(line);
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (words[i].kind == WordKind::word) {
            command.words.push_back(words[i].text);
            continue;
        }
        // A sign needs a word directly after it, so both "dir >" and "dir > < a" are invalid.
        if (i + 1 >= words.size() || words[i + 1].kind != WordKind::word) {
            command.valid = false;
            return command;
        }
        // The index now stands on the target, with its sign one before it. "sort >b c" thus gives
        // the words sort and c, and the output b.
        const Text& target = words[++i].text;
        if (words[i - 1].kind == WordKind::input_from) {
            command.input = target;
        } else {
            command.output = target;
            command.append = words[i - 1].kind == WordKind::output_append;
        }
    }
    return command;
}

int run_command_line(const Text& line, bool& leave, bool last_act)
{
    ParsedCommand command = parse_command_line(line);
    if (!command.valid) {
        say(1, "Syntax error");
        return 1;
    }
    if (command.words.empty())
        return 0;
    Text name = lower_case(command.words[0]);
    if (name == "rem")
        return 0;
    if (name == "exit") {
        leave = true;
        return command.words.size() > 1 ? std::atoi(command.words[1].c_str()) : 0;
    }
    Redirections redirections;
    if (!open_redirections(command, redirections))
        return 1;
    int output = redirections.handles[1] >= 0 ? redirections.handles[1] : 1;
    if (name == "del" || name == "erase")
        return delete_files(command.words, output);
    // As the last act the interpreter becomes the program, which saves a process: its
    // exit status then reaches the caller directly.
    int status = 0;
    HostCondition condition =
        last_act ? host_exec_program(command.words[0], command.words, redirections.handles, true)
                 : host_run_program(command.words[0], command.words, status, redirections.handles, true);
    if (condition != HostCondition::none) {
        say(output, "Bad command or file name");
        tell_not_run(command.words[0], condition, output);
        // As a POSIX shell tells them apart: 127 not found, 126 found but not runnable.
        bool missing = condition == HostCondition::file_not_found || condition == HostCondition::path_not_found;
        return missing ? exit_not_found : exit_not_runnable;
    }
    return status;
}

namespace {

// The folder's name as a terminal shows it, no byte a control: printable_text, or glyphs.
Text shown_on_terminal(const Text& name, bool utf8)
{
    if (utf8)
        return printable_text(name);
    Text shown;
    for (char byte : name)
        shown += glyph_bytes(static_cast<unsigned char>(byte), false);
    return shown;
}

// The prompt of an interactive interpreter: the current folder and ">".
void show_prompt()
{
    Text directory;
    host_current_directory(directory);
    bool utf8 = false;
    if (host_descriptor_is_terminal(1, utf8))
        directory = shown_on_terminal(directory, utf8);
    Text text = directory + ">";
    std::size_t written = 0;
    host_write(1, text.data(), text.size(), written);
}

// One line of standard input, without its line feed; false at the end of the input.
bool read_command_line(Text& line)
{
    line.clear();
    char byte = 0;
    std::size_t delivered = 0;
    bool got_any = false;
    // A last line without a line feed still counts, and so does an empty line; only an end of
    // input before the first byte gives false.
    while (host_read(0, &byte, 1, delivered) == HostCondition::none && delivered == 1) {
        got_any = true;
        if (byte == '\n')
            break;
        line += byte;
    }
    return got_any;
}

// Command lines from standard input until exit or the end of the input.
int run_interactively()
{
    bool prompt = host_is_terminal(0);
    bool leave = false;
    int status = 0;
    Text line;
    for (;;) {
        if (prompt)
            show_prompt();
        if (!read_command_line(line))
            return status;
        // last_act stays false here, since the interpreter must outlive the program to read the
        // next line.
        status = run_command_line(line, leave);
        if (leave)
            return status;
    }
}

}  // namespace

int interpreter_main(const std::vector<Text>& arguments)
{
    if (arguments.empty())
        return run_interactively();
    if (lower_case(arguments[0]) != "/c") {
        say(2, "usage: kestrel-command [/C command]");
        return 2;
    }
    // The arguments /C, del and A.TXT give the line "del A.TXT". An argument holding blanks is
    // split again unless it carries its own quotes.
    Text line;
    for (std::size_t i = 1; i < arguments.size(); ++i)
        line += (i > 1 ? " " : "") + arguments[i];
    bool leave = false;
    return run_command_line(line, leave, true);
}
