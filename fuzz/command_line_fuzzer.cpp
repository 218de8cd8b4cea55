// kestrel-command's word splitting and redirection parsing over arbitrary command lines.
// Words never keep a quote; an unquoted "<" or ">" is a redirection and never part of a
// word, a quoted byte always is (a byte is quoted when an odd number of quotes stands
// before it). Writing the words (or the parsed command) back out, each word in quotes,
// and splitting that again gives the same words (and the same command).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "interpreter.h"

namespace {

Text quoted(const Text& word)
{
    return "\"" + word + "\"";
}

Text written_words(const std::vector<CommandWord>& words)
{
    Text line;
    for (const CommandWord& word : words) {
        switch (word.kind) {
        case WordKind::word:
            line += quoted(word.text);
            break;
        case WordKind::input_from:
            line += "<";
            break;
        case WordKind::output_to:
            line += ">";
            break;
        case WordKind::output_append:
            line += ">>";
            break;
        }
        line += " ";
    }
    return line;
}

Text written_command(const ParsedCommand& command)
{
    Text line;
    for (const Text& word : command.words)
        line += quoted(word) + " ";
    if (!command.input.empty())
        line += "<" + quoted(command.input) + " ";
    if (!command.output.empty())
        line += (command.append ? ">>" : ">") + quoted(command.output);
    return line;
}

bool same_words(const std::vector<CommandWord>& a, const std::vector<CommandWord>& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].kind != b[i].kind || a[i].text != b[i].text)
            return false;
    return true;
}

bool separator(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The words as the quotes decide them: a byte is quoted when an odd number of quotes
// stands before it. A word is a longest run of quotes and of bytes that are quoted or are
// neither a separator nor a redirection sign; an unquoted "<" is a redirection, and so is an
// unquoted ">" with a second ">" directly after it taken along.
std::vector<CommandWord> words_by_the_quotes(const Text& line)
{
    std::vector<CommandWord> words;
    bool inside_quotes = false, in_word = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (c == '"' || inside_quotes || !(separator(c) || c == '<' || c == '>')) {
            if (!in_word)
                words.push_back({WordKind::word, {}});
            in_word = true;
            if (c == '"')
                inside_quotes = !inside_quotes;
            else
                words.back().text += c;
            continue;
        }
        in_word = false;
        if (c == '<') {
            words.push_back({WordKind::input_from, {}});
        } else if (c == '>') {
            bool append = i + 1 < line.size() && line[i + 1] == '>';
            words.push_back({append ? WordKind::output_append : WordKind::output_to, {}});
            i += append;
        }
    }
    return words;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Text line(reinterpret_cast<const char*>(data), size);
    std::vector<CommandWord> words = split_command_line(line);
    bool dangling = false;  // a redirection with no word after it
    for (std::size_t i = 0; i < words.size(); ++i) {
        FUZZ_CHECK(words[i].text.find('"') == Text::npos);
        if (words[i].kind != WordKind::word) {
            FUZZ_CHECK(words[i].text.empty());
            dangling = dangling || i + 1 == words.size() || words[i + 1].kind != WordKind::word;
        }
    }
    FUZZ_CHECK(same_words(words, words_by_the_quotes(line)));
    FUZZ_CHECK(same_words(split_command_line(written_words(words)), words));

    ParsedCommand command = parse_command_line(line);
    FUZZ_CHECK(command.valid == !dangling);
    if (!command.valid)
        return 0;
    ParsedCommand again = parse_command_line(written_command(command));
    FUZZ_CHECK(again.valid && again.words == command.words && again.input == command.input &&
               again.output == command.output);
    FUZZ_CHECK(command.output.empty() || again.append == command.append);
    return 0;
}
