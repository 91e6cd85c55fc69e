/*
 * Raises a device fault as a critical error and tells run whether to repeat the call; dosError is
 * set just when the answer is not a retry.
 */
#include "machine/files/host_calls.h"

namespace pc98 {

bool HostCalls::retryAfterFault(DeviceFault fault, int drive, HostCall kind, uint16_t& dosError) {
  CriticalError error;
  error.ah = static_cast<uint8_t>(
      (isWriteCall(kind) ? CRITICAL_AH_DISK_WRITE : CRITICAL_AH_DISK_READ) | CRITICAL_AH_ALLOWED);
  error.drive = static_cast<uint8_t>(drive);
  error.errorCode = criticalErrorCode(fault);
  CriticalOutcome outcome = raise_(error);
  if (outcome.retry) return true;
  dosError = outcome.errorCode;
  return false;
}

}  // namespace pc98
