#include "machine/ems.h"

#include "machine/machine.h"

namespace pc98 {

Ems::Ems(Machine& machine) : machine_(machine) {}

void Ems::int67(Registers& regs) {
  regs.setAh(0x80);
}

}  // namespace pc98
