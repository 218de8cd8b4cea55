// The one table from host conditions to run-time errors, for the file channels and the
// guards of a run.
#include "file_errors.h"

#include "errors.h"

namespace {

// The errors that a condition has whatever the operation; 0 for the others.
int fixed_error(HostCondition condition)
{
    switch (condition) {
    case HostCondition::write_protected:
    case HostCondition::sharing_violation:
        return error_permission_denied;
    case HostCondition::no_such_unit:
        return error_device_unavailable;
    case HostCondition::access_denied:
        return error_path_file_access;
    case HostCondition::path_not_found:
        return error_path_not_found;
    case HostCondition::input_output_error:
        return error_device_io;
    default:
        return 0;
    }
}

// The numbers of a device's critical errors, a device's failed transfer, a failing drive; else 0.
int channel_error(HostCondition condition, FileOperation operation, bool device)
{
    bool transfer = operation == FileOperation::read || operation == FileOperation::write ||
                    operation == FileOperation::close;
    switch (condition) {
    case HostCondition::device_timeout:
        return error_device_timeout;
    case HostCondition::device_fault:
        return error_device_fault;
    case HostCondition::out_of_paper:
        return error_out_of_paper;
    default:
        break;
    }
    if (transfer && device)
        return error_device_io;
    if (condition == HostCondition::drive_not_ready)
        return error_disk_not_ready;
    if (condition == HostCondition::media_unknown)
        return error_disk_media;
    return 0;
}

// What is left falls to the operation.
int operation_error(HostCondition condition, FileOperation operation)
{
    switch (operation) {
    case FileOperation::open_reading:
        return error_file_not_found;
    case FileOperation::open_appending:
        return error_path_file_access;
    case FileOperation::create:
        return condition == HostCondition::directory_full ? error_too_many_files : error_path_file_access;
    case FileOperation::write:
    case FileOperation::close:
        return condition == HostCondition::disk_full ? error_disk_full : error_device_io;
    case FileOperation::position:
        return error_bad_record_number;
    case FileOperation::read:
    case FileOperation::guard:
        return error_device_io;
    }
    return error_device_io;
}

}  // namespace

void raise_condition(HostCondition condition, FileOperation operation, const Text& path, bool device)
{
    int error = file_error(condition, operation, device);
    // MS-DOS reads "too many open files" as the error of the operation (53 for reading),
    // which would send the sysop looking for a file that is there.
    if (condition == HostCondition::too_many_open_files)
        raise_run_time_error(error, "too many open files to open " + path);
    raise_file_error(error, path);
}

int file_error(HostCondition condition, FileOperation operation, bool device)
{
    if (operation != FileOperation::guard)
        if (int error = channel_error(condition, operation, device))
            return error;
    if (int error = fixed_error(condition))
        return error;
    return operation_error(condition, operation);
}
