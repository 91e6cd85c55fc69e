// The machine as the program running on it sees it, and all of the machine the editor may
// include: software interrupts, far memory, I/O ports, program routines (host functions the
// program stores as code addresses in vectors), the registers and the DOS error codes. The
// machine itself, its devices and its host parts stay behind it.
#pragma once

#include <cstdint>
#include <functional>

#include "machine/base/memory.h"
#include "machine/base/registers.h"

namespace pc98 {

// The program's own far data (its data segment) lies directly after its PSP: PSP segment + 10h,
// this many paragraphs.
constexpr uint16_t PROGRAM_DATA_PARAGRAPHS = 0x700;

// The address space of the machine the program runs on (set with the machine, machine.h).
// Far memory is reached at every step of the program, so the look-up is inline.
extern Memory* programMemory;

// Software interrupt `number` with the registers given; results come back in `regs`.
void programInterrupt(uint8_t number, Registers& regs);
uint8_t programPortIn(uint16_t port);
void programPortOut(uint16_t port, uint8_t value);

// A unique code address for `routine`, which the machine runs when it would jump there.
FarAddress registerProgramRoutine(std::function<void(Registers&)> routine);
bool isProgramRoutine(FarAddress address);
// A number of its own for each machine the program is started on: an address registered with
// an earlier machine means nothing to the next.
uint32_t programMachineSerial();

}  // namespace pc98
