#pragma once

#include <cstdint>

#include "machine/registers.h"

namespace pc98 {

class Machine;

class Console {
 public:
  explicit Console(Machine& machine);
  bool int21(Registers& regs);
  void int29(Registers& regs);
  bool intDC(Registers& regs);

 private:
  Machine& machine_;
};

}  // namespace pc98
