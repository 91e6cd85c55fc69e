#pragma once

#include <cstdint>

#include "machine/registers.h"

namespace pc98 {

class Machine;

class Memory {
 public:
  explicit Memory(Machine& machine);
  uint8_t* at(uint16_t segment, uint16_t offset);

 private:
  Machine& machine_;
};

}  // namespace pc98
