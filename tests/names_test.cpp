// File names over a real folder tree: how a written name becomes a path, and the rule
// that keeps a log path from changing the command lines that carry it.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "interpreter.h"
#include "names.h"
#include "test_support.h"

namespace {

// The tree: Logs/activity.log, Logs/2024, Logs/Old/, notes.txt and Mixed/ with README,
// ReadMe, readme, Notes and notes. The tests run in its folder.
struct NamesTest : ::testing::Test {
    ScratchFolder folder;
    std::string base;
    std::filesystem::path previous_directory;

    void SetUp() override
    {
        std::filesystem::create_directories(folder.file("Logs/Old"));
        std::filesystem::create_directory(folder.file("Mixed"));
        for (const char* name : {"Logs/activity.log", "Logs/2024", "notes.txt", "Mixed/README", "Mixed/ReadMe",
                                 "Mixed/readme", "Mixed/Notes", "Mixed/notes"})
            write_file(folder.file(name), "x");
        base = std::filesystem::canonical(folder.path).string();
        previous_directory = std::filesystem::current_path();
        std::filesystem::current_path(base);
    }
    void TearDown() override { std::filesystem::current_path(previous_directory); }

    std::string in_base(const std::string& relative) const { return relative.empty() ? base : base + "/" + relative; }
};

struct NameCase {
    std::string written;
    std::string path;  // relative to the tree's folder; unused when error is not 0
    int error;
};

TEST_F(NamesTest, ResolveTable)
{
    std::string to_root;
    for (char c : base)
        if (c == '/')
            to_root += "../";
    const std::string above_root = to_root + "..";
    std::string upper_base = base;
    for (char& c : upper_base)
        c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 0x20 : c);

    const NameCase cases[] = {
        {"notes.txt", "notes.txt", 0},
        {"NOTES.TXT", "notes.txt", 0},
        {"logs/activity.log", "Logs/activity.log", 0},
        {"LOGS\\ACTIVITY.LOG", "Logs/activity.log", 0},
        {"logs\\old/../Activity.Log", "Logs/activity.log", 0},
        {"./logs/./activity.log", "Logs/activity.log", 0},
        {"logs//activity.log", "Logs/activity.log", 0},
        {"logs\\", "Logs", 0},
        {".", "", 0},
        {"logs/..", "", 0},
        {base + "/notes.txt", "notes.txt", 0},
        // The log path as Kestrel hands it over: upper-cased, "\" between components.
        {upper_base + "\\LOGS\\ACTIVITY.LOG", "Logs/activity.log", 0},
        {std::string(1, '\\').append(base, 1) + "\\Logs\\Old", "Logs/Old", 0},
        {to_root + base.substr(1) + "/notes.txt", "notes.txt", 0},
        {"Mixed/readme", "Mixed/readme", 0},
        {"mixed/ReadMe", "Mixed/ReadMe", 0},
        {"MIXED/Readme", "Mixed/README", 0},  // no exact match: the first in byte order
        {"mixed/NOTES", "Mixed/Notes", 0},    // the first in byte order, none in capitals
        {"logs/2024", "Logs/2024", 0},
        {"LOGS/2025", "Logs/2025", 0},  // no letters, no other spelling: missing as written
        {"logs/New.Log", "Logs/New.Log", 0},  // a missing last component as written
        {"NOTES.TXT  ", "notes.txt", 0},
        {"logs/old\\..  ", "Logs", 0},  // trailing blanks end "." and ".." too
        {"logs/.  ", "Logs", 0},
        {"/..  ", "", 64},
        {std::string(255, 'n'), std::string(255, 'n'), 0},
        {"nowhere/x.log", "", 76},
        {"logs/nowhere/x.log", "", 76},
        {"notes.txt/x.log", "", 76},
        {"/..", "", 64},
        {"/../notes.txt", "", 64},
        {above_root, "", 64},
        {"MY LOG.TXT", "", 64},
        {" NOTES.TXT", "", 64},
        {"LOGS /ACTIVITY.LOG", "", 64},  // trailing blanks end only the whole name
        {"LOGS\\OLD \\..\\..\\NOTES.TXT", "", 64},
        {"*.LOG", "", 64},
        {"LOGS\\ACTIV?TY.LOG", "", 64},
        // A folder named with "*" is looked up like any other: there is none here.
        {"LO*\\ACTIVITY.LOG", "", 76},
        {std::string(256, 'n'), "", 64},
        {"C:NOTES.TXT", "", 68},
        {"c:\\", "", 68},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.written);
        ResolvedName resolved = resolve_name(c.written);
        EXPECT_EQ(resolved.error, c.error);
        if (c.error == 0) {
            EXPECT_EQ(resolved.path, in_base(c.path));
        }
    }
}

