// The virtual PC-98: one real-mode address space with DOS, the BIOS, EMS, the Lumen text driver
// and the console, carried out on the host. A program (the editor) talks to it only through
// software interrupts, far pointers and I/O ports, as it would on the real machine; the host
// backend sees only its text screen and keyboard.
#pragma once

#include <cstdint>
#include <memory>

#include "machine/backend.h"
#include "machine/base/machine_settings.h"
#include "machine/base/memory.h"
#include "machine/base/registers.h"

namespace pc98 {

class Memory;
class DosCore;
class Ems;
class CriticalErrors;
class TextScreen;
class Bios;
class Keyboard;
class Console;
class Ports;
class DosFiles;
class ChildPrograms;

class Machine {
 public:
  Machine(const MachineSettings& settings, Backend& backend);
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // --- The program's view of the machine.
  // Software interrupt `number` with the registers given; results come back in `regs`.
  void interrupt(uint8_t number, Registers& regs);
  // The bytes at segment × 16 + offset of the 1 MiB address space.
  // Inline: the program reaches its far data, lines and screen through it at every step.
  uint8_t* farPointer(uint16_t segment, uint16_t offset) { return memory_->at(segment, offset); }
  uint8_t* farPointer(FarAddress address) { return farPointer(address.segment, address.offset); }
  uint8_t* conventionalPointer(FarAddress address) { return memory_->atConventional(address); }
  uint8_t portIn(uint16_t port);
  void portOut(uint16_t port, uint8_t value);

  // --- The host ending the program (host_ending.h). At a safe point (a service call, a key
  // wait) after an ending signal: runs the program's ending routine once, then ends the process
  // (ProgramExit with 128 + the signal number).
  void serviceHostEnding();
  // Runs that routine now (once) without ending: while a child program runs, which may outlive
  // the signal (an interactive shell ignores SIGTERM). The end comes at the next safe point.
  void rescueForHostEnding();
  // True while the ending routine runs: nothing can answer a question then.
  bool endingRoutineRunning() const { return endingRunning_; }

  // --- Subsystems (for the machine's own parts, the launcher and tests).
  const MachineSettings& settings() const { return settings_; }
  Backend& backend() { return backend_; }
  Memory& memory() { return *memory_; }
  DosCore& dos() { return *dos_; }
  Ems& ems() { return *ems_; }
  CriticalErrors& criticalErrors() { return *criticalErrors_; }
  TextScreen& screen() { return *screen_; }
  Bios& bios() { return *bios_; }
  Keyboard& keyboard() { return *keyboard_; }
  Console& console() { return *console_; }
  Ports& ports() { return *ports_; }
  DosFiles& files() { return *files_; }
  ChildPrograms& children() { return *children_; }

 private:
  MachineSettings settings_;
  Backend& backend_;
  std::unique_ptr<Memory> memory_;
  std::unique_ptr<DosCore> dos_;
  std::unique_ptr<Ems> ems_;
  std::unique_ptr<CriticalErrors> criticalErrors_;
  std::unique_ptr<TextScreen> screen_;
  std::unique_ptr<Bios> bios_;
  std::unique_ptr<Keyboard> keyboard_;
  std::unique_ptr<Console> console_;
  std::unique_ptr<Ports> ports_;
  std::unique_ptr<DosFiles> files_;
  std::unique_ptr<ChildPrograms> children_;
  static constexpr uint8_t HOST_SERVICES = 0xD8;  // interrupt 2Fh multiplex number
  void hostServices(Registers& regs);
  FarAddress endingRoutine_{};  // the program's routine for the host's end; 0:0 none
  bool endingRunning_ = false;
  bool endingRoutineDone_ = false;
};

// The program runs on one machine at a time: the launcher, or a test, installs it here.
extern Machine* installedMachine;
inline Machine& currentMachine() {
  return *installedMachine;
}
void setCurrentMachine(Machine* machine);

}  // namespace pc98
