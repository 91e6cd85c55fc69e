// The real-mode address space: 1 MiB of bytes addressed as segment × 16 + offset.
#pragma once

#include <cstdint>
#include <vector>

#include "machine/registers.h"

namespace pc98 {

class Machine;

constexpr uint32_t ADDRESS_SPACE_BYTES = 0x100000;

class Memory {
 public:
  explicit Memory(Machine& machine);

  // The byte at segment × 16 + offset. Addresses past 1 MiB wrap to the bottom, as real mode does
  // with A20 off; the array runs 64 KiB past the top so that any access of up to 64 KiB from the
  // returned pointer stays inside it.
  uint8_t* at(uint16_t segment, uint16_t offset);
  uint8_t* at(FarAddress address) { return at(address.segment, address.offset); }

  // Little-endian words and far pointers (offset word, then segment word), as the 8086 stores them.
  uint16_t word(uint16_t segment, uint16_t offset);
  void setWord(uint16_t segment, uint16_t offset, uint16_t value);
  FarAddress farAddress(uint16_t segment, uint16_t offset);
  void setFarAddress(uint16_t segment, uint16_t offset, FarAddress value);

 private:
  std::vector<uint8_t> bytes_;
};

}  // namespace pc98
