#include "machine/bios.h"

#include "machine/machine.h"

namespace pc98 {

Bios::Bios(Machine& machine) : machine_(machine) {}

void Bios::int18(Registers&) {}

}  // namespace pc98
