// How the DOS file services call the host: an injected fault or a device fault goes to the
// program's critical-error handler, whose retry runs the call again.
#pragma once

#include <cerrno>
#include <cstdint>
#include <functional>

#include "machine/base/critical_error.h"
#include "machine/files/fault_injection.h"
#include "machine/files/host_errors.h"

namespace pc98 {

class HostCalls {
 public:
  using RaiseCriticalError = std::function<CriticalOutcome(const CriticalError& error)>;
  HostCalls(const RaiseCriticalError& raise, FaultInjection& faults)
      : raise_(raise), faults_(faults) {}

  // Runs a host call (returning false with errno set on failure) for `drive`; a device fault
  // goes to the critical-error call, whose retry runs the call again, and an interrupted call
  // simply runs again. False with `dosError`.
  template <class Call>
  bool run(HostCall kind, int drive, uint16_t& dosError, Call&& call) {
    for (;;) {
      bool ok;
      if (int injected = faults_.take(kind)) {
        errno = injected;
        ok = false;
      } else {
        errno = 0;
        ok = call();
      }
      if (ok) return true;
      int error = errno;
      // A signal came during the call: nothing failed, and the call goes again (a close the
      // signal cut short has released its descriptor: the call knows it has run).
      if (error == EINTR) continue;
      DeviceFault fault = deviceFaultOf(error, kind);
      if (fault == DeviceFault::None) {
        dosError = dosErrorOfErrno(error);
        return false;
      }
      if (!retryAfterFault(fault, drive, kind, dosError)) return false;
    }
  }

  FaultInjection& faults() { return faults_; }

 private:
  // Asks the program's critical-error handler: true for retry, else false with the code.
  bool retryAfterFault(DeviceFault fault, int drive, HostCall kind, uint16_t& dosError);

  const RaiseCriticalError& raise_;
  FaultInjection& faults_;
};

}  // namespace pc98
