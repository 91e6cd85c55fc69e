// The text screen of the machine: the character and attribute planes in machine memory (at the
// segments the Lumen driver reports), the driver's size and the console cursor. Backends read it;
// only the machine writes it.
//
// Cell words. A character word holds a single-byte code in bits 0-7 (bits 8-15 zero), or one
// half of a double-byte character: bits 0-7 the first JIS X 0208 byte minus 20h, bits 8-15 the
// second JIS byte, bit 7 set in the right half. An attribute word is the PC-98 text attribute:
// bit 0 visible, bit 1 blink, bit 2 reverse, bit 3 underline, bits 5-7 the foreground colour
// (bit 5 blue, bit 6 red, bit 7 green), bits 8-11 a background number, bit 15 "changed". The
// driver draws every cell of a show request whatever bit 15 says and never clears it.
#pragma once

#include <cstdint>
#include <optional>

#include "machine/backend.h"
#include "machine/base/registers.h"
#include "machine/base/sjis_bytes.h"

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
  bool blinking = true;  // the display controller can make the cursor steady
};

// Sizes the driver's screen can take.
constexpr uint16_t MIN_SCREEN_COLUMNS = 80, MAX_SCREEN_COLUMNS = 255;
constexpr uint16_t MIN_SCREEN_ROWS = 21, MAX_SCREEN_ROWS = 100;

constexpr uint16_t TEXT_CHARACTER_SEGMENT = 0xA000;
// Room for the largest screen (255 × 100 cells of 2 bytes = 51,000 bytes), rounded up to whole
// paragraphs so that the attribute plane, which starts plane bytes / 16 paragraphs after the
// character plane, never overlaps the character plane's last cells.
constexpr uint16_t TEXT_PLANE_BYTES = 51008;

constexpr uint16_t BLANK_CHARACTER = 0x0020;
constexpr uint16_t ATTR_VISIBLE = 0x0001, ATTR_REVERSE = 0x0004, ATTR_CHANGED = 0x8000;
// White, visible: what a cleared screen holds.
constexpr uint16_t DEFAULT_ATTRIBUTE = ATTR_CHANGED | (7 << 5) | ATTR_VISIBLE;

// The left-half character word of the double-byte character lead, trail; its right half is the
// same word | 0080h.
uint16_t leftHalfWord(uint8_t lead, uint8_t trail);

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
  uint32_t cellCount() const { return uint32_t{columns_} * rows_; }

  // Cell words as the planes hold them now (whether or not they have been shown).
  uint16_t characterWord(uint16_t column, uint16_t row) const;
  uint16_t attributeWord(uint16_t column, uint16_t row) const;

  const CursorState& cursor() const { return cursor_; }
  CursorState& cursor() { return cursor_; }
  // The cursor is drawn: switched on and on a cell of the grid (a program hides it by placing it
  // just beyond the grid).
  bool cursorOnScreen() const;

  // The driver takes a new size, clamped to 80-255 columns and 21-100 rows (a test or child
  // program changed it); the planes are cleared and the backend is told.
  void resize(uint16_t columns, uint16_t rows);
  // The host's screen changed size (a terminal window resize). While a program holds the
  // driver's screen the driver keeps its size (a program reads it only when it takes the screen)
  // and takes the new one when the screen is given back.
  void followHostSize(uint16_t columns, uint16_t rows);
  // The size the driver takes the next time the screen is given back: the host's pending size
  // while one is held back, else the current size. The driver's size query reports this one,
  // so a program holding the screen can tell that the host has changed size.
  uint16_t nextColumns() const { return hostSizePending_ ? pendingColumns_ : columns_; }
  uint16_t nextRows() const { return hostSizePending_ ? pendingRows_ : rows_; }

  // --- For the machine's drivers (nothing here tells the backend unless it says so).
  uint16_t characterAt(uint32_t cellIndex) const;
  uint16_t attributeAt(uint32_t cellIndex) const;
  // The words of `count` cells from `cellIndex` on (0 past the grid), for backends that copy
  // what a show request made visible.
  void readCells(uint32_t cellIndex, uint32_t count, uint16_t* characters,
                 uint16_t* attributes) const;
  void setCell(uint32_t cellIndex, uint16_t character, uint16_t attribute);
  void setCharacterAt(uint32_t cellIndex, uint16_t character);
  // `count` cells from `cellIndex` on (those inside the grid) get the words given.
  void fillRun(uint32_t cellIndex, uint32_t count, uint16_t character, uint16_t attribute);
  // Every cell of `area` (clipped to the grid) gets the words given.
  void fill(const CellRect& area, uint16_t character, uint16_t attribute);
  // Moves the cells of `source` by (rows, columns); the uncovered cells get `fillCharacter` and
  // keep their attributes (or get `fillAttribute`). Tells the backend the move and shows the
  // uncovered strip. False (and nothing changes) when the source or its destination leaves the
  // grid.
  bool moveCells(const CellRect& source, int rows, int columns, uint8_t fillCharacter,
                 std::optional<uint16_t> fillAttribute = std::nullopt);
  // Shows `area` clipped to the grid (nothing when that leaves it empty).
  void show(const CellRect& area);
  // Shows `count` cells from `cellIndex` on, row by row.
  void showRun(uint32_t cellIndex, uint32_t count);
  void setCursorPosition(uint16_t column, uint16_t row);
  void setCursorVisible(bool visible);
  void setCursorForm(uint8_t firstLine, uint8_t lastLine);
  void setCursorBlinking(bool blinking);
  // The program holds the driver's screen (between its take and give-back requests).
  void setHeldByProgram(bool held);

 private:
  uint8_t* characterPlane() const;
  uint8_t* attributePlane() const;
  void clearPlanes();

  Machine& machine_;
  uint16_t columns_ = 80;
  uint16_t rows_ = 25;
  uint16_t characterSegment_ = TEXT_CHARACTER_SEGMENT;
  CursorState cursor_;
  bool heldByProgram_ = false;
  bool hostSizePending_ = false;
  uint16_t pendingColumns_ = 0, pendingRows_ = 0;
};

}  // namespace pc98
