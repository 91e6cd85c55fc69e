#pragma once

#include <cstdint>

#include "machine/registers.h"

namespace pc98 {

class Machine;

class Keyboard {
 public:
  explicit Keyboard(Machine& machine);
  bool intDC(Registers& regs);
  // The DOS idle call of a polling wait (interrupt 2Fh, AX=1680h).
  void idle();

 private:
  Machine& machine_;
};

}  // namespace pc98
