#pragma once

#include <cstdint>

#include "machine/registers.h"

namespace pc98 {

class Machine;

class Bios {
 public:
  explicit Bios(Machine& machine);
  void int18(Registers& regs);

 private:
  Machine& machine_;
};

}  // namespace pc98
