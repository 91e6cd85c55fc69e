#pragma once

#include <cstdint>
#include <string>

#include "machine/registers.h"

namespace pc98 {

class Machine;

class DosFiles {
 public:
  explicit DosFiles(Machine& machine);
  bool int21(Registers& regs);

  // The launcher's translation of command-line arguments: the DOS path of a host path
  // (existing components by their DOS names, a new last component upper-cased when it is a
  // valid 8.3 name, else left as typed). False when the path lies on no drive.
  bool dosPathOfHostPath(const std::string& hostPath, std::string& dosPath);

 private:
  Machine& machine_;
};

}  // namespace pc98
