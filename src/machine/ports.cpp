#include "machine/ports.h"

#include "machine/machine.h"

namespace pc98 {

Ports::Ports(Machine& machine) : machine_(machine) {}

uint8_t Ports::in(uint16_t) {
  return 0;
}
void Ports::out(uint16_t, uint8_t) {}

}  // namespace pc98
