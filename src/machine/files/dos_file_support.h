// Small helpers that the DOS file services' source files share (not for other users).
#pragma once

#include <cstdint>
#include <string>

#include "machine/base/registers.h"

namespace pc98 {

inline void fail(Registers& regs, uint16_t code) {
  regs.ax = code;
  regs.carry = true;
}

inline void succeed(Registers& regs) {
  regs.carry = false;
}

inline bool isSeparator(uint8_t b) {
  return b == '\\' || b == '/';
}

inline std::string joinHost(const std::string& directory, const std::string& name) {
  return directory == "/" ? "/" + name : directory + "/" + name;
}

}  // namespace pc98
