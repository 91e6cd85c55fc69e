#include "machine/critical_errors.h"

#include <cstdio>
#include <cstdlib>

#include "machine/base/memory.h"
#include "machine/dos_core.h"
#include "machine/machine.h"

namespace pc98 {

namespace {
constexpr uint16_t ROUTINE_SPACING = 16;  // bytes between two routine addresses
constexpr size_t MAX_ROUTINES = 0x10000 / ROUTINE_SPACING;
}  // namespace

CriticalErrors::CriticalErrors(Machine& machine) : machine_(machine) {}

FarAddress CriticalErrors::registerProgramRoutine(std::function<void(Registers&)> routine) {
  if (routines_.size() >= MAX_ROUTINES) {
    std::fprintf(stderr, "too many program routines\n");
    std::abort();
  }
  const FarAddress address{PROGRAM_ROUTINE_SEGMENT,
                           static_cast<uint16_t>(routines_.size() * ROUTINE_SPACING)};
  routines_.push_back(std::move(routine));
  *machine_.memory().at(address) = 0xCF;  // the bytes there read as an IRET
  return address;
}

bool CriticalErrors::isProgramRoutine(FarAddress address) const {
  return address.segment == PROGRAM_ROUTINE_SEGMENT && address.offset % ROUTINE_SPACING == 0 &&
         address.offset / ROUTINE_SPACING < routines_.size();
}

bool CriticalErrors::callProgramRoutine(FarAddress address, Registers& regs) {
  if (!isProgramRoutine(address)) return false;
  // A copy: the routine may register others while it runs.
  std::function<void(Registers&)> routine = routines_[address.offset / ROUTINE_SPACING];
  routine(regs);
  return true;
}

FarAddress CriticalErrors::deviceHeader() const {
  return {DISK_DEVICE_SEGMENT, 0};
}

CriticalOutcome CriticalErrors::raise(const CriticalError& error) {
  const FarAddress handler = machine_.dos().vector(0x24);
  // While the program's ending routine runs, no one is there to answer: the call fails.
  if (handlerRunning_ || !isProgramRoutine(handler) || machine_.endingRoutineRunning()) {
    return {false, DOS_FAIL_ON_INT24};
  }
  Registers regs;
  regs.setAh(error.ah);
  regs.setAl(error.drive);
  regs.di = error.errorCode;
  regs.bp = deviceHeader().segment;
  regs.si = deviceHeader().offset;
  struct Running {
    bool& flag;
    explicit Running(bool& f) : flag(f) { flag = true; }
    ~Running() { flag = false; }
  } running(handlerRunning_);
  callProgramRoutine(handler, regs);
  switch (regs.ax) {
    case 1:
      return {true, 0};
    case 0:  // ignore: the host call cannot pretend success
    case 3:  // fail
      return {false, DOS_FAIL_ON_INT24};
    default:
      return {false, regs.ax};
  }
}

}  // namespace pc98
