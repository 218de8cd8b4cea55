// Whole runs with the real archivers (tar, zip, arj): the table of archivers, the lines a
// board writes, and what the archives and logs hold afterwards.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "test_support.h"

struct Archiver {
    const char* name;
    const char* program;  // the first line of kestrel.cfg
    const char* extract;  // run in an empty folder with the archive's path after it
};

inline const Archiver archivers[] = {
    {"tar", "tar -cf", "tar -xf"},
    {"zip", "zip -q", "unzip -qo"},
    {"arj", "arj a -y", "arj e -y"},
};

inline std::string numbered_line(const char* label, long number)
{
    char text[48];
    std::snprintf(text, sizeof text, "%s %06ld\r\n", label, number);
    return text;
}

// The record of a full run on today's date, as the log and the archive get it.
inline std::string full_run_record(const std::string& log_path, const std::string& program)
{
    return record_pattern(log_path, program, true, today_archive_name());
}

// Every file that the archives in a subfolder of the board hold, extracted by the archiver, joined.
inline std::string archived_texts(const Board& board, const Archiver& archiver, const std::string& subfolder = ".")
{
    RunResult run = board.shell("rm -rf .X && mkdir .X && for a in " + subfolder +
                                "/[0-9][0-9][0-9][0-9][0-9][0-9]*; do [ -f \"$a\" ] || continue; "
                                "d=.X/$(echo \"$a\" | tr / _); mkdir \"$d\" && (cd \"$d\" && " +
                                archiver.extract + " \"$WORK/$a\" >/dev/null 2>&1); done; "
                                "find .X -type f | sort | while read -r f; do cat \"$f\"; done; rm -rf .X");
    return run.output;
}

// The names in the board's folder, sorted, with their contents: what a run may not change.
inline std::string snapshot(const Board& board)
{
    return board.shell("for f in $(ls -A | sort); do echo \"== $f\"; [ -f \"$f\" ] && cat \"$f\"; done").output;
}

// The archivers that are not installed, as "apt-get install" takes them; "" when all are.
inline std::string missing_archivers()
{
    std::string missing;
    for (const char* tool : {"tar", "zip", "unzip", "arj"})
        if (find_on_path(tool).empty())
            missing += std::string(" ") + tool;
    return missing;
}

// A machine without the real archivers fails these tests and names what to install.
#define REQUIRE_ARCHIVERS() ASSERT_EQ(missing_archivers(), "") << "apt-get install" << missing_archivers()

// Every line of wanted that is in none of the texts.
inline std::vector<std::string> missing_lines(const std::vector<std::string>& wanted, const std::string& texts)
{
    std::vector<std::string> missing;
    for (const std::string& line : wanted)
        if (texts.find(line) == std::string::npos)
            missing.push_back(line);
    return missing;
}

// "" when every line of wanted is in the texts; else how many were lost, and the first.
inline std::string lines_lost(const std::vector<std::string>& wanted, const std::string& texts)
{
    std::vector<std::string> missing = missing_lines(wanted, texts);
    if (missing.empty())
        return "";
    return std::to_string(missing.size()) + " of " + std::to_string(wanted.size()) + " lines lost, the first " +
           missing[0];
}
