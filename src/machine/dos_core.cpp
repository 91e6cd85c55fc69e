#include "machine/dos_core.h"

#include "machine/machine.h"

namespace pc98 {

DosCore::DosCore(Machine& machine) : machine_(machine) {}

bool DosCore::int21(Registers&) {
  return false;
}

}  // namespace pc98
