// The Shift-JIS (code page 932) byte classes: which bytes start a double-byte character and which
// may follow one. Every part of the machine and its backends asks here.
#pragma once

#include <cstdint>

namespace pc98 {

constexpr bool isShiftJisLead(uint8_t byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

constexpr bool isShiftJisTrail(uint8_t byte) {
  return byte >= 0x40 && byte <= 0xFC && byte != 0x7F;
}

}  // namespace pc98
