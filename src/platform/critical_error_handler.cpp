#include "platform/critical_error_handler.h"

#include "machine/program_interface.h"

namespace {

// On the PC-98 the entry is code at a fixed address; here it is a host function that the
// machine registers as a program routine and runs when DOS calls the address on vector 24h.
struct EntryRegistration {
  FarAddress address;
  uint32_t machineSerial;  // the machine the address was registered with
};

EntryRegistration registration;
CriticalErrorHandler handlerAsked = nullptr;
EntryRegistration endingRegistration;
EndingHandler endingHandler = nullptr;

// The address the current machine knows `entry` by, registered anew for a new machine or when
// the machine has forgotten it.
FarAddress registeredAddress(EntryRegistration& registered, void (*entry)(Registers&)) {
  const uint32_t machine = pc98::programMachineSerial();
  if (registered.machineSerial != machine || !pc98::isProgramRoutine(registered.address)) {
    registered.address = pc98::registerProgramRoutine(entry);
    registered.machineSerial = machine;
  }
  return registered.address;
}

}  // namespace

void setCriticalErrorHandler(CriticalErrorHandler handler) {
  handlerAsked = handler;
}

void resetCriticalErrorHandler() {
  registration = EntryRegistration{FarAddress{}, 0};
  handlerAsked = nullptr;
  endingRegistration = EntryRegistration{FarAddress{}, 0};
  endingHandler = nullptr;
}

void setHostEndingHandler(EndingHandler handler) {
  endingHandler = handler;
}

void hostEndingEntry(Registers& regs) {
  const Registers saved = regs;
  if (endingHandler != nullptr) endingHandler();
  regs = saved;
}

FarAddress hostEndingEntryAddress() {
  return registeredAddress(endingRegistration, hostEndingEntry);
}

void criticalErrorHandler(Registers& regs) {
  const Registers saved = regs;
  const CriticalErrorHandler ask = handlerAsked;
  const int16_t answer =
      ask != nullptr ? ask(saved.ax, static_cast<uint16_t>(saved.di & 0x0F)) : DRIVE_ABORTED;
  regs = saved;
  regs.ax = static_cast<uint16_t>(answer);
}

FarAddress criticalErrorHandlerAddress() {
  return registeredAddress(registration, criticalErrorHandler);
}
