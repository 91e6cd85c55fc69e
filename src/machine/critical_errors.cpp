#include "machine/critical_errors.h"

#include "machine/machine.h"

namespace pc98 {

CriticalErrors::CriticalErrors(Machine& machine) : machine_(machine) {}

}  // namespace pc98
