#include "machine/bios.h"

#include "machine/keyboard.h"
#include "machine/machine.h"
#include "machine/text_screen.h"

namespace pc98 {

Bios::Bios(Machine& machine) : machine_(machine), resident_(machine.settings().lumenResident) {}

void Bios::int18(Registers& regs) {
  TextScreen& screen = machine_.screen();
  switch (regs.ah()) {
    case 0x02:  // shift status of the key being read
      regs.setAl(machine_.keyboard().shiftState());
      return;
    case 0x04:  // key-group sense: AL the group, AH its keys held down
      regs.setAh(machine_.keyboard().keysHeldInGroup(regs.al()));
      return;
    case 0x11:
      screen.setCursorVisible(true);
      return;
    case 0x12:
      screen.setCursorVisible(false);
      return;
    case 0x41:
      graphicsShown_ = false;
      return;
    case 0x42:
      graphicsMode_ = regs.ch();
      return;
    default:
      // Without the driver its requests reach only the BIOS, which leaves the registers alone.
      if (resident_) lumenRequest(regs);
      return;
  }
}

bool Bios::lumenRequest(Registers& regs) {
  TextScreen& screen = machine_.screen();
  switch (regs.ax) {
    case 0x25FF:  // query: size, only in the driver's mode
      // The size the screen takes when a program takes it next; while a program holds it, a host
      // resize held back shows here first (the host's windows change size, a PC-98's never do).
      if (mode_ != 0) {
        regs.setAl(static_cast<uint8_t>(screen.nextColumns()));
        regs.setAh(static_cast<uint8_t>(screen.nextRows()));
      }
      return true;
    case 0x25F0:  // set mode
      if (regs.dx == LUMEN_MODE_WORD || regs.dx == 0) {
        mode_ = regs.dx;
        regs.ax = 0x0000;
      } else {
        regs.ax = 0xFFFF;
      }
      return true;
    case 0x25F2:
      regs.ax = mode_;
      return true;
    case 0x25F3:
      regs.setAl(CHARACTER_ROW_LINES);
      regs.setCh(screen.cursor().firstLine);
      regs.setCl(screen.cursor().lastLine);
      return true;
    case 0x25F4: {
      const uint16_t previous = setting_;
      setting_ = regs.dx;
      regs.dx = previous;
      return true;
    }
    case 0x2501:
      regs.dx = screen.characterSegment();
      regs.cx = screen.planeBytes();
      return true;
    default:
      break;
  }
  switch (regs.ah()) {
    case 0x1E:  // cursor form
      screen.setCursorForm(regs.dh(), regs.dl());
      return true;
    case 0x27:
      if (regs.al() == 0x00) {
        // Take (DH 01h) or give back (DH 00h) the screen: either way it starts out blank.
        const CellRect area{0, 0, regs.cl(), regs.ch()};
        screen.fill(area, regs.dl(), DEFAULT_ATTRIBUTE);
        screen.show(area);
        screen.setHeldByProgram(regs.dh() != 0);
      } else if (regs.al() == 0x01 || regs.al() == 0x02) {
        blockMove(regs);
      }
      return true;
    case 0x28:
      if (regs.al() == 0xE1) {
        const uint32_t cell = regs.bx / 2u;
        screen.setCharacterAt(cell, regs.dl());
        screen.showRun(cell, 1);
      }
      return true;
    case 0xFE:
      screen.showRun(regs.si / 2u, regs.cx);
      return true;
    case 0xFF: {
      const uint32_t cell = regs.si / 2u;
      if (cell >= screen.cellCount()) return true;
      screen.show({static_cast<uint16_t>(cell % screen.columns()),
                   static_cast<uint16_t>(cell / screen.columns()),
                   static_cast<uint16_t>(regs.cl() + 1), regs.ch()});
      return true;
    }
    default:
      return false;
  }
}

// AL=01h moves CH rows of CL cells by BX rows, AL=02h by BX columns. SI names the first cell
// processed: forward (DF clear) that is the block's top-left cell and it moves up or left;
// backward its bottom-right cell and it moves down or right. The cells the block leaves get DL.
void Bios::blockMove(Registers& regs) {
  TextScreen& screen = machine_.screen();
  const uint32_t cell = regs.si / 2u;
  const int width = regs.cl(), height = regs.ch();
  if (cell >= screen.cellCount() || width == 0 || height == 0) return;
  int column = static_cast<int>(cell % screen.columns());
  int row = static_cast<int>(cell / screen.columns());
  const bool backward = regs.direction;
  if (backward) {
    column -= width - 1;
    row -= height - 1;
    if (column < 0 || row < 0) return;
  }
  const int distance = backward ? regs.bx : -int{regs.bx};
  const CellRect source{static_cast<uint16_t>(column), static_cast<uint16_t>(row),
                        static_cast<uint16_t>(width), static_cast<uint16_t>(height)};
  if (regs.al() == 0x01) {
    screen.moveCells(source, distance, 0, regs.dl());
  } else {
    screen.moveCells(source, 0, distance, regs.dl());
  }
}

void Bios::resizeLumen(uint16_t columns, uint16_t rows) {
  machine_.screen().resize(columns, rows);
}

}  // namespace pc98
