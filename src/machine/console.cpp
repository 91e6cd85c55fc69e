/*
 * Turns DOS console output, byte by byte, into cells of the text screen. Character output goes
 * through begin, process and end: the screen's cursor is copied in, each byte is handled, then the
 * cells still waiting are shown and the cursor is handed back. The escape state, a waiting lead
 * byte and the attributes last from one call to the next, so a sequence or a double-byte character
 * may be split between writes. Neighbouring cells are gathered into one run before the screen
 * shows them; scrolling and clearing flush that run first.
 */
#include "machine/console.h"

#include <algorithm>
#include <vector>

#include "machine/keyboard.h"
#include "machine/machine.h"
#include "machine/text_screen.h"

namespace pc98 {

namespace {
// ANSI colour numbers 30-37 (black, red, green, yellow, blue, magenta, cyan, white) as PC-98
// colour indexes (bit 0 blue, bit 1 red, bit 2 green).
constexpr uint8_t ANSI_TO_PC98_COLOUR[8] = {0, 2, 4, 6, 1, 3, 5, 7};
constexpr size_t MAX_ESCAPE_PARAMETERS = 32;
constexpr uint16_t KEY_LINE_ATTRIBUTE = DEFAULT_ATTRIBUTE | ATTR_REVERSE;

// The result has at least one number, so callers may read numbers[0] even for empty parameters. An
// empty field counts as 0 and other characters are skipped: "5;;31" gives 5, 0, 31 and ">5" gives
// 5. The cap at 9999 keeps long digit strings from overflowing.
std::vector<int> numbersOf(const std::string& text) {
  std::vector<int> numbers{0};
  for (char c : text) {
    if (c == ';') {
      numbers.push_back(0);
    } else if (c >= '0' && c <= '9') {
      numbers.back() = std::min(numbers.back() * 10 + (c - '0'), 9999);
    }
  }
  return numbers;
}
}  // namespace

uint16_t consoleAttribute(uint8_t colour, bool reverse) {
  return static_cast<uint16_t>(ATTR_CHANGED | ((colour & 7) << 5) | ATTR_VISIBLE |
                               (reverse ? ATTR_REVERSE : 0));
}

// Index 4 gives 4 + 7 * 4 = 32 and ends at cell 37; index 5 starts the second group at 4 + 38 =
// 42; index 9 gives 70.
uint16_t keyLabelColumn(int index) {
  return static_cast<uint16_t>(4 + (KEY_LABEL_CELLS + 1) * (index % 5) + 38 * (index / 5));
}

// Drawing reads the machine's screen and keyboard at once, so both must exist before the console
// is constructed.
Console::Console(Machine& machine) : machine_(machine) {
  drawKeyLine(false);  // no backend is attached yet: the line is seen once it is shown
}

uint16_t Console::areaRows() const {
  const uint16_t rows = machine_.screen().rows();
  return keyLineShown_ ? static_cast<uint16_t>(rows - 1) : rows;
}

uint16_t Console::currentAttribute() const {
  uint16_t attribute = consoleAttribute(colour_, reverse_);
  if (underline_) attribute |= 0x0008;
  if (blink_) attribute |= 0x0002;
  // The character is still stored in its cell; only the visible bit of its attribute is taken
  // away.
  if (secret_) attribute &= static_cast<uint16_t>(~ATTR_VISIBLE);
  return attribute;
}

bool Console::int21(Registers& regs) {
  switch (regs.ah()) {
    case 0x02:
    case 0x06:  // (DL=FFh, input, is the keyboard's)
      writeByte(regs.dl());
      return true;
    case 0x09: {
      // One begin and end around the whole string lets its cells be shown in runs instead of one
      // at a time. The loop counter has 32 bits so that it can pass FFFFh and stop; a 16-bit one
      // would wrap to 0.
      begin();
      // A string without its '$' ends at the end of its segment.
      for (uint32_t offset = regs.dx; offset <= 0xFFFF; ++offset) {
        const uint8_t* byte = machine_.farPointer(regs.ds, static_cast<uint16_t>(offset));
        if (byte == nullptr || *byte == '$') break;
        process(*byte);
      }
      end();
      regs.setAl('$');
      return true;
    }
    default:
      return false;
  }
}

void Console::int29(Registers& regs) {
  writeByte(regs.al());
}

bool Console::intDC(Registers& regs) {
  if (regs.cl() != 0x10) return false;
  switch (regs.ah()) {
    case 0x00:
      writeByte(regs.dl());
      break;
    case 0x01: {
      // Works on a copy because function 09h needs its own AH and changes AL; the caller's AX
      // stays as it was.
      Registers string = regs;
      string.ax = 0x0900;
      int21(string);
      break;
    }
    case 0x03:
      // Sets the screen's cursor directly; the next write picks it up in begin. The values are not
      // limited here, which is why putCell checks both column and row.
      machine_.screen().setCursorPosition(regs.dl(), regs.dh());
      break;
    default:
      break;
  }
  return true;
}

std::string Console::takeWritten() {
  std::string text;
  text.swap(written_);
  return text;
}

void Console::writeByte(uint8_t byte) {
  writeBytes(&byte, 1);
}

void Console::writeBytes(const uint8_t* bytes, size_t count) {
  begin();
  for (size_t i = 0; i < count; ++i) process(bytes[i]);
  end();
}

void Console::begin() {
  column_ = machine_.screen().cursor().column;
  row_ = machine_.screen().cursor().row;
}

void Console::end() {
  flushShown();
  machine_.screen().setCursorPosition(column_, row_);
}

// The order of the checks matters. Bytes of an escape sequence return first, so they reach neither
// the kept text nor the cells; a waiting lead byte is settled next, before the byte can act as a
// control code or a character.
void Console::process(uint8_t byte) {
  if (escape_ == EscapeState::AfterEsc) {
    if (byte == '[') {
      escape_ = EscapeState::Parameters;
      parameters_.clear();
      return;
    }
    // Any byte but '[' ends the sequence and is swallowed with it, whether or not it has an
    // effect.
    escape_ = EscapeState::None;
    if (byte == '*') {  // the PC-98 console's clear screen
      clearCells(0, uint32_t{areaRows()} * machine_.screen().columns());
      column_ = row_ = 0;
    }
    return;
  }
  if (escape_ == EscapeState::Parameters) {
    // In ESC [ 2 J the '2' is collected as a parameter and 'J', in the range 40h to 7Eh, ends the
    // sequence and runs it. Parameters beyond the limit are dropped, but the sequence still runs.
    if (byte >= 0x40 && byte <= 0x7E) {
      escape_ = EscapeState::None;
      runEscape(byte);
    } else if (byte >= 0x20 && byte <= 0x3F) {
      if (parameters_.size() < MAX_ESCAPE_PARAMETERS) parameters_.push_back(char(byte));
    } else {
      escape_ = EscapeState::None;  // a broken sequence: drop it
    }
    return;
  }
  if ((byte >= 0x20 && byte != 0x7F) || byte == 0x09 || byte == 0x0A || byte == 0x0D) {
    // Dropping the older half at once means erasing once in 512 bytes, not at each byte when the
    // buffer is full.
    if (written_.size() >= WRITTEN_KEPT) written_.erase(0, WRITTEN_KEPT / 2);
    written_.push_back(static_cast<char>(byte));
  }
  if (pendingLead_ != 0) {
    const uint8_t lead = pendingLead_;
    pendingLead_ = 0;
    if (isShiftJisTrail(byte)) {
      const uint16_t left = leftHalfWord(lead, byte);
      // On 80 columns a pair starting at column 78 still fits, while one at column 79 moves to the
      // next row.
      if (column_ + 1 >= machine_.screen().columns()) {  // both halves go on one row
        carriageReturn();
        lineFeed();
      }
      putCell(left);
      putCell(left | 0x0080);
      return;
    }
    // There is no return here: the current byte still goes through the switch below and may itself
    // be a new lead byte.
    putCell(lead);  // a lead byte without its trail stands alone
  }
  switch (byte) {
    case 0x07:
      flushShown();
      machine_.backend().bell();
      return;
    case 0x08:
      // Backspace moves without erasing and stops at column 0. The limit brings a cursor set
      // beyond the right edge back onto the row.
      if (column_ > 0) column_ = std::min<uint16_t>(column_ - 1, machine_.screen().columns() - 1);
      return;
    case 0x09:
      // Writes at least one blank: column 3 goes to 8, and column 8 goes to 16. At the right edge
      // putCell wraps to column 0, which also ends the loop.
      do putCell(BLANK_CHARACTER);
      while (column_ % 8 != 0);
      return;
    case 0x0A:
      lineFeed();
      return;
    case 0x0D:
      carriageReturn();
      return;
    case 0x1B:
      escape_ = EscapeState::AfterEsc;
      return;
    default:
      if (isShiftJisLead(byte)) {
        pendingLead_ = byte;
      } else {
        putCell(byte);
      }
      return;
  }
}

// The wrap happens as soon as the last column is filled, so the cursor then already stands at
// column 0 of the next row. The check at the top is for a cursor that was placed beyond the edge
// from outside.
void Console::putCell(uint16_t character) {
  TextScreen& screen = machine_.screen();
  if (column_ >= screen.columns()) {
    carriageReturn();
    lineFeed();
  }
  // A cursor on the function-key line is pulled up to the area's last row, so that text does not
  // overwrite the labels.
  row_ = std::min<uint16_t>(row_, areaRows() - 1);
  screen.setCell(uint32_t{row_} * screen.columns() + column_, character, currentAttribute());
  markShown(column_, row_);
  if (++column_ >= screen.columns()) {
    carriageReturn();
    lineFeed();
  }
}

// Keeps the column. With 24 rows in the area, row 22 moves to 23, while row 23 stays and the text
// scrolls instead.
void Console::lineFeed() {
  const uint16_t rows = areaRows();
  if (row_ + 1 < rows) {
    ++row_;
    return;
  }
  scrollArea(rows);
  row_ = static_cast<uint16_t>(rows - 1);
}

void Console::scrollArea(uint16_t rows) {
  // The waiting run names cells by their present row, so it must be shown before the rows move.
  flushShown();
  TextScreen& screen = machine_.screen();
  screen.moveCells({0, 1, screen.columns(), static_cast<uint16_t>(rows - 1)}, -1, 0,
                   BLANK_CHARACTER, DEFAULT_ATTRIBUTE);
}

void Console::clearCells(uint32_t from, uint32_t to) {
  flushShown();
  if (to <= from) return;
  TextScreen& screen = machine_.screen();
  screen.fillRun(from, to - from, BLANK_CHARACTER, DEFAULT_ATTRIBUTE);
  screen.showRun(from, to - from);
}

void Console::runEscape(uint8_t final) {
  TextScreen& screen = machine_.screen();
  const bool privateMode = !parameters_.empty() && parameters_[0] == '>';
  const std::vector<int> numbers = numbersOf(parameters_);
  const int first = numbers[0];
  const uint32_t columns = screen.columns();
  const uint32_t areaEnd = uint32_t{areaRows()} * columns;
  // Limited to the end of the area: with the cursor on the function-key line, erasing to the end
  // of the screen gets an empty range and leaves the labels alone.
  const uint32_t here =
      std::min(uint32_t{row_} * columns + std::min<uint32_t>(column_, columns), areaEnd);
  if (privateMode) {
    if (final != 'h' && final != 'l') return;
    // The letters work the other way round from their usual sense: 'l' shows the line or the
    // cursor and 'h' hides it.
    if (first == 1) setKeyLineShown(final == 'l');
    if (first == 5) {
      end();  // the cursor's position first, then its visibility
      screen.setCursorVisible(final == 'l');
    }
    return;
  }
  const int count = std::max(first, 1);
  switch (final) {
    case 'J':
      if (first == 2) {
        clearCells(0, areaEnd);
        column_ = row_ = 0;
      } else if (first == 1) {
        clearCells(0, std::min(here + 1, areaEnd));
      } else {
        clearCells(here, areaEnd);
      }
      return;
    case 'K': {
      const uint32_t lineStart = uint32_t{row_} * columns, lineEnd = lineStart + columns;
      // Without this check, a cursor on the function-key line would let the erase wipe the labels.
      if (row_ >= areaRows()) return;
      if (first == 2) {
        clearCells(lineStart, lineEnd);
      } else if (first == 1) {
        clearCells(lineStart, std::min(here + 1, lineEnd));
      } else {
        clearCells(here, lineEnd);
      }
      return;
    }
    case 'H':
    case 'f': {
      // Parameters count from 1 and cells from 0: ESC [ 5 ; 10 H goes to row 4, column 9. A
      // missing or zero value means 1, and values too large stop at the area's edge.
      const int row = std::max(first, 1) - 1;
      const int column = numbers.size() > 1 ? std::max(numbers[1], 1) - 1 : 0;
      row_ = static_cast<uint16_t>(std::min(row, areaRows() - 1));
      column_ = static_cast<uint16_t>(std::min<int>(column, int(columns) - 1));
      return;
    }
    case 'A':
      row_ = static_cast<uint16_t>(std::max(int{row_} - count, 0));
      return;
    case 'B':
      row_ = static_cast<uint16_t>(std::min(int{row_} + count, areaRows() - 1));
      return;
    case 'C':
      column_ = static_cast<uint16_t>(std::min(int{column_} + count, int(columns) - 1));
      return;
    case 'D':
      column_ = static_cast<uint16_t>(std::max(std::min<int>(column_, columns - 1) - count, 0));
      return;
    case 'm':
      // Numbers apply from left to right, so 0;31 resets and then selects red. A bare ESC [ m
      // holds the single number 0 and resets everything.
      for (int number : numbers) {
        if (number == 0) {
          colour_ = 7;
          reverse_ = underline_ = blink_ = secret_ = false;
        } else if (number == 4) {
          underline_ = true;
        } else if (number == 5) {
          blink_ = true;
        } else if (number == 7) {
          reverse_ = true;
        } else if (number == 8) {
          secret_ = true;
        } else if (number >= 30 && number <= 37) {
          colour_ = ANSI_TO_PC98_COLOUR[number - 30];
        } else if (number >= 40 && number <= 47) {  // the PC-98 console: colour in reverse
          colour_ = ANSI_TO_PC98_COLOUR[number - 40];
          reverse_ = true;
        }
      }
      return;
    default:
      return;  // other sequences are accepted and ignored
  }
}

void Console::setKeyLineShown(bool shown) {
  TextScreen& screen = machine_.screen();
  const uint16_t lastRow = static_cast<uint16_t>(screen.rows() - 1);
  if (shown && !keyLineShown_ && row_ >= lastRow) {
    // The console area shrinks under the cursor: scroll it so that nothing written is lost.
    scrollArea(screen.rows());
    row_ = static_cast<uint16_t>(lastRow - 1);
  }
  // Set before drawing, because drawKeyLine does nothing while the flag is off. The scroll above
  // has to cover the full screen, including the row about to become the key line.
  keyLineShown_ = shown;
  if (shown) {
    drawKeyLine(true);
  } else {
    clearCells(uint32_t{lastRow} * screen.columns(), screen.cellCount());
  }
}

void Console::redrawKeyLine() {
  drawKeyLine(true);
}

void Console::screenResized() {
  pendingLead_ = 0;
  escape_ = EscapeState::None;
  drawKeyLine(false);
}

void Console::drawKeyLine(bool show) {
  if (!keyLineShown_) return;
  flushShown();
  TextScreen& screen = machine_.screen();
  const uint16_t row = static_cast<uint16_t>(screen.rows() - 1);
  const uint32_t rowStart = uint32_t{row} * screen.columns();
  screen.fillRun(rowStart, screen.columns(), BLANK_CHARACTER, DEFAULT_ATTRIBUTE);
  const FunctionKeyTable& keys = machine_.keyboard().functionKeys();
  for (int k = 0; k < 10; ++k) {
    const uint32_t slot = rowStart + keyLabelColumn(k);
    screen.fillRun(slot, KEY_LABEL_CELLS, BLANK_CHARACTER, KEY_LINE_ATTRIBUTE);
    const std::array<uint8_t, KEY_LABEL_BYTES> label = keys.label(k);
    for (size_t i = 0; i < label.size(); ++i) {
      const uint8_t byte = label[i];
      // A pair takes two cells and the extra step skips its trail byte. A lead without a trail, or
      // a control code, leaves its cell blank from the fill above.
      if (isShiftJisLead(byte) && i + 1 < label.size() && isShiftJisTrail(label[i + 1])) {
        const uint16_t left = leftHalfWord(byte, label[i + 1]);
        screen.setCharacterAt(slot + i, left);
        screen.setCharacterAt(slot + i + 1, left | 0x0080);
        ++i;
      } else if (byte >= 0x20 && !isShiftJisLead(byte)) {
        screen.setCharacterAt(slot + i, byte);
      }
    }
  }
  if (show) screen.show({0, row, screen.columns(), 1});
}

void Console::markShown(uint16_t column, uint16_t row) {
  // Cells 5, 6 and 7 of one row grow a single run with start 5 and end 8, shown as 3 cells. A cell
  // elsewhere flushes the run and starts another.
  if (shownPending_ && row == shownRow_ && column == shownEnd_) {
    ++shownEnd_;
    return;
  }
  flushShown();
  shownPending_ = true;
  shownRow_ = row;
  shownStart_ = column;
  shownEnd_ = static_cast<uint16_t>(column + 1);
}

void Console::flushShown() {
  if (!shownPending_) return;
  shownPending_ = false;
  machine_.screen().show(
      {shownStart_, shownRow_, static_cast<uint16_t>(shownEnd_ - shownStart_), 1});
}

}  // namespace pc98
