/*
 * Turns a text table of end-to-end cases into the cases of one host, and compares what a run left
 * behind with what its case expects. The table is first split into fields, then each case's fields
 * are narrowed to the host's, and only then stored in the case. A case read this way still holds
 * its placeholders: case_for_today puts in the day's values and has to come before
 * compare_with_case, which compares folder listings literally. Reports and files are matched as
 * patterns, in which the remaining placeholders stand for a shape of bytes.
 */
#include "shared_cases.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

namespace {

// One field of a case as written: KEY[@HOST] ARGUMENT, and the text below it for the
// keys that take one.
struct Field {
    std::string key;
    // Empty for a field that holds on every host.
    std::string host;
    std::string argument;
    std::string text;
};

// Whether a key takes a text below its line.
bool takes_text(const std::string& key)
{
    // A key missing here would have the lines of its text read as fields of their own.
    return key == "file" || key == "after" || key == "report" || key == "block";
}

// Throws for a line of the table that cannot be read.
[[noreturn]] void malformed(int line_number, const std::string& why)
{
    throw std::runtime_error("end-to-end case table, line " + std::to_string(line_number) + ": " + why);
}

// The text of a field, from the line after its key to "end".
std::string read_text(std::istringstream& table, int& line_number,
                      const std::map<std::string, std::string>& blocks)
{
    // The first character of each line says how the line ends: "|DIR" adds DIR with CR LF, "~DIR"
    // adds it with LF alone, ":DIR" adds it with no line end. "<NAME" puts in a block defined
    // earlier in the table; an unknown name is malformed. A text line reading end has to be
    // written "|end", or it would close the text.
    std::string text;
    for (std::string line; std::getline(table, line);) {
        ++line_number;
        if (line == "end")
            return text;
        // The test for an empty line is needed here already, since substr(1) throws on an empty
        // string.
        std::string rest = line.empty() ? "" : line.substr(1);
        if (line.empty())
            malformed(line_number, "an empty line inside a text");
        else if (line[0] == '|')
            text += rest + "\r\n";
        else if (line[0] == '~')
            text += rest + "\n";
        else if (line[0] == ':')
            text += rest;
        else if (line[0] == '<' && blocks.count(rest))
            text += blocks.at(rest);
        else
            malformed(line_number, "not a line of a text: " + line);
    }
    // Reached when the table runs out first; malformed does not return, so no value is missing
    // here.
    malformed(line_number, "a text without its end");
}

// A field's key, host and argument from its line.
Field read_field(const std::string& line)
{
    Field field;
    // "file@dos A B.TXT" gives the key file, the host dos and the argument "A B.TXT": the split is
    // at the first blank, and an @ in the argument stays there.
    std::size_t blank = line.find(' ');
    field.key = line.substr(0, blank);
    field.argument = blank == std::string::npos ? "" : line.substr(blank + 1);
    std::size_t at = field.key.find('@');
    if (at != std::string::npos) {
        field.host = field.key.substr(at + 1);
        field.key.resize(at);
    }
    return field;
}

// The fields of every case in the order written, the named blocks already put in.
std::vector<std::vector<Field>> read_fields(const std::string& table_text)
{
    std::istringstream table(table_text);
    std::map<std::string, std::string> blocks;
    std::vector<std::vector<Field>> cases;
    int line_number = 0;
    for (std::string line; std::getline(table, line);) {
        ++line_number;
        // Comments and empty lines are allowed between fields only; inside a text, read_text
        // rejects both.
        if (line.empty() || line[0] == '#')
            continue;
        Field field = read_field(line);
        if (takes_text(field.key))
            field.text = read_text(table, line_number, blocks);
        // A block belongs to no case, so it may stand before the first one. Defining a name again
        // affects later texts only, as earlier ones already hold the bytes.
        if (field.key == "block")
            blocks[field.argument] = field.text;
        else if (field.key == "case")
            cases.push_back({field});
        else if (cases.empty())
            malformed(line_number, "a field before the first case");
        else
            cases.back().push_back(field);
    }
    return cases;
}

// A field of another host goes; one of this host takes the place of the general one.
std::vector<Field> fields_of_one_host(const std::vector<Field>& fields, const std::string& host)
{
    // Files are told apart by name, so a host's A.TXT replaces only the general A.TXT. Other
    // fields are told apart by key alone: a single folder field of the host replaces every general
    // folder of the case.
    auto same_place = [](const Field& a, const Field& b) {
        bool named = a.key == "file" || a.key == "after";
        return a.key == b.key && (!named || a.argument == b.argument);
    };
    std::vector<Field> chosen;
    for (const Field& field : fields) {
        if (!field.host.empty() && field.host != host)
            continue;
        bool replaced = field.host.empty() && std::any_of(fields.begin(), fields.end(), [&](const Field& other) {
                            return other.host == host && same_place(field, other);
                        });
        if (!replaced)
            chosen.push_back(field);
    }
    return chosen;
}

// As fields_of_one_host; FreeDOS, a real MS-DOS, takes its own fields first, then dos's.
std::vector<Field> fields_for_host(const std::vector<Field>& fields, const std::string& host)
{
    if (host != "freedos")
        return fields_of_one_host(fields, host);
    // Two passes: the first settles general fields against those of dos, the second settles the
    // result against freedos's own. With status 0, status@dos 1 and status@freedos 2, the first
    // leaves 1 and the second 2.
    std::vector<Field> general, own;
    for (const Field& field : fields)
        (field.host == host ? own : general).push_back(field);
    general = fields_of_one_host(general, "dos");
    // Without this the second pass would drop dos's fields as those of another host.
    for (Field& field : general)
        field.host.clear();
    general.insert(general.end(), own.begin(), own.end());
    return fields_of_one_host(general, host);
}

// The words of a text, split at blanks.
std::vector<std::string> words_of(const std::string& text)
{
    std::istringstream words(text);
    std::vector<std::string> list;
    for (std::string word; words >> word;)
        list.push_back(word);
    return list;
}

// Puts one field into its case; throws for a key the table does not have.
void set_field(SharedCase& shared_case, const Field& field)
{
    // Folders, files and after entries add up; for the other keys a repeated field overwrites the
    // earlier one. std::stoi throws for a status that does not begin with a number.
    const std::string& argument = field.argument;
    if (field.key == "case")
        shared_case.name = argument;
    else if (field.key == "why")
        shared_case.why = argument;
    else if (field.key == "skip")
        shared_case.skip = argument.empty() ? "skipped" : argument;
    else if (field.key == "folder")
        shared_case.folders.push_back(argument);
    else if (field.key == "file")
        shared_case.files.push_back({argument, field.text});
    else if (field.key == "after")
        shared_case.after.push_back({argument, field.text});
    else if (field.key == "tail")
        shared_case.tail = argument;
    else if (field.key == "status")
        shared_case.status = std::stoi(argument);
    else if (field.key == "report") {
        // Tells a case that expects an empty report from one that does not check the report at
        // all.
        shared_case.has_report = true;
        shared_case.report = field.text;
    } else if (field.key == "listing") {
        shared_case.listing = words_of(argument);
        // compare_with_case sorts the names it finds and compares them in order, so these must be
        // sorted too.
        std::sort(shared_case.listing.begin(), shared_case.listing.end());
    } else if (field.key == "interpreter") {
        std::vector<std::string> words = words_of(argument);
        shared_case.interpreter = words.empty() ? "" : words[0];
        shared_case.interpreter_status = words.size() > 1 ? std::stoi(words[1]) : 0;
    } else
        throw std::runtime_error("end-to-end case table: unknown field " + field.key + " in " + shared_case.name);
}

// The value of a hexadecimal digit; -1 for any other byte.
int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// A text with {date} and {name} given today's values and every {xHH} turned into its byte.
std::string for_today(const std::string& text, const std::string& date_text, const std::string& archive_name)
{
    // One pass from left to right, so values put in are not searched again. Placeholders unknown
    // here, such as {time} and {any}, are copied unchanged for compile to read.
    std::string result;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, 6, "{date}") == 0) {
            result += date_text;
            // Five here and one from the loop step over the six characters of the placeholder.
            i += 5;
        } else if (text.compare(i, 6, "{name}") == 0) {
            result += archive_name;
            i += 5;
        } else if (text.compare(i, 2, "{x") == 0 && i + 4 < text.size() && text[i + 4] == '}' &&
                   hex_digit(text[i + 2]) >= 0 && hex_digit(text[i + 3]) >= 0) {
            // {x1A} gives 1 * 16 + 10 = 26. An incomplete one, such as {x1}, fails the test above
            // and is copied as written.
            result += static_cast<char>(hex_digit(text[i + 2]) * 16 + hex_digit(text[i + 3]));
            i += 4;
        } else
            result += text[i];
    }
    return result;
}

