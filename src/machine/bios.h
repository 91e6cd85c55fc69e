// Interrupt 18h: the PC-98 BIOS requests a program makes (shift status, key-group sense, cursor
// display, graphics display) and the requests of the resident Lumen text driver (size, mode, text
// memory, cursor, showing cells, block moves).
#pragma once

#include <cstdint>

#include "machine/base/registers.h"

namespace pc98 {

class Machine;

// The mode word the driver reports for its high-resolution text mode; 0 is the normal mode.
constexpr uint16_t LUMEN_MODE_WORD = 0x0001;
// Scan lines of one character row.
constexpr uint8_t CHARACTER_ROW_LINES = 16;

class Bios {
 public:
  explicit Bios(Machine& machine);
  void int18(Registers& regs);

  // The driver is loaded (the DOS device "$LUMEN$" exists).
  bool lumenResident() const { return resident_; }
  bool lumenInMode() const { return resident_ && mode_ != 0; }
  uint16_t lumenSetting() const { return setting_; }
  bool graphicsShown() const { return graphicsShown_; }
  uint8_t graphicsMode() const { return graphicsMode_; }

  // --- Test hooks: what a child program might do to the driver.
  void leaveLumenMode() { mode_ = 0; }
  void removeLumen() { resident_ = false; }
  void resizeLumen(uint16_t columns, uint16_t rows);

 private:
  bool lumenRequest(Registers& regs);
  void blockMove(Registers& regs);

  Machine& machine_;
  bool resident_ = true;
  uint16_t mode_ = LUMEN_MODE_WORD;
  uint16_t setting_ = 0x0100;
  bool graphicsShown_ = true;
  uint8_t graphicsMode_ = 0;
};

}  // namespace pc98
