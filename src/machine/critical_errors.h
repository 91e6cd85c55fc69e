// Critical errors (interrupt 24h) and the program's own routines.
//
// A program installs handlers as code addresses. Here its routines are host functions registered
// under addresses of their own in PROGRAM_ROUTINE_SEGMENT (ROM space, never part of DOS's pool);
// the program stores those addresses in vectors as it would its code's, and the machine calls the
// function behind an address when it would jump there.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "machine/base/critical_error.h"
#include "machine/base/registers.h"

namespace pc98 {

class Machine;

constexpr uint16_t PROGRAM_ROUTINE_SEGMENT = 0xF000;

class CriticalErrors {
 public:
  explicit CriticalErrors(Machine& machine);

  // A unique code address for `routine`.
  FarAddress registerProgramRoutine(std::function<void(Registers&)> routine);
  // Runs the routine registered at `address` on `regs`; false when none is.
  bool callProgramRoutine(FarAddress address, Registers& regs);
  bool isProgramRoutine(FarAddress address) const;

  // Calls the handler on vector 24h as DOS does: AH, AL = drive, DI = error code, BP:SI = the
  // device header. Its AX answers: 1 retries; 0 (ignore) and 3 (fail) fail with 83; any other
  // value fails with that value (21 when the user aborts). Without a program's handler on the
  // vector, or raised again while the handler runs, the call fails with 83.
  CriticalOutcome raise(const CriticalError& error);
  FarAddress deviceHeader() const;

 private:
  Machine& machine_;
  std::vector<std::function<void(Registers&)>> routines_;
  bool handlerRunning_ = false;
};

}  // namespace pc98
