// A small ECMA-48 terminal for the terminal tests: it takes the bytes a backend writes and keeps
// the screen a terminal would show (glyphs, colours, attributes, cursor), with auto margins and
// the pending wrap after the last column, scroll regions, line and character insert and delete,
// background-colour erase and the repeat of an ASCII glyph. A sequence it does not know is recorded
// as a fault, so a test also catches bytes a real terminal would act on unexpectedly.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/terminal/terminal_writer.h"

namespace testing_support {

struct EmulatedCell {
  std::string text = " ";  // empty in the right half of a wide glyph
  int width = 1;           // 1, 2 for a wide glyph, 0 for its right half
  host::Pen pen;
};

class TerminalEmulator {
 public:
  // `marginWait`: after the last column the cursor waits for the next glyph (xenl); false: it
  // moves to the next row at once.
  TerminalEmulator(int columns, int rows, bool marginWait = true);

  void feed(std::string_view bytes);
  // The window changes size: the screen is cut or padded with blanks, the region reset.
  void resize(int columns, int rows);

  const EmulatedCell& cell(int row, int column) const {
    return cells_[static_cast<size_t>(row) * columns_ + column];
  }
  int columns() const { return columns_; }
  int rows() const { return rows_; }
  int cursorRow() const { return row_; }
  int cursorColumn() const { return column_; }
  bool cursorVisible() const { return cursorVisible_; }
  // The row's text, a wide glyph once, trailing blanks kept.
  std::string rowText(int row) const;
  // Sequences the emulator does not know, and other faults (a glyph written in insert mode).
  const std::vector<std::string>& faults() const { return faults_; }

 private:
  EmulatedCell& at(int row, int column) {
    return cells_[static_cast<size_t>(row) * columns_ + column];
  }
  EmulatedCell erased() const;
  void put(uint32_t codePoint);
  void repeat(uint32_t glyph, int count);
  void lineFeed();
  void reverseLineFeed();
  void scrollUp(int top, int bottom, int count);
  void scrollDown(int top, int bottom, int count);
  void repairRow(int row);
  void csi(const std::string& parameters, char prefix, char intermediate, char final);
  void sgr(const std::vector<int>& values);
  void fault(const std::string& what);

  int columns_, rows_;
  bool marginWait_;
  std::vector<EmulatedCell> cells_;
  int row_ = 0, column_ = 0;
  bool wrapPending_ = false;
  int savedRow_ = 0, savedColumn_ = 0;
  int top_ = 0, bottom_ = 0;  // scroll region, inclusive
  host::Pen pen_;
  // The ASCII glyph just written, which a repeat (REP) writes again; 0 after anything else, as
  // tmux repeats only that.
  uint32_t repeatable_ = 0;
  bool cursorVisible_ = true;
  std::vector<std::string> faults_;
  // Parser state.
  enum class State { Ground, Escape, EscapeCharset, Csi } state_ = State::Ground;
  std::string sequence_;
  uint32_t codePoint_ = 0;
  int utf8Left_ = 0;
};

}  // namespace testing_support