// Links are followed (but in del's names), a name resolved once a step, the next step anew.
TEST_F(NamesTest, LinksAndSteps)
{
    ASSERT_EQ(symlink("notes.txt", "Link.txt"), 0);
    ASSERT_EQ(symlink("nowhere.txt", "Dangling.txt"), 0);
    ASSERT_EQ(symlink("Logs", "Folder"), 0);
    EXPECT_EQ(resolve_name("link.txt").path, in_base("notes.txt"));
    EXPECT_EQ(resolve_name("Link.txt").path, in_base("notes.txt"));
    EXPECT_EQ(resolve_name("Link.txt", true).path, in_base("Link.txt"));
    EXPECT_EQ(resolve_name("Dangling.txt").path, in_base("Dangling.txt"));
    EXPECT_EQ(resolve_name("LINK.TXT", true).path, in_base("Link.txt"));
    EXPECT_EQ(resolve_name("dangling.txt").path, in_base("Dangling.txt"));
    EXPECT_EQ(resolve_name("folder/activity.log").path, in_base("Logs/activity.log"));
    EXPECT_EQ(resolve_name("folder/activity.log", true).path, in_base("Logs/activity.log"));
    {
        NameStep step;
        EXPECT_EQ(resolve_name("link.txt", true).path, in_base("Link.txt"));
        EXPECT_EQ(resolve_name("link.txt").path, in_base("notes.txt"));
        EXPECT_EQ(resolve_name("Link.txt").path, in_base("notes.txt"));
        EXPECT_EQ(resolve_name("Link.txt", true).path, in_base("Link.txt"));
        EXPECT_EQ(resolve_name("Dangling.txt").path, in_base("Dangling.txt"));
        EXPECT_EQ(resolve_name("link.txt", true).path, in_base("Link.txt"));
        EXPECT_EQ(resolve_name("late.txt").path, in_base("late.txt"));
    }
    write_file(folder.file("Late.txt"), "x");
    EXPECT_EQ(resolve_name("late.txt").path, in_base("Late.txt"));
    NameStep step;
    EXPECT_EQ(resolve_name("late.txt", true).path, in_base("Late.txt"));
}

TEST_F(NamesTest, RefusedCharacters)
{
    std::string refused = "\"+,:;<=>[]|";
    for (int c = 0; c < 0x20; ++c)
        refused += static_cast<char>(c);
    for (char c : refused) {
        SCOPED_TRACE(testing::Message() << "byte " << static_cast<int>(static_cast<unsigned char>(c)));
        EXPECT_EQ(resolve_name(std::string("NO") + c + "TES.TXT").error, 64);
        EXPECT_EQ(resolve_name(std::string("LOGS\\ACTIVITY.LOG") + c).error, 64);
    }
}

TEST_F(NamesTest, WildcardsOnlyInTheLastComponent)
{
    EXPECT_EQ(resolve_name("logs/*.LOG", true).path, in_base("Logs/*.LOG"));
    EXPECT_EQ(resolve_name("MIXED\\READ??", true).path, in_base("Mixed/READ??"));
    EXPECT_EQ(resolve_name("LO*\\ACTIVITY.LOG", true).error, 76);
    EXPECT_EQ(resolve_name("*.LOG  ", true).path, in_base("*.LOG"));
}

// Every name accepted stays one word of the command lines that carry it, naming the same file.
TEST_F(NamesTest, AcceptedNamesStayOneWordOfACommandLine)
{
    for (int b = 1; b < 256; ++b) {
        char c = static_cast<char>(b);
        const std::string forms[] = {
            std::string("NOTES") + c + ".TXT",
            c + std::string("NOTES.TXT"),
            std::string("NOTES.TXT") + c,
            std::string("LOGS") + c + "\\..\\NOTES.TXT",
            std::string("LOGS\\OLD") + c + "/../ACTIVITY.LOG",
        };
        for (const std::string& written : forms) {
            ResolvedName resolved = resolve_name(written);
            if (resolved.error != 0)
                continue;
            SCOPED_TRACE(testing::Message() << "byte " << b << " in " << written);
            std::vector<CommandWord> words = split_command_line("del " + written);
            ASSERT_EQ(words.size(), 2u);
            EXPECT_EQ(words[1].kind, WordKind::word);
            EXPECT_EQ(resolve_name(words[1].text).path, resolved.path);
            words = split_command_line("tar -cf 122194 " + written);
            ASSERT_EQ(words.size(), 4u);
            EXPECT_EQ(resolve_name(words[3].text).path, resolved.path);
        }
    }
    // Characters that only a POSIX shell would read specially are ordinary here.
    for (const char* written : {"NOTES$(X).TXT", "NOTES&X!.TXT", "~NOTES`X`.TXT", "NOTES\x7f\xe9.TXT"})
        EXPECT_EQ(resolve_name(written).error, 0) << written;
}

