// A board in memory over the fake host: its folder, kestrel.cfg and activity log as a
// POSIX, a Windows or an MS-DOS host keeps them, and Kestrel run over it as the program.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "fake_host.h"

enum class BoardHost { posix, windows, dos };

// A fresh fake host with that host's answers; the board's folder (/BBS, or C:\BBS) is the
// current directory and holds kestrel.cfg ("PACK -A") and ACTIVITY.LOG with log_bytes;
// COMSPEC names an interpreter that runs fake_interpreter.
void set_up_board(BoardHost host, const std::string& log_bytes = "LINE 1\r\n");

// A name in the board's folder, as an absolute path of the host.
Text board_path(const std::string& name);

// Runs Kestrel with the command tail over the fake host: its exit status.
int run_kestrel_in_memory(const Text& tail);

// A test of Kestrel over a board in memory. A run that ended with an error may still hold
// its log, as a process would until its end: the runtime lets it go after each test.
struct FakeBoardTest : ::testing::Test {
    void TearDown() override;
};
