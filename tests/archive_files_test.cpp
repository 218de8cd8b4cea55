// Today's archive files in the current directory: which names count, with their sizes and
// times as the host gives them.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "archive_files.h"
#include "test_support.h"

namespace {

// The test's current directory moved to a folder, and back at the end.
struct InFolder {
    std::string before;
    explicit InFolder(const std::string& folder)
    {
        char buffer[4096];
        before = getcwd(buffer, sizeof buffer) ? buffer : "/";
        EXPECT_EQ(chdir(folder.c_str()), 0);
    }
    ~InFolder() { EXPECT_EQ(chdir(before.c_str()), 0); }
};

TEST(ArchiveFilesTest, TodaysNamesWithAndWithoutExtensionInAnyCase)
{
    ScratchFolder folder;
    struct Case {
        const char* name;
        bool found;
    } cases[] = {
        {"010227", true},
        {"010227.ZIP", true},
        {"010227.arj", true},   // matched without regard to case
        {"010227.", true},      // an empty extension is still one
        {"010227.A.B", true},
        {"0102270", false},     // a seventh character that is no dot
        {"010227ZIP", false},
        {"X010227", false},
        {"010226.ZIP", false},  // another day
        {"ACTIVITY.LOG", false},
    };
    for (const Case& c : cases)
        write_file(folder.file(c.name), c.name);
    std::vector<ArchiveFile> found;
    {
        InFolder in(folder.path);
        found = find_archive_files("010227");
    }
    std::vector<std::string> paths;
    for (const ArchiveFile& file : found)
        paths.push_back(file.path);
    std::sort(paths.begin(), paths.end());
    std::vector<std::string> expected;
    for (const Case& c : cases)
        if (c.found)
            expected.push_back(folder.path + "/" + c.name);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(paths, expected);
}

TEST(ArchiveFilesTest, SizeAndTimeOfEachFile)
{
    ScratchFolder folder;
    write_file(folder.file("010227.ZIP"), "twelve bytes");
    struct timespec times[2] = {{0, UTIME_OMIT}, {1700000000, 123456789}};
    ASSERT_EQ(utimensat(AT_FDCWD, folder.file("010227.ZIP").c_str(), times, 0), 0);
    std::vector<ArchiveFile> found;
    {
        InFolder in(folder.path);
        found = find_archive_files("010227");
    }
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].size, 12u);
    EXPECT_EQ(found[0].modified, 1700000000123456789);
}

TEST(ArchiveFilesTest, NoneInAFolderWithoutThem)
{
    ScratchFolder folder;
    write_file(folder.file("ACTIVITY.LOG"), "");
    InFolder in(folder.path);
    EXPECT_TRUE(find_archive_files("010227").empty());
}

}  // namespace
