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

#include "machine/registers.h"

namespace pc98 {

class Machine;

constexpr uint16_t PROGRAM_ROUTINE_SEGMENT = 0xF000;

// A device fault met by a DOS service, with the values DOS passes to interrupt 24h.
struct CriticalError {
  uint8_t ah = 0;          // bit 7 clear: disk error (bits 0-2: area and read/write); set: other
  uint8_t drive = 0;       // 0 = A:
  uint16_t errorCode = 0;  // DOS critical error code 0..0Ch (0 write protected, 2 not ready...)
};

// What the failing DOS service does next: call the host again, or return with carry set and
// `errorCode` in AX.
struct CriticalOutcome {
  bool retry = false;
  uint16_t errorCode = 0;
};

// Critical error codes (DI low byte) and AH values the file services raise.
enum CriticalErrorCode : uint16_t {
  CRITICAL_WRITE_PROTECTED = 0x00,
  CRITICAL_DRIVE_NOT_READY = 0x02,
  CRITICAL_WRITE_FAULT = 0x0A,
  CRITICAL_READ_FAULT = 0x0B,
  CRITICAL_GENERAL_FAILURE = 0x0C,
};
constexpr uint8_t CRITICAL_AH_DISK_READ = 0x00;
constexpr uint8_t CRITICAL_AH_DISK_WRITE = 0x01;
constexpr uint8_t CRITICAL_AH_ALLOWED = 0x38;  // fail, retry and ignore allowed (DOS 3+)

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
