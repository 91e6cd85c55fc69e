#pragma once

#include <cstdint>

#include "machine/registers.h"

namespace pc98 {

class Machine;

class Ports {
 public:
  explicit Ports(Machine& machine);
  uint8_t in(uint16_t port);
  void out(uint16_t port, uint8_t value);

 private:
  Machine& machine_;
};

}  // namespace pc98
