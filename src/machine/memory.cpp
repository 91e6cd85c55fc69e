/*
 * Binds a Memory to its Machine; at() returns null for every address.
 */
#include "machine/memory.h"

#include "machine/machine.h"

namespace pc98 {

Memory::Memory(Machine& machine) : machine_(machine) {}

uint8_t* Memory::at(uint16_t, uint16_t) {
  return nullptr;
}

}  // namespace pc98
