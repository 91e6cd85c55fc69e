#include "machine/child_programs.h"

#include "machine/machine.h"

namespace pc98 {

ChildPrograms::ChildPrograms(Machine& machine) : machine_(machine) {}

bool ChildPrograms::int21(Registers&) {
  return false;
}

}  // namespace pc98
