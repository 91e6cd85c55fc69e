#pragma once

#include <cstdint>

#include "machine/registers.h"

namespace pc98 {

class Machine;

class CriticalErrors {
 public:
  explicit CriticalErrors(Machine& machine);

 private:
  Machine& machine_;
};

}  // namespace pc98