// One position of a pattern: a literal byte, a decimal digit, an upper-case hexadecimal
// digit, or any bytes at all.
enum class Token { literal, digit, hex, any };

// A position of a pattern and, for a literal, its byte.
struct PatternItem {
    Token token;
    // For the other tokens this is the shape character that compile read, which fits ignores.
    char byte;
};

// A pattern as its positions, each placeholder as the positions of what it matches.
std::vector<PatternItem> compile(const std::string& pattern)
{
    // In the shapes on the right 9 is a digit, F a hexadecimal digit, * any bytes, and the rest
    // literal. Only the shape is checked, so {date} also accepts 99-99-9999.
    static const std::pair<const char*, const char*> placeholders[] = {
        {"{date}", "99-99-9999"}, {"{time}", "99:99:99"}, {"{name}", "999999"},
        {"{address}", "FFFF:FFFF"}, {"{any}", "*"},
    };
    std::vector<PatternItem> items;
    for (std::size_t i = 0; i < pattern.size();) {
        auto placeholder = std::find_if(std::begin(placeholders), std::end(placeholders), [&](const auto& p) {
            return pattern.compare(i, std::char_traits<char>::length(p.first), p.first) == 0;
        });
        if (placeholder == std::end(placeholders)) {
            // A 9, F or * written in the pattern itself stays literal, as does a brace that opens
            // no placeholder.
            items.push_back({Token::literal, pattern[i++]});
            continue;
        }
        for (const char* s = placeholder->second; *s; ++s)
            items.push_back({*s == '9' ? Token::digit : *s == 'F' ? Token::hex : *s == '*' ? Token::any : Token::literal, *s});
        i += std::char_traits<char>::length(placeholder->first);
    }
    return items;
}

