#pragma once

#include <cstdint>

#include "machine/registers.h"

namespace pc98 {

class Machine;

class TextScreen {
 public:
  explicit TextScreen(Machine& machine);

 private:
  Machine& machine_;
};

}  // namespace pc98
