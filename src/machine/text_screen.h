// The text screen of the machine: the character and attribute planes in machine memory (at the
// segments the Lumen driver reports), the driver's size and the console cursor. Backends read it;
// only the machine writes it.
#pragma once

#include <cstdint>

#include "machine/registers.h"

namespace pc98 {

class Machine;

struct CursorState {
  uint16_t column = 0;
  uint16_t row = 0;
  bool visible = true;
  // Cursor form as scan lines 0..15 of a character row (top line first): a tall form is the
  // overwrite cursor, a low one the insert cursor.
  uint8_t firstLine = 0;
  uint8_t lastLine = 15;
};

class TextScreen {
 public:
  explicit TextScreen(Machine& machine);

  uint16_t columns() const { return columns_; }
  // Rows of the driver's screen, counting the function-key line (the last row).
  uint16_t rows() const { return rows_; }
  uint16_t characterSegment() const { return characterSegment_; }
  uint16_t attributeSegment() const;
  // Bytes of one plane as the driver reports them (2 per cell of the largest screen).
  uint16_t planeBytes() const;

  // Cell words as the planes hold them now (whether or not they have been shown).
  uint16_t characterWord(uint16_t column, uint16_t row) const;
  uint16_t attributeWord(uint16_t column, uint16_t row) const;

  const CursorState& cursor() const { return cursor_; }
  CursorState& cursor() { return cursor_; }

  // The driver takes a new size (the terminal was resized, or a test or child program changed
  // it); the planes are cleared and the backend is told.
  void resize(uint16_t columns, uint16_t rows);

 private:
  Machine& machine_;
  uint16_t columns_ = 80;
  uint16_t rows_ = 25;
  uint16_t characterSegment_ = 0xA000;
  CursorState cursor_;
};

}  // namespace pc98
