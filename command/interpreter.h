// kestrel-command: a command interpreter in the MS-DOS style, for hosts that have none
// that understands "/C" and "del".
#pragma once

#include <vector>

#include "text.h"

enum class WordKind { word, input_from, output_to, output_append };

struct CommandWord {
    WordKind kind;
    Text text;
};

// Splits a command line at blanks, tabs, CRs and LFs; double quotes group a word that
// holds blanks; "<", ">" and ">>" stand on their own outside quotes. Nothing else is special.
std::vector<CommandWord> split_command_line(const Text& line);

struct ParsedCommand {
    std::vector<Text> words;  // the command and its arguments
    Text input;               // empty: standard input as it is
    Text output;              // empty: standard output as it is
    bool append = false;
    bool valid = true;        // false when a redirection names no file
};

// The words of a line with its redirections taken out (the last of each kind wins).
ParsedCommand parse_command_line(const Text& line);

// The exit status of a command line whose program was not found, or found and not runnable;
// standard error then names it (and PATH), unless it is where the message went.
constexpr int exit_not_found = 127;
constexpr int exit_not_runnable = 126;

// Runs one command line and gives its exit status; sets leave (with its status) on exit.
// With last_act the interpreter becomes the program that the line runs, if any.
int run_command_line(const Text& line, bool& leave, bool last_act = false);

// The interpreter's whole run: "/C command" or the interactive mode; its exit status.
int interpreter_main(const std::vector<Text>& arguments);
