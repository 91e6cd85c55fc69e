#include "machine/machine.h"

#include "machine/base/memory.h"
#include "machine/bios.h"
#include "machine/child_programs.h"
#include "machine/console.h"
#include "machine/critical_errors.h"
#include "machine/dos_core.h"
#include "machine/ems.h"
#include "machine/files/dos_files.h"
#include "machine/host_ending.h"
#include "machine/keyboard.h"
#include "machine/ports.h"
#include "machine/text_screen.h"

namespace pc98 {

Machine::Machine(const MachineSettings& settings, Backend& backend)
    : settings_(settings), backend_(backend) {
  memory_ = std::make_unique<Memory>();
  dos_ = std::make_unique<DosCore>(*this);
  ems_ = std::make_unique<Ems>(*this);
  criticalErrors_ = std::make_unique<CriticalErrors>(*this);
  screen_ = std::make_unique<TextScreen>(*this);
  bios_ = std::make_unique<Bios>(*this);
  keyboard_ = std::make_unique<Keyboard>(*this);
  console_ = std::make_unique<Console>(*this);
  ports_ = std::make_unique<Ports>(*this);
  files_ = std::make_unique<DosFiles>(DosFilesMachine{
      *memory_, settings_, [this] { return dos_->pspSegment(); },
      [this] { return bios_->lumenResident(); },
      [this](const uint8_t* bytes, size_t count) { console_->writeBytes(bytes, count); },
      [this](const CriticalError& error) { return criticalErrors_->raise(error); }});
  children_ = std::make_unique<ChildPrograms>(*this);
  backend_.attach(*screen_);
}

Machine::~Machine() = default;

void Machine::interrupt(uint8_t number, Registers& regs) {
  if (hostEndingSignal() != 0) [[unlikely]]
    serviceHostEnding();
  switch (number) {
    case 0x18:
      bios_->int18(regs);
      return;
    case 0x21:
      if (regs.ah() != 0x40) files_->flushWrites();
      // The services claim disjoint functions (the console takes 06h when it is output); the
      // keyboard goes first, as a busy program polls it between two pieces of work.
      if (keyboard_->int21(regs) || console_->int21(regs) || dos_->int21(regs) ||
          files_->int21(regs) || children_->int21(regs)) {
        return;
      }
      regs.ax = DOS_INVALID_FUNCTION;
      regs.carry = true;
      return;
    case 0x29:
      console_->int29(regs);
      return;
    case 0x2F:
      if (regs.ax == 0x1680) {
        keyboard_->idle();
        regs.setAl(0x00);  // the time slice was released
      } else if (regs.ah() == HOST_SERVICES) {
        hostServices(regs);
      }
      return;
    case 0x67:
      ems_->int67(regs);
      return;
    case 0xDC:
      if (!keyboard_->intDC(regs)) console_->intDC(regs);
      return;
    default:
      return;  // an interrupt without a service here does nothing, as an IRET stub would
  }
}

// The machine's own multiplex services, for what DOS has no call for. AX=D800h: present (AL=FFh).
// AX=D801h: ES:BX is the routine to run when the host ends the program (0:0: none). AX=D802h: a
// recovery file beside the file DS:DX names, open for writing: AX = its handle. AX=D803h: the
// temporary file DS:DX replaces the file ES:DI, the old one kept as the backup DS:SI.
// AX=D804h-D806h: the host text formats of the files handle BX reads or writes (DosFiles).
// AX=D807h: what the name DS:DX holds now, at ES:DI (DosFiles::fileIdentity). AX=D808h: the
// temporary file of a save of the file DS:DX, its DOS path to ES:DI (DosFiles::createSaveFile).
// AX=D809h: how many versions a run left of the file DS:DX are newer (DosFiles::versionsLeft).
void Machine::hostServices(Registers& regs) {
  switch (regs.al()) {
    case 0x00:
      regs.setAl(0xFF);
      return;
    case 0x01:
      endingRoutine_ = {regs.es, regs.bx};
      regs.carry = false;
      return;
    case 0x02:
      files_->createRecoveryFile(regs);
      return;
    case 0x03:
      files_->replaceFile(regs);
      return;
    case 0x04:
      files_->textFormatOf(regs);
      return;
    case 0x05:
      files_->setTextFormat(regs);
      return;
    case 0x06:
      files_->textFormatNotice(regs);
      return;
    case 0x07:
      files_->fileIdentity(regs);
      return;
    case 0x08:
      files_->createSaveFile(regs);
      return;
    case 0x09:
      files_->versionsLeft(regs);
      return;
    default:
      regs.ax = DOS_INVALID_FUNCTION;
      regs.carry = true;
      return;
  }
}

void Machine::serviceHostEnding() {
  const int signal = hostEndingSignal();
  if (signal == 0 || endingRunning_) return;
  rescueForHostEnding();
  throw ProgramExit{128 + signal};
}

void Machine::rescueForHostEnding() {
  const int signal = hostEndingSignal();
  if (signal == 0 || endingRunning_ || endingRoutineDone_) return;
  endingRunning_ = true;
  if (!endingRoutine_.isNull() && criticalErrors_->isProgramRoutine(endingRoutine_)) {
    Registers regs;
    regs.ax = static_cast<uint16_t>(signal);
    criticalErrors_->callProgramRoutine(endingRoutine_, regs);
  }
  files_->finishRecovery();
  endingRunning_ = false;
  endingRoutineDone_ = true;
}

uint8_t Machine::portIn(uint16_t port) {
  return ports_->in(port);
}

void Machine::portOut(uint16_t port, uint8_t value) {
  ports_->out(port, value);
}

Machine* installedMachine = nullptr;
Memory* programMemory = nullptr;

namespace {
uint32_t machineSerial = 0;
}

void setCurrentMachine(Machine* machine) {
  installedMachine = machine;
  programMemory = machine != nullptr ? &machine->memory() : nullptr;
  ++machineSerial;
}

void programInterrupt(uint8_t number, Registers& regs) {
  installedMachine->interrupt(number, regs);
}

uint8_t programPortIn(uint16_t port) {
  return installedMachine->portIn(port);
}

void programPortOut(uint16_t port, uint8_t value) {
  installedMachine->portOut(port, value);
}

FarAddress registerProgramRoutine(std::function<void(Registers&)> routine) {
  return installedMachine->criticalErrors().registerProgramRoutine(std::move(routine));
}

bool isProgramRoutine(FarAddress address) {
  return installedMachine->criticalErrors().isProgramRoutine(address);
}

uint32_t programMachineSerial() {
  return machineSerial;
}

}  // namespace pc98
