/*
 * Wraps each interrupt 18h request of the text driver in a procedure that loads a fresh register
 * set, makes the call and copies results out of the same registers. The request procedures hold no
 * state: the shared lumenState is only reset here, and lumenInit fills it from their results.
 * Requests that address cells take a cell index and double it, since each cell is a 16-bit word in
 * its plane.
 */
#include "platform/lumen_driver.h"

LumenState lumenState;

namespace {
constexpr uint8_t LUMEN_INTERRUPT = 0x18;
constexpr uint8_t SHOW_FROM_PLANES = 0x80;  // DH of the show requests
constexpr uint8_t FILL_BLANK = 0x20;        // DL: character of uncovered cells
}  // namespace

void resetLumenState() {
  // The default planes lie 200h paragraphs (8,192 bytes) apart. A zero mode word makes even a
  // restarting lumenInit give up when the size query fails.
  lumenState = LumenState{80, 24, 0xA000, 0xA200, FarAddress{}, 0, 0};
}

bool lumenQuerySize(uint16_t& columns, uint16_t& driverRows) {
  Registers regs;
  regs.ax = 0x25FF;
  callInterrupt(LUMEN_INTERRUPT, regs);
  // Must precede the unpacking: an unchanged 25FFh would read as 255 columns and 37 rows, whereas
  // 1950h gives 80 and 25.
  if (regs.ax == 0x25FF) return false;
  columns = regs.al();
  driverRows = regs.ah();
  return true;
}

bool lumenSetMode(uint16_t mode) {
  Registers regs;
  regs.ax = 0x25F0;
  regs.dx = mode;
  callInterrupt(LUMEN_INTERRUPT, regs);
  return regs.ax != 0xFFFF;
}

uint16_t lumenGetMode() {
  Registers regs;
  regs.ax = 0x25F2;
  callInterrupt(LUMEN_INTERRUPT, regs);
  return regs.ax;
}

void lumenGetCursorValues(uint8_t& scanLines, uint8_t& firstLine, uint8_t& lastLine) {
  Registers regs;
  regs.ax = 0x25F3;
  callInterrupt(LUMEN_INTERRUPT, regs);
  scanLines = regs.al();
  firstLine = regs.ch();
  lastLine = regs.cl();
}

uint16_t lumenExchangeSetting(uint16_t value) {
  Registers regs;
  regs.ax = 0x25F4;
  regs.dx = value;
  callInterrupt(LUMEN_INTERRUPT, regs);
  // DX carries the new value in and the old one out, so the caller must save the result of its
  // first exchange to restore it later.
  return regs.dx;
}

void lumenGetTextMemory(uint16_t& characterSegment, uint16_t& planeBytes) {
  Registers regs;
  regs.ax = 0x2501;
  callInterrupt(LUMEN_INTERRUPT, regs);
  characterSegment = regs.dx;
  planeBytes = regs.cx;
}

void lumenSetCursorForm(uint8_t firstLine, uint8_t lastLine) {
  Registers regs;
  regs.setAh(0x1E);
  regs.setDh(firstLine);
  regs.setDl(lastLine);
  callInterrupt(LUMEN_INTERRUPT, regs);
}

void lumenSetScreen(uint8_t columns, uint8_t rows, bool take) {
  Registers regs;
  regs.ax = 0x2700;
  regs.setCl(columns);
  regs.setCh(rows);
  regs.setDh(take ? 0x01 : 0x00);
  regs.setDl(FILL_BLANK);
  regs.si = 0;
  regs.direction = false;
  callInterrupt(LUMEN_INTERRUPT, regs);
}

void lumenMoveBlock(LumenMoveAxis axis, uint8_t width, uint8_t height, uint16_t distance,
                    uint16_t firstCell, bool backward) {
  Registers regs;
  regs.setAh(0x27);
  regs.setAl(axis);
  regs.setCl(width);
  regs.setCh(height);
  regs.bx = distance;
  // On an 80 × 24 screen the bottom-right cell is 1919, giving offset 3838.
  regs.si = static_cast<uint16_t>(firstCell * 2);
  regs.setDh(0x01);
  regs.setDl(FILL_BLANK);
  // Backward order keeps an overlapping move down or right from overwriting cells not yet copied.
  regs.direction = backward;
  callInterrupt(LUMEN_INTERRUPT, regs);
}

void lumenShowCell(uint16_t cellIndex, uint8_t character) {
  Registers regs;
  regs.ax = 0x28E1;
  regs.bx = static_cast<uint16_t>(cellIndex * 2);
  regs.setDh(SHOW_FROM_PLANES);
  regs.setDl(character);
  callInterrupt(LUMEN_INTERRUPT, regs);
}

void lumenShowRun(uint16_t cellIndex, uint16_t cells) {
  Registers regs;
  regs.setAh(0xFE);
  regs.si = static_cast<uint16_t>(cellIndex * 2);
  // A full 16-bit count, so a run can continue past the end of a row.
  regs.cx = cells;
  regs.setDh(SHOW_FROM_PLANES);
  callInterrupt(LUMEN_INTERRUPT, regs);
}

void lumenShowRectangle(uint16_t cellIndex, uint8_t lastColumnOffset, uint8_t rows) {
  Registers regs;
  regs.setAh(0xFF);
  regs.si = static_cast<uint16_t>(cellIndex * 2);
  // Unlike the width in lumenMoveBlock, this is one less than the column count: 9 for ten columns,
  // while CH stays a plain count.
  regs.setCl(lastColumnOffset);
  regs.setCh(rows);
  regs.setDh(SHOW_FROM_PLANES);
  callInterrupt(LUMEN_INTERRUPT, regs);
}
