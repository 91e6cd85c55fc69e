// The bytes that bring a terminal from the picture it shows to a new one.
//
// The writer keeps its own copy of every terminal cell (glyph and pen) and of the terminal's
// state between updates: the pen (colours and attributes), the cursor (with the pending wrap
// after the last column) and the scroll region. A row drawn is compared with the copy and only
// its changed runs are sent, an unchanged gap inside a run rewritten where that takes fewer bytes
// than jumping over it, a run of blanks erased where the terminal's erase takes the current
// background, a run of one ASCII glyph repeated where the terminal repeats (REP); a run whose cells
// moved sideways by a few columns is moved by character insert or delete. Pen changes go out as one
// CSI where the terminal's colour strings are the usual ECMA-48 forms, else through the terminal's
// own strings; cursor moves take the cheapest of the terminal's absolute and relative moves.
// Scrolls and sideways shifts are done by the terminal (scroll region with index / reverse index,
// line or character insert and delete). A cell the terminal may show differently from what the
// writer knows is kept as unknown and drawn again at the next change of its row.
//
// Everything goes into one buffer (takeOutput); the writer never writes to the terminal itself.
// The moves (shifts inside a row and over a block, scrolls) are in terminal_writer_moves.cpp.
#pragma once

#include <array>
#include <climits>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace host {

// What the writer uses of a terminal description: parameterised strings in terminfo's own
// notation (padding removed; empty where the terminal lacks one) and its flags.
struct TerminalFacts {
  std::string cursorAddress, columnAddress, rowAddress;                   // cup hpa vpa
  std::string up, down, right, left, up1, down1, right1, left1, return_;  // cuu cud cuf cub ..1 cr
  std::string scrollRegion, index, reverseIndex, indexN, reverseIndexN;   // csr ind ri indn rin
  std::string insertLines, deleteLines, insertLine1, deleteLine1;         // il dl il1 dl1
  std::string insertChars, deleteChars, insertChar1, deleteChar1;         // ich dch ich1 dch1
  std::string clearScreen, clearToEnd, eraseChars, repeat;                // clear el ech rep
  std::string attributesOff, reverse, bold, underline;                    // sgr0 rev bold smul
  std::string foreground, background, defaultColours;                     // setaf setab op
  bool autoMargins = false;         // am: writing the last column moves on
  bool marginWait = false;          // xenl: ... only at the next graphic character
  bool backgroundErase = false;     // bce: erased cells take the current background
  bool moveWithAttributes = false;  // msgr: moves are safe with attributes on
};
// The facts of the terminal that setupterm last set up.
TerminalFacts terminalFactsFromTerminfo();

// Colours and attributes of a cell: terminal colour numbers, -1 the terminal's own colour.
struct Pen {
  int16_t foreground = -1;
  int16_t background = -1;
  bool bold = false;
  bool reverse = false;
  bool underline = false;
  friend bool operator==(const Pen&, const Pen&) = default;
};

struct TermCell {
  static constexpr uint8_t UNKNOWN = 0xFF;
  // UTF-8 of the glyph, NUL-padded; empty in the right half of a wide glyph.
  char text[7] = {' ', 0, 0, 0, 0, 0, 0};
  // 1; 2: a wide glyph, the next cell is its right half; 0: that right half; UNKNOWN.
  uint8_t width = 1;
  Pen pen;
  friend bool operator==(const TermCell&, const TermCell&) = default;
};

class TerminalWriter {
 public:
  explicit TerminalWriter(TerminalFacts facts);
  // Its remembered expansions name its own capability strings.
  TerminalWriter(const TerminalWriter&) = delete;
  TerminalWriter& operator=(const TerminalWriter&) = delete;

  // The terminal's size; nothing is known of what it shows.
  void reset(int columns, int rows);
  int columns() const { return columns_; }
  int rows() const { return rows_; }

  // Clears the screen in the terminal's own colours (full scroll region, cursor home).
  void clearScreen();
  // Makes row `row` show `cells` (columns() of them).
  void drawRow(int row, const TermCell* cells);
  // Rows [top, bottom) move by `count` rows (negative: up) on the terminal; the rows uncovered
  // become unknown or blank. False when the terminal cannot scroll so (the rows are then to be
  // drawn).
  bool scrollRows(int top, int bottom, int count);
  // In rows [top, bottom), the cells of columns [left, right) move by `count` columns; the cells
  // right of the block stay. False when the terminal cannot.
  bool shiftColumns(int top, int bottom, int left, int right, int count);
  void moveCursor(int row, int column);
  // Normal pen and full scroll region, as anything else writing to the terminal expects.
  void release();
  // The terminal may now show anything (a child program ran, or the window changed size).
  void forget();
  // Bytes that neither move the cursor nor change the pen (cursor shape, bell, modes).
  void append(std::string_view bytes) { output_ += bytes; }

