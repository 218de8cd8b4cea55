// The run-time errors of file operations: the one table from the conditions that the host
// layer gives to the run-time error numbers.
#pragma once

#include "host.h"

// What was being done when the condition was met. position is moving a channel's writing
// off the end of its file (over a Ctrl-Z); guard is the run's own opening and appending
// around the log it holds (held_log.cpp).
enum class FileOperation { open_reading, open_appending, create, read, write, close, position, guard };

// The run-time error of a condition met by an operation on a file or, with device set, on
// a character device.
int file_error(HostCondition condition, FileOperation operation, bool device = false);

// Raises the run-time error of the condition met on the file at path, with its cause: the
// error's own (file_cause), or that no descriptor was left where that was the condition.
[[noreturn]] void raise_condition(HostCondition condition, FileOperation operation, const Text& path,
                                  bool device = false);
