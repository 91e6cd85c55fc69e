#include "machine/dos_files.h"

#include "machine/machine.h"

namespace pc98 {

DosFiles::DosFiles(Machine& machine) : machine_(machine) {}

bool DosFiles::int21(Registers&) {
  return false;
}

bool DosFiles::dosPathOfHostPath(const std::string& hostPath, std::string& dosPath) {
  dosPath = hostPath;
  return true;
}

}  // namespace pc98
