// The end sequence over the host in memory: every channel still open is written out and
// pushed to the disk before the program ends, at the normal end and at a fatal one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console.h"
#include "fake_host.h"
#include "files.h"
#include "program.h"

namespace {

// The writes and the pushes to the disk asked of the host, each as "OPERATION PATH".
std::vector<std::string> asked;

// A body that opens two channels, writes to both and ends normally.
void open_two_and_write()
{
    open_channel("ONE.LOG", 1, ChannelMode::appending);
    open_channel("TWO.LOG", 7, ChannelMode::appending);
    select_output_channel(1);
    write_line("LINE 1");
    select_output_channel(7);
    write_line("LINE 7");
}

// The same body ending with a run-time error.
void open_two_write_and_fail()
{
    open_two_and_write();
    open_channel("THREE.LOG", 7, ChannelMode::appending);  // 55: the number is in use
}

// Runs the body as a program over a fresh fake host, in /BBS: its exit status.
int run_in_memory(void (*body)(), bool start_fails = false)
{
    reset_fake_host();
    fake_host().start_fails = start_fails;
    fake_host().add_folder("/BBS");
    fake_host().current_directory = "/BBS";
    asked.clear();
    fake_host().before = [](const std::string& operation, const Text& path) {
        if (operation == "host_write" || operation == "host_flush_to_disk")
            asked.push_back(operation + " " + path);
        return HostCondition::none;
    };
    char name[] = "kestrel";
    char* argv[] = {name, nullptr};
    try {
        run_program(1, argv, body);
    } catch (const FakeExit& exit) {
        return exit.status;
    }
    return -1;
}

TEST(EndInMemory, EveryOpenChannelIsWrittenAndPushedToTheDisk)
{
    for (auto body : {open_two_and_write, open_two_write_and_fail}) {
        int status = run_in_memory(body);
        EXPECT_EQ(status, body == open_two_and_write ? 0 : 55);
        EXPECT_EQ(fake_host().contents("/BBS/ONE.LOG"), "LINE 1\r\n");
        EXPECT_EQ(fake_host().contents("/BBS/TWO.LOG"), "LINE 7\r\n");
        const std::vector<std::string> expected = {"host_write /BBS/ONE.LOG", "host_flush_to_disk /BBS/ONE.LOG",
                                                   "host_write /BBS/TWO.LOG", "host_flush_to_disk /BBS/TWO.LOG"};
        EXPECT_EQ(asked, expected);
        EXPECT_TRUE(fake_host().descriptors.empty());
    }
}

// A process that the host cannot set up ends with the start-up refusal, 255, before the body.
TEST(EndInMemory, AStartThatFailsIsRefused)
{
    EXPECT_EQ(run_in_memory(open_two_and_write, true), 255);
    EXPECT_EQ(fake_host().standard_output, "\r\nError during run-time initialization\r\n");
    EXPECT_EQ(fake_host().standard_error, "kestrel: Error during run-time initialization\n");
    EXPECT_FALSE(fake_host().exists("/BBS/ONE.LOG"));
}

// A write taken short by one byte fails the channel, 61 on a disk file, 57 on a device, at once.
TEST(EndInMemory, AShortWriteFailsTheChannel)
{
    struct ShortCase {
        bool device;
        int status;
        const char* report;
        const char* left;  // what reached the file
    };
    const ShortCase cases[] = {
        {false, 61, "Disk full", "LINE 1\r"},  // the line went as one write at the close
        {true, 57, "Device I/O error", ""},   // a device is written a byte at a time
    };
    for (const ShortCase& c : cases) {
        reset_fake_host();
        fake_host().add_folder("/BBS");
        fake_host().current_directory = "/BBS";
        if (c.device)
            fake_host().add_device("/BBS/ONE.LOG");
        fake_host().writes_short_by = 1;
        char name[] = "kestrel";
        char* argv[] = {name, nullptr};
        int status = -1;
        try {
            run_program(1, argv, [] {
                open_channel("ONE.LOG", 1, ChannelMode::appending);
                select_output_channel(1);
                write_line("LINE 1");
                close_channels({1});
            });
        } catch (const FakeExit& exit) {
            status = exit.status;
        }
        EXPECT_EQ(status, c.status);
        EXPECT_NE(fake_host().standard_output.find(c.report), std::string::npos) << fake_host().standard_output;
        EXPECT_EQ(fake_host().contents("/BBS/ONE.LOG"), c.left);
    }
}

}  // namespace
