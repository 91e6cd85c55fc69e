// I/O ports a program touches: the buzzer (37h) and the text display controller (62h command,
// 60h parameters and status), which takes the cursor-form command. Every write is recorded.
#pragma once

#include <cstdint>
#include <vector>

#include "machine/base/registers.h"

namespace pc98 {

class Machine;

struct PortWrite {
  uint16_t port = 0;
  uint8_t value = 0;
  friend bool operator==(const PortWrite&, const PortWrite&) = default;
};

class Ports {
 public:
  explicit Ports(Machine& machine);
  uint8_t in(uint16_t port);
  void out(uint16_t port, uint8_t value);

  const std::vector<PortWrite>& writes() const { return writes_; }
  void clearWrites() { writes_.clear(); }
  bool buzzerOn() const { return buzzerOn_; }

 private:
  Machine& machine_;
  std::vector<PortWrite> writes_;
  bool buzzerOn_ = false;
  // The display controller command being given its parameters (0: none) and those seen so far.
  uint8_t command_ = 0;
  std::vector<uint8_t> parameters_;
};

}  // namespace pc98
