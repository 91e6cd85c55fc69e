// The PC-98 DOS console's output side, drawn into the text planes: characters (Shift-JIS
// double-byte characters as two cells), CR, LF (scrolling the console area), BS, BEL, TAB, the
// escapes ESC [ ... J / K / H / A-D / m and ESC [ > 1 / 5 l / h, the console cursor, and the
// function-key line, the screen's last row, which shows the programmed labels while it is on.
// The console area is every row above the function-key line while that line is on, else every
// row. Output is shown to the backend as it is written.
#pragma once

#include <cstdint>
#include <string>

#include "machine/base/registers.h"

namespace pc98 {

class Machine;

// Attribute word of console output: colour index (0 black, 1 blue, 2 red, 3 magenta, 4 green,
// 5 cyan, 6 yellow, 7 white) in bits 5-7, visible, reverse video in bit 2, the changed bit.
uint16_t consoleAttribute(uint8_t colour, bool reverse);

// Where the function-key line puts the label of F(index + 1): ten slots of 6 cells (the 5 label
// bytes and a blank, in reverse video) one cell apart, in two groups of five with 4 cells
// between the groups and 4 cells before the first (column 1 is left free for a mark).
uint16_t keyLabelColumn(int index);
constexpr uint16_t KEY_LABEL_CELLS = 6;

class Console {
 public:
  explicit Console(Machine& machine);
  // 02h, 06h output, 09h (the input functions are the keyboard's). False for the others.
  bool int21(Registers& regs);
  void int29(Registers& regs);
  // CL=10h: AH=00h character DL, AH=01h '$' string at DS:DX, AH=03h cursor to DL column, DH row.
  bool intDC(Registers& regs);

  // One byte of console output (also what a write to handle 1 or 2 becomes).
  void writeByte(uint8_t byte);
  void writeBytes(const uint8_t* bytes, size_t count);

  // The text written since the last call (control codes but TAB, CR and LF, and escape
  // sequences left out), in Shift-JIS, at most its last WRITTEN_KEPT bytes. A pause on the real
  // terminal writes it there, after what the command before it left.
  std::string takeWritten();
  static constexpr size_t WRITTEN_KEPT = 1024;

  bool keyLineShown() const { return keyLineShown_; }
  // Rows the console writes in (above the function-key line while it is on).
  uint16_t areaRows() const;
  uint16_t currentAttribute() const;
  // Draws the function-key line again from the function-key table (when it is on).
  void redrawKeyLine();
  // The screen was resized and cleared: draws the function-key line into the new planes.
  void screenResized();

 private:
  enum class EscapeState { None, AfterEsc, Parameters };
  void begin();
  void end();
  void process(uint8_t byte);
  void putCell(uint16_t character);
  void lineFeed();
  void carriageReturn() { column_ = 0; }
  void scrollArea(uint16_t areaRows);
  void clearCells(uint32_t from, uint32_t to);  // cell indexes [from, to)
  void runEscape(uint8_t final);
  void setKeyLineShown(bool shown);
  void drawKeyLine(bool show);
  void markShown(uint16_t column, uint16_t row);
  void flushShown();

  Machine& machine_;
  // Output state between calls.
  EscapeState escape_ = EscapeState::None;
  std::string parameters_;
  uint8_t pendingLead_ = 0;
  uint8_t colour_ = 7;
  bool reverse_ = false, underline_ = false, blink_ = false, secret_ = false;
  bool keyLineShown_ = true;
  // The cursor while a write is under way (taken from and given back to the screen).
  uint16_t column_ = 0, row_ = 0;
  // The run of cells written and not yet shown.
  bool shownPending_ = false;
  std::string written_;  // see takeWritten
  uint16_t shownRow_ = 0, shownStart_ = 0, shownEnd_ = 0;
};

}  // namespace pc98
