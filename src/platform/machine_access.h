// The editor's only doors to the machine it runs on: software interrupts, far memory and ports.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "machine/program_interface.h"

using pc98::FarAddress;
using pc98::Registers;

inline void callInterrupt(uint8_t number, Registers& regs) {
  pc98::programInterrupt(number, regs);
}
inline uint8_t* farPtr(uint16_t segment, uint16_t offset) {
  return pc98::programMemory->at(segment, offset);
}
inline uint8_t* farPtr(FarAddress address) {
  return pc98::programMemory->at(address.segment, address.offset);
}
// farPtr for conventional memory (below A000h), where no EMS window can lie.
inline uint8_t* conventionalPtr(FarAddress address) {
  return pc98::programMemory->atConventional(address);
}
inline uint8_t inPort(uint16_t port) {
  return pc98::programPortIn(port);
}
inline void outPort(uint16_t port, uint8_t value) {
  pc98::programPortOut(port, value);
}

// Words in memory as the 8086 keeps them: low byte first. On a little-endian host that is the
// host's own order, and one unaligned load or store does it.
inline uint16_t readWord(const uint8_t* p) {
  if constexpr (std::endian::native == std::endian::little) {
    uint16_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
  }
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline void writeWord(uint8_t* p, uint16_t value) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(p, &value, sizeof value);
    return;
  }
  p[0] = static_cast<uint8_t>(value);
  p[1] = static_cast<uint8_t>(value >> 8);
}
// A far pointer in memory: offset word, then segment word.
inline FarAddress readFarAddress(const uint8_t* p) {
  return FarAddress{readWord(p + 2), readWord(p)};
}
inline void writeFarAddress(uint8_t* p, FarAddress address) {
  writeWord(p, address.offset);
  writeWord(p + 2, address.segment);
}
