// The editor's only doors to the machine it runs on: software interrupts, far memory and ports.
#pragma once

#include <cstdint>

#include "machine/machine.h"
#include "machine/registers.h"

using pc98::FarAddress;
using pc98::Registers;

inline void callInterrupt(uint8_t number, Registers& regs) {
  pc98::currentMachine().interrupt(number, regs);
}
inline uint8_t* farPtr(uint16_t segment, uint16_t offset) {
  return pc98::currentMachine().farPointer(segment, offset);
}
inline uint8_t* farPtr(FarAddress address) {
  return pc98::currentMachine().farPointer(address.segment, address.offset);
}
inline uint8_t inPort(uint16_t port) {
  return pc98::currentMachine().portIn(port);
}
inline void outPort(uint16_t port, uint8_t value) {
  pc98::currentMachine().portOut(port, value);
}
