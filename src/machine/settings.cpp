#include "machine/settings.h"

namespace pc98 {

bool readMachineSettings(MachineSettings&, std::string&) {
  return true;
}

}  // namespace pc98
