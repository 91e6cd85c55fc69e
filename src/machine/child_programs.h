#pragma once

#include <cstdint>

#include "machine/registers.h"

namespace pc98 {

class Machine;

class ChildPrograms {
 public:
  explicit ChildPrograms(Machine& machine);
  bool int21(Registers& regs);

 private:
  Machine& machine_;
};

}  // namespace pc98