// Whether a byte fits a position other than {any}.
bool fits(const PatternItem& item, char byte)
{
    bool decimal = byte >= '0' && byte <= '9';
    switch (item.token) {
    case Token::digit:
        return decimal;
    case Token::hex:
        return decimal || (byte >= 'A' && byte <= 'F');
    case Token::literal:
        return byte == item.byte;
    case Token::any:
        // matches_pattern handles {any} before it calls this function.
        break;
    }
    return false;
}

}  // namespace

std::vector<SharedCase> read_shared_cases(const std::string& table, const std::string& host)
{
    std::vector<SharedCase> cases;
    for (const std::vector<Field>& fields : read_fields(table)) {
        SharedCase shared_case;
        for (const Field& field : fields_for_host(fields, host))
            set_field(shared_case, field);
        cases.push_back(shared_case);
    }
    return cases;
}

SharedCase case_for_today(const SharedCase& shared_case, const std::string& date_text)
{
    // 04-09-2027 gives 040927; the date must have the MM-DD-YYYY form of today_date_text.
    std::string archive_name = date_text.substr(0, 2) + date_text.substr(3, 2) + date_text.substr(8, 2);
    auto today = [&](const std::string& text) { return for_today(text, date_text, archive_name); };
    SharedCase result = shared_case;
    for (std::string& folder : result.folders)
        folder = today(folder);
    for (std::vector<SharedFile>* files : {&result.files, &result.after})
        for (SharedFile& file : *files)
            file = {today(file.name), today(file.bytes)};
    result.tail = today(result.tail);
    result.report = today(result.report);
    for (std::string& name : result.listing)
        name = today(name);
    // The values change the order: "{name}" sorts after ACTIVITY.LOG, but 040927 sorts before it.
    std::sort(result.listing.begin(), result.listing.end());
    return result;
}

std::string today_date_text()
{
    std::time_t now = std::time(nullptr);
    char text[16];
    std::strftime(text, sizeof text, "%m-%d-%Y", std::localtime(&now));
    return text;
}

