// What the sysop sets up from the shipped examples: the systemd units (checked by systemd
// itself), the crontab's nightly line under flock and its retention line, the unit's
// retention, the archivers of a day with more than one run, and the manual pages.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <set>
#include <thread>

#include "test_support.h"

namespace {

const std::string source_folder = KESTREL_SOURCE_FOLDER;

// A file of the source tree.
std::string source_file(const std::string& name)
{
    return source_folder + "/" + name;
}

// The text with every occurrence of from made to.
std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

// The one line of a file that begins with the prefix, without it; "" when none does.
std::string line_beginning(const std::string& path, const std::string& prefix)
{
    std::string text = read_file(path), found;
    for (std::size_t start = 0, end; start < text.size(); start = end + 1) {
        end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (line.compare(0, prefix.size(), prefix) == 0) {
            EXPECT_EQ(found, "") << "two lines begin with " << prefix;
            found = line.substr(prefix.size());
        }
    }
    return found;
}

// The installed paths of the examples made those of this build and source tree.
std::string as_built(std::string text)
{
    text = replaced(text, "/usr/local/libexec/kestrel/", source_folder + "/contrib/");
    text = replaced(text, "/usr/local/bin/kestrel-command", kestrel_command_binary());
    return replaced(text, "/usr/local/bin/kestrel", kestrel_binary());
}

// The units, named for a board, as systemd reads them: no error and no warning.
TEST(SystemdUnits, VerifiedBySystemd)
{
    std::string analyze = find_on_path("systemd-analyze");
    ASSERT_NE(analyze, "") << "apt-get install systemd";
    ScratchFolder units;
    write_file(units.file("kestrel@srv-bbs.service"), as_built(read_file(source_file("contrib/kestrel@.service"))));
    write_file(units.file("kestrel@srv-bbs.timer"), read_file(source_file("contrib/kestrel@.timer")));
    RunResult verified = run_program_in(units.path, {analyze, "verify", "--man=no", units.file("kestrel@srv-bbs.service"),
                                                     units.file("kestrel@srv-bbs.timer")});
    EXPECT_EQ(verified.status, 0) << verified.errors;
    EXPECT_EQ(verified.errors, "");
    // The settings that the README documents.
    EXPECT_EQ(line_beginning(source_file("contrib/kestrel@.service"), "TimeoutStartSec="), "1h");
    EXPECT_EQ(line_beginning(source_file("contrib/kestrel@.timer"), "RandomizedDelaySec="), "15min");
    EXPECT_EQ(line_beginning(source_file("contrib/kestrel@.timer"), "OnCalendar="), "*-*-* 04:00:00");
}

// Sets a file's modification time to the given number of days (and an hour) ago.
void age_file(const std::string& path, int days)
{
    std::string stamp = std::to_string(std::time(nullptr) - days * 86400L - 3600);
    stamp.insert(0, 1, '@');
    ASSERT_EQ(run_program_in("/", {"touch", "-h", "-d", stamp, path}).status, 0);
}

// The crontab and the unit delete the day's archives older than 30 days, and nothing else.
TEST(OldArchives, KeptThirtyDaysByTheCrontabAndTheUnit)
{
    std::string cron_line = line_beginning(source_file("contrib/kestrel.crontab"), "30 4 * * * ");
    std::string unit_line = line_beginning(source_file("contrib/kestrel@.service"), "ExecStartPost=");
    ASSERT_NE(cron_line, "");
    ASSERT_NE(unit_line, "");
    struct Entry {
        const char* name;
        int days;   // how long ago it was last written
        bool kept;
    };
    const Entry entries[] = {
        {"120126", 31, false},       // a day's archive of tar
        {"120126.zip", 40, false},   // of zip
        {"120226.arj", 31, false},   // of arj
        {"120326.gz", 31, false},    // of gzip-append
        {"120426", 30, true},        // 30 days and an hour: kept
        {"010227", 0, true},         // today's
        {"ACTIVITY.LOG", 60, true},  // the board's own files
        {"kestrel.cfg", 60, true},
        {"KESTREL.RPT", 60, true},
        {"1201267", 60, true},       // seven digits
        {"991326", 60, true},        // no month 99
        {"NOTES.120126", 60, true},
        {"OLD/120126", 60, true},    // in a folder below
        {"LINK", 60, true},          // a link named like no archive, to an old archive
        {"120526", 60, true},        // a link named like an archive: not a file
    };
    for (const std::string& line : {cron_line, unit_line}) {
        SCOPED_TRACE(line);
        ScratchFolder board;
        std::filesystem::create_directory(board.file("OLD"));
        for (const Entry& entry : entries) {
            if (std::string(entry.name) == "LINK" || std::string(entry.name) == "120526") {
                std::filesystem::create_symlink(board.file("120126"), board.file(entry.name));
                continue;
            }
            write_file(board.file(entry.name), "archive\r\n");
            age_file(board.file(entry.name), entry.days);
        }
        age_file(board.file("OLD"), 60);
        std::string command = replaced(replaced(line, "/srv/bbs", board.path), "%f", board.path);
        RunResult pruned = run_program_in(board.path, {"sh", "-c", command}, {"PATH=/usr/bin:/bin"});
        EXPECT_EQ(pruned.status, 0) << pruned.errors;
        std::set<std::string> kept;
        for (const Entry& entry : entries)
            if (entry.kept)
                kept.insert(entry.name);
        kept.insert("OLD/");
        std::set<std::string> listing = folder_listing(board.path);
        std::set<std::string> present;
        for (const std::string& name : listing)
            if (file_exists(board.file(name)) || std::filesystem::is_symlink(board.file(name)))
                present.insert(name);
        EXPECT_EQ(present, kept);
    }
}

// A crontab line beside a run under way does not start, says so, and leaves its report whole.
TEST(CrontabLine, OverlappingRunsKeepTheReportWhole)
{
    std::string line = as_built(line_beginning(source_file("contrib/kestrel.crontab"), "0 4 * * * "));
    ASSERT_NE(line, "");
    ScratchFolder board;
    line = replaced(line, "/srv/bbs", board.path);
    write_file(board.file("ACTIVITY.LOG"), "03:12 Caller 1 (Robin Holt) logged on at 2400 baud\r\n");
    write_file(board.file("kestrel.cfg"), "sh hold.sh\r\n");
    write_file(board.file("hold.sh"), ": > STARTED; while [ ! -e GO ]; do sleep 0.02; done; tar -rf \"$1\" \"$2\"\n");
    pid_t first = start_program_in(board.path, {"sh", "-c", line}, {"PATH=/usr/bin:/bin"});
    ASSERT_TRUE(eventually([&] { return file_exists(board.file("STARTED")); }));
    std::string report_so_far = read_file(board.file("KESTREL.RPT"));
    RunResult second = run_program_in(board.path, {"sh", "-c", line}, {"PATH=/usr/bin:/bin"});
    EXPECT_EQ(second.errors, "kestrel: a run in " + board.path + " is still under way, so this one did not start\n");
    EXPECT_EQ(read_file(board.file("KESTREL.RPT")), report_so_far);
    write_file(board.file("GO"), "");
    EXPECT_EQ(wait_for_program(first), 0);
    EXPECT_TRUE(matches(read_file(board.file("KESTREL.RPT")),
                        std::string(banner_report) +
                            "Source file name         > ACTIVITY.LOG\r\n"
                            "Today's date is          > {date}\r\n"
                            "Archive program used     > sh hold.sh\r\n"
                            "Activity log archived to > {name}\r\n"
                            "Deleting                 > ACTIVITY.LOG\r\n"));
}

// A day with more than one run: what each archive program keeps of each run's log.
struct SameDayCase {
    const char* name;
    const char* program;          // kestrel.cfg's first line; {source} the source tree
    const char* archive;          // the day's archive, {name} its MMDDYY
    const char* reader;           // what writes every member's bytes on standard output
    std::vector<int> statuses;    // of runs 1, 2 and 3
    std::set<int> runs_archived;  // whose board lines are in the archive afterwards
};

// Named by its row, not by its bytes, in the test's listing.
void PrintTo(const SameDayCase& c, std::ostream* out)
{
    *out << c.program;
}

// Runs 1 and 2 within the same two seconds (the time of a zip member), run 3 over two
// seconds later, each after the board wrote a line of its own.
class SameDay : public ::testing::TestWithParam<SameDayCase> {};

TEST_P(SameDay, WhatTheArchiveKeeps)
{
    const SameDayCase& c = GetParam();
    ASSERT_NE(find_on_path(std::string(c.reader).substr(0, std::string(c.reader).find(' '))), "")
        << "apt-get install " << c.reader;
    ScratchFolder board;
    write_file(board.file("kestrel.cfg"), replaced(c.program, "{source}", source_folder) + std::string("\r\n"));
    // The first run at the start of an even second, as zip keeps times.
    auto now = std::chrono::system_clock::now().time_since_epoch();
    auto into_pair = now % std::chrono::seconds(2);
    std::this_thread::sleep_for(std::chrono::seconds(2) - into_pair + std::chrono::milliseconds(20));
    std::vector<int> statuses;
    for (int run = 1; run <= 3; ++run) {
        if (run == 3)
            std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        RunResult appended = run_program_in(
            board.path, {"sh", "-c", "printf 'board line of run " + std::to_string(run) + "\\r\\n' >> ACTIVITY.LOG"});
        ASSERT_EQ(appended.status, 0);
        RunResult result = run_program_in(board.path, {kestrel_binary(), "ACTIVITY.LOG"},
                                          {"COMSPEC=" + kestrel_command_binary(), "PATH=/usr/bin:/bin"});
        statuses.push_back(result.status);
    }
    EXPECT_EQ(statuses, c.statuses);
    std::string archive = replaced(c.archive, "{name}", today_archive_name());
    RunResult read = run_program_in(board.path, {"sh", "-c", std::string(c.reader) + " " + archive});
    EXPECT_EQ(read.status, 0) << read.errors;
    std::set<int> archived;
    for (int run = 1; run <= 3; ++run)
        if (read.output.find("board line of run " + std::to_string(run) + "\r\n") != std::string::npos)
            archived.insert(run);
    EXPECT_EQ(archived, c.runs_archived) << read.output;
}

INSTANTIATE_TEST_SUITE_P(
    Archivers, SameDay,
    ::testing::Values(
        // Appends a member for each run.
        SameDayCase{"tar_append", "tar -rf", "{name}", "tar -xOf", {0, 0, 0}, {1, 2, 3}},
        // Starts the archive afresh.
        SameDayCase{"tar_create", "tar -cf", "{name}", "tar -xOf", {0, 0, 0}, {3}},
        // Replaces the member of the same name.
        SameDayCase{"zip", "zip -q", "{name}.zip", "unzip -p", {0, 0, 0}, {3}},
        // Within the member's two seconds nothing is newer: status 12, the run fails and
        // keeps the log (whose lines run 3 then archives); later the member is replaced.
        SameDayCase{"zip_update", "zip -q -u", "{name}.zip", "unzip -p", {0, 1, 0}, {2, 3}},
        SameDayCase{"arj", "arj a", "{name}.arj", "arj p", {0, 0, 0}, {3}},
        // Compresses, and keeps a member for each run.
        SameDayCase{"gzip_append", "{source}/contrib/gzip-append", "{name}.gz", "zcat", {0, 0, 0}, {1, 2, 3}}),
    [](const ::testing::TestParamInfo<SameDayCase>& info) { return std::string(info.param.name); });

// The pages as mandoc reads them: the date parsed, no warning, no line over 80 bytes.
TEST(ManualPages, CleanUnderMandocLint)
{
    std::string mandoc = find_on_path("mandoc");
    ASSERT_NE(mandoc, "") << "apt-get install mandoc";
    for (const char* page : {"man/kestrel.1", "man/kestrel-command.1"}) {
        RunResult lint = run_program_in(source_folder, {mandoc, "-Tlint", "-Wstyle", page});
        EXPECT_EQ(lint.status, 0) << page;
        EXPECT_EQ(lint.output + lint.errors, "") << page;
    }
}

}  // namespace
