#pragma once

#include <cstdint>

#include "machine/registers.h"

namespace pc98 {

class Machine;

class DosCore {
 public:
  explicit DosCore(Machine& machine);
  // Memory blocks, vectors, PSP, program end. False when AH is not one of its services.
  bool int21(Registers& regs);

 private:
  Machine& machine_;
};

}  // namespace pc98

namespace pc98 {
// The program's own far data (its data segment) lies directly after its PSP: PSP segment + 10h,
// this many paragraphs.
constexpr uint16_t PROGRAM_DATA_PARAGRAPHS = 0x700;
}  // namespace pc98
