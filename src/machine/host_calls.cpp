/*
 * Turns a device fault into a critical-error call and its outcome into retry or failure.
 */
#include "machine/host_calls.h"

#include "machine/critical_errors.h"
#include "machine/machine.h"

namespace pc98 {

bool HostCalls::retryAfterFault(DeviceFault fault, int drive, HostCall kind, uint16_t& dosError) {
  CriticalError error;
  error.ah = static_cast<uint8_t>(
      (isWriteCall(kind) ? CRITICAL_AH_DISK_WRITE : CRITICAL_AH_DISK_READ) | CRITICAL_AH_ALLOWED);
  error.drive = static_cast<uint8_t>(drive);
  error.errorCode = criticalErrorCode(fault);
  CriticalOutcome outcome = machine_.criticalErrors().raise(error);
  if (outcome.retry) return true;
  // Set only on failure; after a retry, run() makes the host call again and gets a new result.
  dosError = outcome.errorCode;
  return false;
}

}  // namespace pc98
