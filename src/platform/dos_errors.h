// The DOS error codes the editor names. Each is the machine's own code (pc98::DosError in
// machine/base/registers.h) under the name the editor's callers know it by, so no number is
// declared twice.
#pragma once

#include <cstdint>

#include "machine/program_interface.h"

// What a DOS call returns after the user aborted a critical error: the critical-error handler
// answers with the code of "drive not ready", and DOS fails the call with it.
constexpr int16_t DRIVE_ABORTED = pc98::DOS_DRIVE_NOT_READY;
// dosExec's answer for a command tail longer than the 66 bytes DOS takes: refused, not cut.
constexpr int16_t DOS_TAIL_TOO_LONG = pc98::DOS_INVALID_PARAMETER;
// A memory request DOS could not meet.
constexpr uint16_t DOS_OUT_OF_MEMORY = pc98::DOS_INSUFFICIENT_MEMORY;
// What the file menu tells apart when it renames or creates a file.
constexpr int16_t DOS_PATH_NOT_FOUND = pc98::DOS_PATH_NOT_FOUND;
constexpr int16_t DOS_ACCESS_DENIED = pc98::DOS_ACCESS_DENIED;
constexpr int16_t DOS_FILE_EXISTS = pc98::DOS_FILE_EXISTS;
// A close that found the disk full for bytes that were still to be written.
constexpr int16_t DOS_DISK_FULL = pc98::DOS_DISK_FULL;
