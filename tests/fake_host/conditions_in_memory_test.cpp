// Conditions that only MS-DOS or Windows give, injected into one operation of a whole run:
// the run-time error each one ends the run with, before any command has run.
#include <gtest/gtest.h>

#include <string>

#include "fake_board.h"

namespace {

struct ConditionCase {
    const char* what;
    BoardHost host;
    const char* log_name;  // in the board's folder; a device when it is PRN
    const char* operation;
    HostCondition condition;
    int error;               // the run's exit status, the run-time error
    const char* message;     // of the fatal report
    const char* told;        // on standard error, after "kestrel: run-time error "
};

using ConditionsInMemory = FakeBoardTest;

TEST_F(ConditionsInMemory, EndTheRunWithTheirRunTimeError)
{
    const ConditionCase cases[] = {
        // MS-DOS's critical errors of a printer named as the log.
        {"printer out of paper", BoardHost::dos, "PRN", "host_write", HostCondition::out_of_paper, 27, "Out of paper",
         "27, Out of paper: C:\\BBS\\PRN"},
        {"printer not ready", BoardHost::dos, "PRN", "host_write", HostCondition::device_timeout, 24, "Device timeout",
         "24, Device timeout: C:\\BBS\\PRN"},
        {"printer write fault", BoardHost::dos, "PRN", "host_write", HostCondition::device_fault, 25, "Device fault",
         "25, Device fault: C:\\BBS\\PRN"},
        // Any other failed transfer on a device is a device I/O error.
        {"printer, another failure", BoardHost::dos, "PRN", "host_write", HostCondition::general_failure, 57,
         "Device I/O error", "57, Device I/O error: an input or output error on C:\\BBS\\PRN"},
        // MS-DOS's critical errors of a disk.
        {"drive door open", BoardHost::dos, "ACTIVITY.LOG", "host_open_file", HostCondition::drive_not_ready, 71,
         "Disk not ready", "71, Disk not ready: the drive is not ready: C:\\BBS\\ACTIVITY.LOG"},
        {"unknown medium", BoardHost::dos, "ACTIVITY.LOG", "host_open_file", HostCondition::media_unknown, 72,
         "Disk-media error", "72, Disk-media error: the disk's medium cannot be read: C:\\BBS\\ACTIVITY.LOG"},
        {"write-protected disk", BoardHost::dos, "ACTIVITY.LOG", "host_write", HostCondition::write_protected, 70,
         "Permission denied",
         "70, Permission denied: C:\\BBS\\ACTIVITY.LOG is on a read-only disk or locked by another program"},
        // Windows: another program holds the log without sharing it.
        {"log held by another program", BoardHost::windows, "ACTIVITY.LOG", "host_open_file",
         HostCondition::sharing_violation, 70, "Permission denied",
         "70, Permission denied: C:\\BBS\\ACTIVITY.LOG is on a read-only disk or locked by another program"},
    };
    for (const ConditionCase& c : cases) {
        set_up_board(c.host);
        if (std::string(c.log_name) == "PRN")
            fake_host().add_device(board_path("PRN"));
        Text log = board_path(c.log_name);
        fake_host().before = [&](const std::string& operation, const Text& path) {
            return operation == c.operation && path == log ? c.condition : HostCondition::none;
        };
        EXPECT_EQ(run_kestrel_in_memory(c.log_name), c.error) << c.what;
        const std::string& report = fake_host().standard_output;
        std::string fatal = std::string("\r\n") + c.message + " in module KESTREL  at address ";
        EXPECT_NE(report.find("Activity log archived to > 122194\r\n" + fatal), std::string::npos)
            << c.what << "\n" << report;
        EXPECT_EQ(fake_host().standard_error, std::string("kestrel: run-time error ") + c.told + "\n") << c.what;
        EXPECT_TRUE(fake_host().commands.empty()) << c.what;
    }
}

}  // namespace
