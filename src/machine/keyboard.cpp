#include "machine/keyboard.h"

#include "machine/machine.h"

namespace pc98 {

Keyboard::Keyboard(Machine& machine) : machine_(machine) {}

bool Keyboard::intDC(Registers&) {
  return false;
}
void Keyboard::idle() {}

}  // namespace pc98
