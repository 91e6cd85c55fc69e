// Critical errors as DOS passes them to interrupt 24h: the fault, and what the failing service
// does next. The services that meet faults raise them through the machine (critical_errors.h).
#pragma once

#include <cstdint>

namespace pc98 {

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

}  // namespace pc98
