// Host errors (errno) as DOS sees them: an error code, or a device fault that DOS reports
// through the critical-error call before the code reaches the program.
#pragma once

#include <cstdint>

#include "machine/files/fault_injection.h"

namespace pc98 {

enum class DeviceFault : uint8_t {
  None,
  WriteProtected,  // critical-error code 0
  DriveNotReady,   // 2
  WriteFault,      // 0Ah
  ReadFault,       // 0Bh
};

// The DOS error code of a host error that is not a device fault.
uint16_t dosErrorOfErrno(int error);
// The device fault a host error stands for in a call of `kind`, or DeviceFault::None.
DeviceFault deviceFaultOf(int error, HostCall kind);
// The code DOS passes to the critical-error handler (low byte of DI).
uint8_t criticalErrorCode(DeviceFault fault);
// True for calls that change the medium (AH bit 0 of the critical-error call).
bool isWriteCall(HostCall kind);

}  // namespace pc98