struct PatternCase {
    const char* name;
    const char* pattern;
    bool matches;
};

TEST(NamePatterns, MatchTable)
{
    const PatternCase cases[] = {
        {"activity.log", "*", true},
        {"", "*", true},
        {"activity.log", "*.LOG", true},
        {"ACTIVITY.LOG", "activity.log", true},
        {"activity.log", "*.txt", false},
        {"abc", "a?c", true},
        {"ac", "a?c", false},
        {"", "?", false},
        {"aXbYbZc", "a*b*c", true},  // the first "b" is not the one that matches
        {"ba", "*a", true},
        {"abc", "*x", false},
        {"abc", "ab", false},
        {"ab", "abc", false},
        {"", "", true},
        {"a", "", false},
        {"\xe9", "\xc9", false},  // only a to z are matched without regard to case
        {"122194.arj", "??????.*", true},
        // "*" and "?" are wildcards wherever they stand, even against the same byte in a name.
        {"a*b", "a*", true},
        {"*abc", "*", true},
        {"x*y", "x*", true},
        {"a?b", "a?", false},
        {"a*bc", "*b?", true},
        {"a*b", "a\\*", false},  // no escapes: a backslash is a byte like any other
    };
    for (const PatternCase& c : cases)
        EXPECT_EQ(name_matches_pattern(c.name, c.pattern), c.matches) << c.name << " against " << c.pattern;
}

// A path of length bytes in the folder: existing folders of 200 characters, then a missing file.
std::string path_of_length(const std::string& base, std::size_t length)
{
    std::string path = base;
    while (length - path.size() > 256) {
        path += "/" + std::string(199, 'd');
        std::filesystem::create_directory(path);
    }
    return path + "/" + std::string(length - path.size() - 1, 'f');
}

// The longest path (PATH_MAX less one) and component (NAME_MAX) are taken; a byte more is 64.
TEST_F(NamesTest, LongestPathAndComponent)
{
    std::string longest = path_of_length(base, 4095);
    ASSERT_EQ(longest.size(), 4095u);
    const ResolvedName& accepted = resolve_name(longest);
    EXPECT_EQ(accepted.error, 0);
    EXPECT_EQ(accepted.path, longest);
    std::string relative = longest.substr(base.size() + 1);
    EXPECT_EQ(resolve_name(relative).path, longest);
    EXPECT_EQ(resolve_name(relative + "x").error, 64);
    EXPECT_EQ(resolve_name(longest + "x").error, 64);
    EXPECT_EQ(resolve_name(longest + "x").path, "");
    EXPECT_EQ(resolve_name(longest + "x", true).error, 64);

    EXPECT_EQ(resolve_name(std::string(255, 'n')).path, in_base(std::string(255, 'n')));
    EXPECT_EQ(resolve_name(std::string(256, 'n')).error, 64);
}

// Within a step each name is kept by its spelling, and one with "*" or "?" by its way too.
TEST_F(NamesTest, AStepKeepsEachSpellingAndEachWayApart)
{
    for (const char* name : {"Box", "BOX", "Star*", "STAR*", "Any?", "ANY?"}) {
        std::filesystem::create_directory(folder.file(name));
        write_file(folder.file(std::string(name) + "/a.log"), "x");
    }
    NameStep step;
    EXPECT_EQ(resolve_name("Box/*.log", true).path, in_base("Box/*.log"));
    EXPECT_EQ(resolve_name("BOX/*.log", true).path, in_base("BOX/*.log"));
    EXPECT_EQ(resolve_name("Star*/a.log").path, in_base("Star*/a.log"));
    EXPECT_EQ(resolve_name("STAR*/a.log").path, in_base("STAR*/a.log"));
    EXPECT_EQ(resolve_name("Star*/a?log", true).path, in_base("Star*/a?log"));
    EXPECT_EQ(resolve_name("STAR*/a?log", true).path, in_base("STAR*/a?log"));
    EXPECT_EQ(resolve_name("ANY?/A.LOG").path, in_base("ANY?/a.log"));
    EXPECT_EQ(resolve_name("Any?/A.LOG").path, in_base("Any?/a.log"));
    // A spelling of neither folder is matched by the capitals, as outside a step.
    EXPECT_EQ(resolve_name("star*/a.log").path, in_base("STAR*/a.log"));
    // A pattern is del's alone: the same name without wildcards is a bad name, in either order.
    EXPECT_EQ(resolve_name("Box/*.log", false).error, 64);
    EXPECT_EQ(resolve_name("BOX/?.LOG", false).error, 64);
    EXPECT_EQ(resolve_name("BOX/?.LOG", true).path, in_base("BOX/?.LOG"));
}

}  // namespace
