#include "machine/console.h"

#include "machine/machine.h"

namespace pc98 {

Console::Console(Machine& machine) : machine_(machine) {}

bool Console::int21(Registers&) {
  return false;
}
void Console::int29(Registers&) {}
bool Console::intDC(Registers&) {
  return false;
}

}  // namespace pc98
