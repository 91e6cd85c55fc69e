#include "host/terminal/terminal_writer.h"

#include "host/terminal/terminal_cells.h"
#include "host/terminal/terminfo.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <utility>

namespace host {

namespace {

bool flagCapability(const char* name) {
  return tigetflag(name) > 0;
}

// The parameters of an ECMA-48 SGR sequence ("\e[38;5;17m" gives "38;5;17"); empty when the
// text is not one.
std::string sgrParameters(const std::string& sequence) {
  if (sequence.size() < 4 || sequence.compare(0, 2, "\x1b[") != 0 || sequence.back() != 'm') {
    return {};
  }
  std::string parameters = sequence.substr(2, sequence.size() - 3);
  for (char c : parameters) {
    if ((c < '0' || c > '9') && c != ';') return {};
  }
  return parameters;
}

size_t textLength(const TermCell& cell) {
  return strnlen(cell.text, sizeof cell.text);
}

// The pen to write a cell with, the pen being `current`.
Pen penToWrite(const TermCell& cell, const Pen& current, bool currentKnown) {
  return plainBlank(cell) ? blankPen(current, currentKnown, cell.pen) : cell.pen;
}

// The columns a cell's glyph takes: 2 for a wide glyph's left half, else 1.
int glyphColumns(const TermCell& cell) {
  return cell.width == 2 ? 2 : 1;
}

// The terminal set up is tmux: its own descriptions (tmux*), or screen's that it also offers
// when the program runs inside it and not inside screen.
bool terminalIsTmux() {
  const char* name = termname();
  if (name == nullptr) return false;
  if (std::strncmp(name, "tmux", 4) == 0) return true;
  const char* tmux = std::getenv("TMUX");
  const char* screen = std::getenv("STY");
  return std::strncmp(name, "screen", 6) == 0 && tmux != nullptr && *tmux != '\0' &&
         (screen == nullptr || *screen == '\0');
}

// The terminal is xterm itself, which sets XTERM_VERSION; many terminals that take xterm's
// descriptions do not.
bool terminalIsXterm() {
  const char* version = std::getenv("XTERM_VERSION");
  return version != nullptr && *version != '\0';
}

constexpr int REPEAT_LIMIT = 8;  // the longest run of a one-step move worth trying

}  // namespace

TerminalFacts terminalFactsFromTerminfo() {
  TerminalFacts facts;
  facts.cursorAddress = terminfoString("cup");
  facts.columnAddress = terminfoString("hpa");
  facts.rowAddress = terminfoString("vpa");
  facts.up = terminfoString("cuu");
  facts.down = terminfoString("cud");
  facts.right = terminfoString("cuf");
  facts.left = terminfoString("cub");
  facts.up1 = terminfoString("cuu1");
  facts.down1 = terminfoString("cud1");
  facts.right1 = terminfoString("cuf1");
  facts.left1 = terminfoString("cub1");
  facts.return_ = terminfoString("cr");
  facts.scrollRegion = terminfoString("csr");
  facts.index = terminfoString("ind");
  facts.reverseIndex = terminfoString("ri");
  facts.indexN = terminfoString("indn");
  facts.reverseIndexN = terminfoString("rin");
  facts.insertLines = terminfoString("il");
  facts.deleteLines = terminfoString("dl");
  facts.insertLine1 = terminfoString("il1");
  facts.deleteLine1 = terminfoString("dl1");
  facts.insertChars = terminfoString("ich");
  facts.deleteChars = terminfoString("dch");
  facts.insertChar1 = terminfoString("ich1");
  facts.deleteChar1 = terminfoString("dch1");
  facts.clearScreen = terminfoString("clear");
  facts.clearToEnd = terminfoString("el");
  facts.eraseChars = terminfoString("ech");
  // A repeat the terminal ignores loses the glyphs it stands for, and many terminals that take
  // xterm's descriptions (which list it) ignore it: only xterm and tmux are trusted with it.
  if (terminalIsXterm()) facts.repeat = terminfoString("rep");
  facts.attributesOff = terminfoString("sgr0");
  facts.reverse = terminfoString("rev");
  facts.bold = terminfoString("bold");
  facts.underline = terminfoString("smul");
  facts.foreground = terminfoString("setaf");
  facts.background = terminfoString("setab");
  facts.defaultColours = terminfoString("op");
  facts.autoMargins = flagCapability("am");
  facts.marginWait = flagCapability("xenl");
  facts.backgroundErase = flagCapability("bce");
  facts.moveWithAttributes = flagCapability("msgr");
  // tmux erases, inserts, deletes and scrolls in the current background and takes ECMA-48's
  // erase of characters and its repeat of an ASCII glyph, although its terminal descriptions say
  // none of it (the tmux test erases-take-the-background checks them).
  if (terminalIsTmux()) {
    facts.backgroundErase = true;
    if (facts.eraseChars.empty()) facts.eraseChars = "\x1b[%p1%dX";
    if (facts.repeat.empty()) facts.repeat = "%p1%c\x1b[%p2%{1}%-%db";
  }
  return facts;
}

TerminalWriter::TerminalWriter(TerminalFacts facts) : facts_(std::move(facts)) {
  const bool colourForms = !facts_.foreground.empty() && !facts_.background.empty();
  // The attribute strings must be the ECMA-48 ones too, which also brings the parameters that
  // switch one attribute off (22, 24, 27).
  ecma_ = colourForms && !colourParameters(1, true).empty() &&
          !colourParameters(1, false).empty() && sgrParameters(facts_.reverse) == "7" &&
          (facts_.bold.empty() || sgrParameters(facts_.bold) == "1") &&
          (facts_.underline.empty() || sgrParameters(facts_.underline) == "4");
}

const std::string& TerminalWriter::colourParameters(int colour, bool foreground) const {
  ColourParameters& known = foreground ? foregroundParameters_ : backgroundParameters_;
  const auto index = static_cast<size_t>(colour);
  if (!known.made[index]) {
    known.made[index] = true;
    known.parameters[index] =
        sgrParameters(param(foreground ? facts_.foreground : facts_.background, colour));
  }
  return known.parameters[index];
}

std::string TerminalWriter::param(const std::string& capability, int value) const {
  return param(capability, value, NO_SECOND_PARAMETER);
}

std::string TerminalWriter::param(const std::string& capability, int first, int second) const {
  if (capability.empty()) return {};
  // Each move weighs several forms, each a terminfo expansion (a formatted print): the same
  // strings come back again and again, and an expansion depends only on its capability and values.
  const size_t slot = (reinterpret_cast<uintptr_t>(&capability) / sizeof(std::string) * 31 +
                       static_cast<size_t>(first) * 131 + static_cast<size_t>(second)) %
                      expansions_.size();
  Expansion& known = expansions_[slot];
  if (known.capability == &capability && known.first == first && known.second == second) {
    return known.text;
  }
  const char* text = second == NO_SECOND_PARAMETER ? tiparm(capability.c_str(), first)
                                                   : tiparm(capability.c_str(), first, second);
  known = {&capability, first, second, text != nullptr ? std::string(text) : std::string()};
  return known.text;
}

void TerminalWriter::reset(int columns, int rows) {
  columns_ = std::max(columns, 1);
  rows_ = std::max(rows, 1);
  shown_.assign(static_cast<size_t>(columns_) * rows_, unknownCell());
  forget();
}

void TerminalWriter::forget() {
  std::fill(shown_.begin(), shown_.end(), unknownCell());
  cursor_ = Cursor{};
  penKnown_ = false;
  regionKnown_ = facts_.scrollRegion.empty();  // without one the whole screen scrolls
  regionTop_ = 0;
  regionBottom_ = rows_ - 1;
}

bool TerminalWriter::rowKnown(int row) const {
  const auto first = shown_.begin() + static_cast<std::ptrdiff_t>(row) * columns_;
  return std::none_of(first, first + columns_,
                      [](const TermCell& cell) { return cell.width == TermCell::UNKNOWN; });
}

std::string TerminalWriter::takeOutput() {
  std::string taken;
  taken.swap(output_);
  return taken;
}

// --- Pen

std::string TerminalWriter::penChange(const Pen& from, bool fromKnown, const Pen& to) const {
  if (fromKnown && from == to) return {};
  // A colour's ECMA-48 parameters, viewed in place: pen changes are weighed for every cell of a
  // gap or a shift trial.
  const auto parametersOf = [&](int16_t colour, bool foreground) -> std::string_view {
    if (colour < 0) return foreground ? "39" : "49";
    return colour < 256 ? std::string_view(colourParameters(colour, foreground))
                        : std::string_view();
  };
  if (ecma_ && !parametersOf(to.foreground, true).empty() &&
      !parametersOf(to.background, false).empty()) {
    std::string fresh = "0";  // from nothing: everything the new pen needs
    if (to.bold) fresh += ";1";
    if (to.underline) fresh += ";4";
    if (to.reverse) fresh += ";7";
    if (to.foreground >= 0) fresh.append(";").append(parametersOf(to.foreground, true));
    if (to.background >= 0) fresh.append(";").append(parametersOf(to.background, false));
    if (fresh == "0") fresh.clear();
    std::string changes;
    if (fromKnown) {
      const auto add = [&](std::string_view parameter) {
        if (!changes.empty()) changes += ';';
        changes += parameter;
      };
      if (from.bold != to.bold) add(to.bold ? "1" : "22");
      if (from.underline != to.underline) add(to.underline ? "4" : "24");
      if (from.reverse != to.reverse) add(to.reverse ? "7" : "27");
      if (from.foreground != to.foreground) add(parametersOf(to.foreground, true));
      if (from.background != to.background) add(parametersOf(to.background, false));
    }
    const std::string& shorter =
        fromKnown && !changes.empty() && changes.size() <= fresh.size() ? changes : fresh;
    return "\x1b[" + shorter + "m";
  }
  // The terminal's own strings: an attribute goes off only through sgr0, which also takes the
  // colours back to the terminal's own.
  std::string out;
  Pen now = from;
  if (!fromKnown || (now.bold && !to.bold) || (now.reverse && !to.reverse) ||
      (now.underline && !to.underline)) {
    out += facts_.attributesOff;
    now = Pen{};
  }
  if (to.bold && !now.bold) out += facts_.bold;
  if (to.underline && !now.underline) out += facts_.underline;
  if (to.reverse && !now.reverse) out += facts_.reverse;
  if ((to.foreground < 0 && now.foreground >= 0) || (to.background < 0 && now.background >= 0)) {
    out += facts_.defaultColours;
    now.foreground = now.background = -1;
  }
  if (to.foreground >= 0 && to.foreground != now.foreground) {
    out += param(facts_.foreground, to.foreground);
  }
  if (to.background >= 0 && to.background != now.background) {
    out += param(facts_.background, to.background);
  }
  return out;
}

void TerminalWriter::setPen(const Pen& pen) {
  if (penKnown_ && pen_ == pen) return;
  output_ += penChange(pen_, penKnown_, pen);
  pen_ = pen;
  penKnown_ = true;
}

size_t TerminalWriter::cellCost(const TermCell& cell, Pen& pen, bool& penKnown) const {
  const Pen wanted = penToWrite(cell, pen, penKnown);
  size_t cost = penChange(pen, penKnown, wanted).size() + textLength(cell);
  pen = wanted;
  penKnown = true;
  return cost;
}

// --- Cursor

std::string TerminalWriter::repeatedOrCounted(const std::string& one, const std::string& counted,
                                              int count, int limit, bool repeatsOnTie) const {
  std::string bytes = param(counted, count);
  if (one.empty() || count > limit) return bytes;
  const size_t repeatedSize = one.size() * static_cast<size_t>(count);
  if (bytes.empty() || repeatedSize < bytes.size() ||
      (repeatsOnTie && repeatedSize == bytes.size())) {
    bytes.clear();
    for (int i = 0; i < count; ++i) bytes += one;
  }
  return bytes;
}

std::string TerminalWriter::verticalMotion(int fromRow, int toRow) const {
  // "\x01": no relative move can get there (a move that would cross a margin of the scroll
  // region stops at it, and a line feed at its bottom scrolls).
  static const std::string IMPOSSIBLE = "\x01";
  if (fromRow == toRow) return {};
  if (!regionKnown_) return IMPOSSIBLE;
  const int count = std::abs(toRow - fromRow);
  std::string best = IMPOSSIBLE;
  const auto consider = [&](std::string candidate) {
    if (!candidate.empty() && (best == IMPOSSIBLE || candidate.size() < best.size())) {
      best = std::move(candidate);
    }
  };
  if (toRow > fromRow) {
    if (fromRow <= regionBottom_ && toRow > regionBottom_) return IMPOSSIBLE;
    consider(repeatedOrCounted(facts_.down1, facts_.down, count, REPEAT_LIMIT));
  } else {
    if (fromRow >= regionTop_ && toRow < regionTop_) return IMPOSSIBLE;
    consider(repeatedOrCounted(facts_.up1, facts_.up, count, REPEAT_LIMIT));
  }
  return best;
}

std::string TerminalWriter::horizontalMotion(int fromColumn, int toColumn) const {
  if (fromColumn == toColumn) return {};
  std::string best = param(facts_.columnAddress, toColumn);
  const auto consider = [&](std::string candidate) {
    if (!candidate.empty() && (best.empty() || candidate.size() < best.size())) {
      best = std::move(candidate);
    }
  };
  const int count = std::abs(toColumn - fromColumn);
  if (toColumn == 0) consider(facts_.return_);
  if (toColumn > fromColumn) {
    consider(repeatedOrCounted(facts_.right1, facts_.right, count, REPEAT_LIMIT));
  } else {
    consider(repeatedOrCounted(facts_.left1, facts_.left, count, REPEAT_LIMIT));
  }
  if (toColumn > 0 && !facts_.return_.empty()) {
    std::string fromStart = param(facts_.right, toColumn);
    if (!fromStart.empty()) consider(facts_.return_ + fromStart);
  }
  return best;
}

std::string TerminalWriter::motion(const Cursor& from, int row, int column) const {
  std::string best = param(facts_.cursorAddress, row, column);
  if (!from.known) return best;
  const auto consider = [&](const std::string& vertical, const std::string& before,
                            const std::string& horizontal) {
    if (vertical == "\x01") return;
    std::string candidate = before + vertical + horizontal;
    if (best.empty() || candidate.size() < best.size()) best = std::move(candidate);
  };
  const std::string vertical = verticalMotion(from.row, row);
  if (!facts_.return_.empty()) consider(vertical, facts_.return_, horizontalMotion(0, column));
  if (!facts_.columnAddress.empty()) {
    consider(vertical, param(facts_.columnAddress, column), "");
  }
  if (!from.wrapPending) {
    consider(vertical, "", horizontalMotion(from.column, column));
    if (!facts_.rowAddress.empty() && row != from.row) {
      consider("", param(facts_.rowAddress, row), horizontalMotion(from.column, column));
    }
  }
  return best;
}

void TerminalWriter::moveTo(int row, int column) {
  if (cursor_.known && !cursor_.wrapPending && cursor_.row == row && cursor_.column == column) {
    return;
  }
  if (!facts_.moveWithAttributes && penKnown_ && (pen_.bold || pen_.reverse || pen_.underline)) {
    output_ += facts_.attributesOff;
    pen_ = Pen{};
  }
  output_ += motion(cursor_, row, column);
  cursor_ = Cursor{row, column, true, false};
}

void TerminalWriter::moveCursor(int row, int column) {
  moveTo(std::clamp(row, 0, rows_ - 1), std::clamp(column, 0, columns_ - 1));
}

// --- Cells

bool TerminalWriter::putCell(int row, int column, const TermCell& cell) {
  const int width = glyphColumns(cell);
  const bool reachesEnd = column + width >= columns_;
  if (reachesEnd && facts_.autoMargins && !facts_.marginWait) {
    // The cursor would move on to the next row at once, scrolling at the region's bottom.
    if (row == rows_ - 1) return false;
    if (!regionKnown_ || row == regionBottom_) {
      setRegion(0, rows_ - 1);
      moveTo(row, column);
    }
  }
  setPen(penToWrite(cell, pen_, penKnown_));
  output_.append(cell.text, textLength(cell));
  TermCell& first = shown(row, column);
  first = cell;
  first.pen = pen_;
  if (width == 2) {
    TermCell& second = shown(row, column + 1);
    second = TermCell{};
    second.text[0] = '\0';
    second.width = 0;
    second.pen = pen_;
  }
  if (!reachesEnd) {
    cursor_.column = column + width;
  } else if (!facts_.autoMargins) {
    cursor_.known = false;  // terminals without margins differ in where they leave it
  } else if (facts_.marginWait) {
    cursor_.column = columns_ - 1;
    cursor_.wrapPending = true;
  } else {
    // Such a terminal moves on to the next row at once; one that names such a description but
    // waits at the margin (a VT100-like one under TERM=ansi) stays: only an absolute move is
    // safe after it.
    cursor_.known = false;
  }
  return true;
}

void TerminalWriter::drawRow(int row, const TermCell* cells) {
  if (row < 0 || row >= rows_) return;
  int first = -1, last = -1;
  for (int column = 0; column < columns_; ++column) {
    if (!shows(shown(row, column), cells[column])) {
      if (first < 0) first = column;
      last = column;
    }
  }
  if (first < 0) return;
  tryShiftInRow(row, cells, first, last);

  std::vector<uint8_t> dirty(static_cast<size_t>(columns_), 0);
  for (int column = 0; column < columns_; ++column) {
    dirty[column] = !shows(shown(row, column), cells[column]);
  }
  // Whole glyphs only: the new one's two halves, and a shown wide glyph that a write would cut.
  for (bool grew = true; grew;) {
    grew = false;
    for (int column = 0; column < columns_; ++column) {
      if (!dirty[column]) continue;
      const auto mark = [&](int at) {
        if (at >= 0 && at < columns_ && !dirty[at]) {
          dirty[at] = 1;
          grew = true;
        }
      };
      if (cells[column].width == 0) mark(column - 1);
      if (cells[column].width == 2) mark(column + 1);
      if (shown(row, column).width == 0) mark(column - 1);
      if (shown(row, column).width == 2) mark(column + 1);
    }
  }

  int column = 0;
  while (column < columns_) {
    if (!dirty[column]) {
      ++column;
      continue;
    }
    // An unchanged gap from the cursor to here may cost less written again than jumped over.
    if (cursor_.known && !cursor_.wrapPending && cursor_.row == row && cursor_.column < column &&
        cells[cursor_.column].width != 0) {
      Pen pen = pen_;
      bool penKnown = penKnown_;
      size_t gapCost = 0;
      for (int at = cursor_.column; at < column; ++at)
        gapCost += cellCost(cells[at], pen, penKnown);
      if (gapCost <= motion(cursor_, row, column).size())
        putCells(row, cells, cursor_.column, column);
    }
    moveTo(row, column);
    while (column < columns_ && dirty[column]) {
      moveTo(row, column);
      if (const int erased = eraseBlanks(row, cells, dirty, column); erased > 0) {
        column += erased;
        continue;
      }
      if (const int repeated = repeatGlyph(row, cells, dirty, column); repeated > 0) {
        column += repeated;
        continue;
      }
      TermCell cell = cells[column];
      if (cell.width == 0 || cell.width == TermCell::UNKNOWN) {
        // A right half without its glyph (never asked for): a blank keeps the columns.
        cell = TermCell{};
        cell.pen = cells[column].pen;
      }
      const int width = glyphColumns(cell);
      if (!putCell(row, column, cell)) {
        if (column + width == columns_) putCorner(row, cells, column);
        column += width;
        break;
      }
      column += width;
    }
  }
}

// A run of blanks of one pen, on a terminal whose erased cells take the current background, is
// erased (to the row's end, or so many cells) where that takes fewer bytes than writing it. The
// cursor stays; the number of cells erased, 0 for none.
int TerminalWriter::eraseBlanks(int row, const TermCell* cells, const std::vector<uint8_t>& dirty,
                                int column) {
  const TermCell& blank = cells[column];
  if (!facts_.backgroundErase || !plainBlank(blank) || blank.pen.bold) return 0;
  int end = column;
  while (end < columns_ && dirty[end] && sameLook(cells[end], blank)) ++end;
  const int count = end - column;
  if (count < 4) return 0;
  const bool toEnd = end == columns_;
  std::string erase = toEnd ? facts_.clearToEnd : std::string();
  if (erase.empty()) erase = param(facts_.eraseChars, count);
  if (erase.empty()) return 0;
  // Cutting a shown wide glyph at the run's end would leave its other half to the terminal.
  if (!toEnd && shown(row, end - 1).width == 2) return 0;
  const size_t cost = erase.size() + (toEnd ? 0 : horizontalMotion(column, end).size());
  if (cost >= static_cast<size_t>(count)) return 0;
  setPen(blankPen(pen_, penKnown_, blank.pen));
  output_ += erase;
  const TermCell erasedBlank = erasedCell();
  for (int at = column; at < (toEnd ? columns_ : end); ++at) shown(row, at) = erasedBlank;
  return count;
}

// A run of one ASCII glyph in one pen, where the terminal repeats a glyph (REP), is written once
// and repeated where that takes fewer bytes. It stops short of the last column, where terminals
// differ (tmux stops a repeat at the row's end, others wrap), and repeats only ASCII, the only
// glyphs tmux repeats. The number of cells written, 0 for none.
int TerminalWriter::repeatGlyph(int row, const TermCell* cells, const std::vector<uint8_t>& dirty,
                                int column) {
  const TermCell& first = cells[column];
  const auto glyph = static_cast<unsigned char>(first.text[0]);
  if (facts_.repeat.empty() || first.width != 1 || glyph < 0x20 || glyph > 0x7E ||
      first.text[1] != '\0') {
    return 0;
  }
  int end = column + 1;
  while (end < columns_ - 1 && dirty[end] && sameLook(cells[end], first)) ++end;
  const int count = end - column;
  if (count < 4) return 0;
  const std::string bytes = param(facts_.repeat, glyph, count);
  if (bytes.empty() || bytes.size() >= static_cast<size_t>(count)) return 0;
  setPen(penToWrite(first, pen_, penKnown_));
  output_ += bytes;
  for (int at = column; at < end; ++at) {
    shown(row, at) = first;
    shown(row, at).pen = pen_;
  }
  cursor_.column = end;
  return count;
}

// The glyph at `at` that reaches the last cell of the screen on a terminal that would scroll
// once it is written: written one column to the left, pushed into place by a character insert,
// and the cells left of it written again.
void TerminalWriter::putCorner(int row, const TermCell* cells, int at) {
  const int last = columns_ - 1;
  const int width = glyphColumns(cells[at]);
  const std::string insert =
      !facts_.insertChar1.empty() ? facts_.insertChar1 : param(facts_.insertChars, 1);
  if (at < 3 || insert.empty() || at + width != columns_ || cells[at].width == 0) return;
  // Written over the cell left of it, the glyph cuts a wide glyph there.
  int start = at - 1;
  if (cells[start].width == 0 || shown(row, start).width == 0) --start;
  while (start > 0 && cells[start].width == 0) --start;
  moveTo(row, at - 1);
  putCell(row, at - 1, cells[at]);
  moveTo(row, at - 1);
  output_ += insert;
  for (int column = last; column >= at; --column) shown(row, column) = shown(row, column - 1);
  shown(row, at - 1) = unknownCell();
  moveTo(row, start);
  putCells(row, cells, start, at);
}

// Writes the glyphs of columns [from, to) at the cursor, which stands at `from`.
void TerminalWriter::putCells(int row, const TermCell* cells, int from, int to) {
  for (int column = from; column < to; column += glyphColumns(cells[column])) {
    putCell(row, column, cells[column]);
  }
}

// --- The whole screen

void TerminalWriter::clearScreen() {
  setRegion(0, rows_ - 1);
  output_ += facts_.attributesOff;
  pen_ = Pen{};
  penKnown_ = true;
  output_ += facts_.clearScreen;
  std::fill(shown_.begin(), shown_.end(), TermCell{});
  cursor_ = Cursor{0, 0, true, false};
  if (facts_.clearScreen.empty()) {
    std::fill(shown_.begin(), shown_.end(), unknownCell());
    cursor_.known = false;
  }
}

void TerminalWriter::release() {
  if (!facts_.scrollRegion.empty()) {
    output_ += param(facts_.scrollRegion, 0, rows_ - 1);
    cursor_.known = false;
  }
  regionKnown_ = true;
  regionTop_ = 0;
  regionBottom_ = rows_ - 1;
  output_ += facts_.attributesOff;
  pen_ = Pen{};
  penKnown_ = true;
}

}  // namespace host
