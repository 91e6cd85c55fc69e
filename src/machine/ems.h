#pragma once

#include <cstdint>

#include "machine/registers.h"

namespace pc98 {

class Machine;

class Ems {
 public:
  explicit Ems(Machine& machine);
  void int67(Registers& regs);

 private:
  Machine& machine_;
};

}  // namespace pc98