bool matches_pattern(const std::string& bytes, const std::string& pattern, bool prefix)
{
    // Matching with backtracking to the last {any}: linear for patterns with one {any}.
    std::vector<PatternItem> items = compile(pattern);
    // star is the position of the last {any} passed, and star_b the byte where the rest of the
    // pattern was last tried.
    std::size_t b = 0, p = 0, star = std::string::npos, star_b = 0;
    while (b < bytes.size()) {
        if (p < items.size() && items[p].token == Token::any) {
            // {any} first takes no bytes at all.
            star = p++;
            star_b = b;
        } else if (p < items.size() && fits(items[p], bytes[b])) {
            ++b, ++p;
        } else if (star != std::string::npos) {
            // The last {any} takes one byte more and the rest is tried again. For a{any}c on
            // abcbc, the first c fits but bytes are left over, so {any} grows from b to bcb and
            // the last c ends the match.
            p = star + 1;
            b = ++star_b;
        } else {
            return false;
        }
    }
    // As a prefix, the bytes may stop before the pattern does; bytes beyond the pattern's end have
    // already failed above.
    if (prefix)
        return true;
    while (p < items.size() && items[p].token == Token::any)
        ++p;
    return p == items.size();
}

std::size_t pattern_length(const std::string& pattern)
{
    // Counts positions, not characters: {date} is 10 and {any} is 1.
    return compile(pattern).size();
}

std::string visible_bytes(const std::string& bytes)
{
    std::string shown;
    for (char c : bytes) {
        // Where char is signed, bytes from 0x80 up would be negative and be escaped as control
        // bytes.
        unsigned char byte = static_cast<unsigned char>(c);
        if (c == '\r')
            shown += "\\r";
        else if (c == '\n')
            shown += "\\n\n";
        else if (byte < 0x20 || byte == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", byte);
            shown += escape;
        } else
            shown += c;
    }
    return shown;
}

std::string upper(std::string text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

bool read_bytes(const std::string& path, std::string& bytes)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream read;
    read << in.rdbuf();
    bytes = read.str();
    // Tests the file's stream, not the string stream, which fails when an empty file gives it
    // nothing. An empty file is thus read successfully, while one that cannot be opened returns
    // false.
    return static_cast<bool>(in);
}

void write_bytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

std::vector<std::string> names_in_folder(const std::string& folder)
{
    std::vector<std::string> names;
    // A folder that cannot be read gives an empty list instead of an exception. The order of the
    // names is unspecified.
    std::error_code ignored;
    for (std::filesystem::directory_iterator it(folder, ignored), end; it != end; it.increment(ignored))
        names.push_back(it->path().filename().string());
    return names;
}

std::vector<std::string> compare_with_case(const SharedCase& expected, int status, const std::string& report,
                                           const FileReader& read_board_file, std::vector<std::string> listing)
{
    // Collects every difference instead of stopping at the first; an empty list means the run
    // matched.
    std::vector<std::string> differences;
    auto differ = [&differences](const std::string& what, const std::string& found, const std::string& pattern) {
        differences.push_back(what + ":\n" + visible_bytes(found) + "\n... expected:\n" + visible_bytes(pattern));
    };
    if (status != expected.status)
        differences.push_back("exit status " + std::to_string(status) + ", expected " +
                              std::to_string(expected.status));
    if (expected.has_report && !matches_pattern(report, expected.report))
        differ("the report", report, expected.report);
    for (const SharedFile& file : expected.after) {
        std::string bytes;
        if (!read_board_file(file.name, bytes))
            differences.push_back("no file " + file.name + " afterwards");
        else if (!matches_pattern(bytes, file.bytes))
            differ(file.name, bytes, file.bytes);
    }
    // The listing is compared even when the case has no listing field, and by exact names, not as
    // patterns.
    std::sort(listing.begin(), listing.end());
    if (listing != expected.listing) {
        std::string found, wanted;
        for (const std::string& name : listing)
            found += " " + name;
        for (const std::string& name : expected.listing)
            wanted += " " + name;
        differences.push_back("the board's folder holds" + found + "; expected" + wanted);
    }
    return differences;
}
