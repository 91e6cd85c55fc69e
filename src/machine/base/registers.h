// The register file a program hands to a software interrupt and gets back from it.
#pragma once

#include <cstdint>

namespace pc98 {

struct Registers {
  uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
  uint16_t si = 0, di = 0, bp = 0;
  uint16_t ds = 0, es = 0;
  bool carry = false;      // CF: a DOS service failed (AX holds the error code)
  bool zero = false;       // ZF: direct console input found no key
  bool direction = false;  // DF: block moves run backward when set

  uint8_t ah() const { return static_cast<uint8_t>(ax >> 8); }
  uint8_t al() const { return static_cast<uint8_t>(ax); }
  uint8_t bh() const { return static_cast<uint8_t>(bx >> 8); }
  uint8_t bl() const { return static_cast<uint8_t>(bx); }
  uint8_t ch() const { return static_cast<uint8_t>(cx >> 8); }
  uint8_t cl() const { return static_cast<uint8_t>(cx); }
  uint8_t dh() const { return static_cast<uint8_t>(dx >> 8); }
  uint8_t dl() const { return static_cast<uint8_t>(dx); }
  void setAh(uint8_t v) { ax = static_cast<uint16_t>((ax & 0x00FF) | (v << 8)); }
  void setAl(uint8_t v) { ax = static_cast<uint16_t>((ax & 0xFF00) | v); }
  void setBh(uint8_t v) { bx = static_cast<uint16_t>((bx & 0x00FF) | (v << 8)); }
  void setBl(uint8_t v) { bx = static_cast<uint16_t>((bx & 0xFF00) | v); }
  void setCh(uint8_t v) { cx = static_cast<uint16_t>((cx & 0x00FF) | (v << 8)); }
  void setCl(uint8_t v) { cx = static_cast<uint16_t>((cx & 0xFF00) | v); }
  void setDh(uint8_t v) { dx = static_cast<uint16_t>((dx & 0x00FF) | (v << 8)); }
  void setDl(uint8_t v) { dx = static_cast<uint16_t>((dx & 0xFF00) | v); }
};

// A real-mode far address: segment × 16 + offset.
struct FarAddress {
  uint16_t segment = 0;
  uint16_t offset = 0;
  uint32_t linear() const { return (static_cast<uint32_t>(segment) << 4) + offset; }
  bool isNull() const { return segment == 0 && offset == 0; }
  friend bool operator==(FarAddress, FarAddress) = default;
};

// DOS error codes the machine's services return in AX with CF set.
enum DosError : uint16_t {
  DOS_INVALID_FUNCTION = 1,
  DOS_FILE_NOT_FOUND = 2,
  DOS_PATH_NOT_FOUND = 3,
  DOS_TOO_MANY_OPEN_FILES = 4,
  DOS_ACCESS_DENIED = 5,
  DOS_INVALID_HANDLE = 6,
  DOS_MEMORY_BLOCKS_DESTROYED = 7,
  DOS_INSUFFICIENT_MEMORY = 8,
  DOS_INVALID_BLOCK = 9,
  DOS_INVALID_FORMAT = 11,
  DOS_INVALID_ACCESS = 12,
  DOS_INVALID_DATA = 13,
  DOS_INVALID_DRIVE = 15,
  DOS_NOT_SAME_DEVICE = 17,
  DOS_NO_MORE_FILES = 18,
  DOS_WRITE_PROTECTED = 19,
  DOS_DRIVE_NOT_READY = 21,
  DOS_WRITE_FAULT = 29,
  DOS_READ_FAULT = 30,
  DOS_DISK_FULL = 39,
  DOS_FILE_EXISTS = 80,
  DOS_FAIL_ON_INT24 = 83,
  DOS_INVALID_PARAMETER = 87,
};

}  // namespace pc98