  std::string takeOutput();
  bool hasOutput() const { return !output_.empty(); }
  // Whether the writer knows every cell the terminal shows in the row.
  bool rowKnown(int row) const;
  const TermCell& shownCell(int row, int column) const {
    return shown_[static_cast<size_t>(row) * columns_ + column];
  }
  // True when the terminal's colour strings are the ECMA-48 forms (one CSI per pen change).
  bool combinesPenChanges() const { return ecma_; }

 private:
  struct Cursor {
    int row = 0, column = 0;
    bool known = false;
    bool wrapPending = false;  // written at the last column; only absolute moves are safe
  };

  TermCell& shown(int row, int column) {
    return shown_[static_cast<size_t>(row) * columns_ + column];
  }
  std::string motion(const Cursor& from, int row, int column) const;
  // The shorter of the one-step string `one` written `count` times (at most `limit`) and the
  // counted form `counted`; empty where neither is there. Of two as long, the counted form, or
  // the repeats where `repeatsOnTie`.
  std::string repeatedOrCounted(const std::string& one, const std::string& counted, int count,
                                int limit = INT_MAX, bool repeatsOnTie = false) const;
  std::string verticalMotion(int fromRow, int toRow) const;
  std::string horizontalMotion(int fromColumn, int toColumn) const;
  void moveTo(int row, int column);
  std::string penChange(const Pen& from, bool fromKnown, const Pen& to) const;
  void setPen(const Pen& pen);
  size_t cellCost(const TermCell& cell, Pen& pen, bool& penKnown) const;
  // Writes one glyph at the cursor; false (nothing written) where the terminal would scroll.
  bool putCell(int row, int column, const TermCell& cell);
  void putCells(int row, const TermCell* cells, int from, int to);
  void putCorner(int row, const TermCell* cells, int at);
  int eraseBlanks(int row, const TermCell* cells, const std::vector<uint8_t>& dirty, int column);
  int repeatGlyph(int row, const TermCell* cells, const std::vector<uint8_t>& dirty, int column);
  void setRegion(int top, int bottom);
  TermCell erasedCell() const;
  void tryShiftInRow(int row, const TermCell* cells, int first, int last);
  static constexpr int CUTS = 1, FIRST_EDIT = 2, SECOND_EDIT = 4;
  void shiftRow(int row, int left, int right, int count,
                int steps = CUTS | FIRST_EDIT | SECOND_EDIT);
  void takeCommonBackground(int top, int bottom, int left, int right);
  void blankCells(int row, int column, int count);
  std::string param(const std::string& capability, int value) const;
  std::string param(const std::string& capability, int first, int second) const;
  // Expansions made, by the capability (one of facts_'s strings) and its values.
  static constexpr int NO_SECOND_PARAMETER = -32768;
  struct Expansion {
    const std::string* capability = nullptr;
    int first = 0, second = 0;
    std::string text;
  };
  mutable std::array<Expansion, 256> expansions_;

  TerminalFacts facts_;
  bool ecma_ = false;  // pen changes as one CSI with ECMA-48 parameters
  // ECMA-48 parameters of each colour number (empty where setaf/setab give another form), each
  // made at its first use: a screen shows a few of the 256, and making all of them took 1.5 M
  // instructions of terminfo expansions for each writer.
  struct ColourParameters {
    std::array<bool, 256> made{};
    std::array<std::string, 256> parameters;
  };
  mutable ColourParameters foregroundParameters_, backgroundParameters_;
  const std::string& colourParameters(int colour, bool foreground) const;
  int columns_ = 0, rows_ = 0;
  std::vector<TermCell> shown_;
  Cursor cursor_;
  Pen pen_;
  bool penKnown_ = false;
  int regionTop_ = 0, regionBottom_ = 0;  // the scroll region, rows inclusive
  bool regionKnown_ = false;
  std::string output_;
};

}  // namespace host
