// The terminal backend's screen: its copy of what show requests made visible, the rows marked
// to be drawn, the scrolls and sideways shifts the terminal is to make (added up between
// flushes, each row drawn again only where it differs from what the move brought), the cursor,
// and the flush that sends all of it; and the last screen as text for the normal screen.
#include "host/terminal/terminal_backend.h"

#include "host/terminal/terminal_signals.h"
#include "host/terminal/terminfo.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "host/glyph_table.h"
#include "machine/base/utf8.h"
#include "machine/text_screen.h"

namespace host {

namespace {

// The character of a glyph's UTF-8 (one character), 0 for none. Decoded here: the C library's
// multibyte conversion would load its converter modules at the first screen.
wchar_t wideCharacterOf(const char* utf8) {
  if (utf8[0] == 0) return 0;
  const pc98::Utf8Character character = pc98::decodeUtf8(utf8);
  return character.kind == pc98::Utf8Character::Kind::Complete
             ? static_cast<wchar_t>(character.codePoint)
             : 0;
}

// The xterm cursor styles (DECSCUSR): a block for overwrite, an underline for insert (the lower
// half of the PC-98 cell); these are the steady forms, one less is the blinking one.
constexpr int SHAPE_BLOCK = 2, SHAPE_UNDERLINE = 4;

}  // namespace

void TerminalBackend::attach(const pc98::TextScreen& screen) {
  screen_ = &screen;
  visible_.attach(screen);
  repaintPending_ = true;
}

int TerminalBackend::shownColumns() const {
  return std::min<int>(screen_->columns(), terminalColumns_);
}

int TerminalBackend::shownRows() const {
  // A clipped screen leaves the terminal's last row to the notice.
  return std::min<int>(screen_->rows(), terminalRows_ - (clipped() ? 1 : 0));
}

bool TerminalBackend::clipped() const {
  return screen_->columns() > terminalColumns_ || screen_->rows() > terminalRows_;
}

void TerminalBackend::markRows(int top, int bottom) {
  top = std::max(top, 0);
  bottom = std::min<int>(bottom, static_cast<int>(rowChanged_.size()));
  for (int row = top; row < bottom; ++row) rowChanged_[static_cast<size_t>(row)] = 1;
  if (top < bottom) anyRowChanged_ = true;
}

void TerminalBackend::showCells(const pc98::CellRect& area) {
  if (screen_ == nullptr) return;
  // A double-byte character cut by the area's edge is shown whole.
  int right = std::min(area.column + area.width, static_cast<int>(screen_->columns()));
  int bottom = std::min(area.row + area.height, static_cast<int>(screen_->rows()));
  for (int r = area.row; r < bottom && area.column < right; ++r) {
    auto y = static_cast<uint16_t>(r);
    int start = area.column, end = right;
    if (start > 0 && isLeftHalf(screen_->characterWord(static_cast<uint16_t>(start - 1), y)))
      --start;
    if (end < screen_->columns() &&
        isRightHalf(screen_->characterWord(static_cast<uint16_t>(end), y)))
      ++end;
    visible_.show({static_cast<uint16_t>(start), y, static_cast<uint16_t>(end - start), 1});
  }
  if (area.column < right) markRows(area.row, bottom);
}

void TerminalBackend::moveBlock(const pc98::CellRect& area, int rows, int columns) {
  if (screen_ == nullptr) return;
  const int destination = area.row + rows, destinationEnd = area.row + rows + area.height;
  const bool live = taken_ && !suspended_ && !repaintPending_;
  // A scroll the terminal makes takes whole rows along: what the source rows show now is what
  // the rows they reach will show.
  if (live && rows != 0 && columns == 0) keepSourceRows(area);
  visible_.move(area, rows, columns);
  // The terminal is to move what it shows at the next flush, so that drawing the rows afterwards
  // sends only what differs: the uncovered strip and what the terminal could not keep. A move
  // the terminal would not make is left to the rows' drawing.
  PendingMove move;
  if (live && rows != 0 && columns == 0) {
    move.top = std::min<int>(area.row, destination);
    move.bottom = std::max<int>(area.row + area.height, destinationEnd);
    if (move.top < 0 || move.bottom > shownRows() || !scrollWholeRowsPays(area, rows)) {
      markRows(destination, destinationEnd);
      return;
    }
    move.count = rows;
    markScrolledRows(area, rows);
  } else if (live && rows == 0 && columns != 0 && !clipped()) {
    markRows(destination, destinationEnd);
    move.top = area.row;
    move.bottom = area.row + area.height;
    move.left = std::min<int>(area.column, area.column + columns);
    move.right = std::max<int>(area.column + area.width, area.column + area.width + columns);
    if (move.bottom > shownRows() || area.column + area.width > shownColumns()) return;
    move.sideways = true;
    move.count = columns;
  } else {
    markRows(destination, destinationEnd);
    return;
  }
  // Moves of one span follow each other as a row of scrolled lines or typed characters does:
  // they add up to one move, which is what the terminal is shown. Scrolls of one region in turn
  // are one scroll by their sum, so the rows' marks stay right; moves that cancel out are not
  // made at all, and the rows of their span are compared.
  if (!pendingMoves_.empty()) {
    PendingMove& last = pendingMoves_.back();
    if (last.sideways == move.sideways && last.top == move.top && last.bottom == move.bottom &&
        last.left == move.left && last.right == move.right) {
      last.count += move.count;
      if (last.count == 0) {
        markRows(last.top, last.bottom);
        pendingMoves_.pop_back();
      }
      return;
    }
  }
  pendingMoves_.push_back(move);
}

void TerminalBackend::keepSourceRows(const pc98::CellRect& area) {
  const int columns = screen_->columns();
  const int end = std::min<int>(area.row + area.height, screen_->rows());
  sourceRows_.resize(static_cast<size_t>(std::max(end - area.row, 0)) * columns * 2);
  uint16_t* kept = sourceRows_.data();
  for (int row = area.row; row < end; ++row) {
    for (int column = 0; column < columns; ++column) {
      const auto x = static_cast<uint16_t>(column), y = static_cast<uint16_t>(row);
      *kept++ = visible_.characterWord(x, y);
      *kept++ = visible_.attributeWord(x, y);
    }
  }
}

// After a scroll the terminal is to make: a row it brings is marked where its source row waits
// to be drawn or showed other cells than the row is now to show (cells beside the moved block,
// cells the planes moved that were never shown).
void TerminalBackend::markScrolledRows(const pc98::CellRect& area, int rows) {
  const int columns = screen_->columns();
  const int end = std::min<int>(area.row + area.height, screen_->rows());
  for (int source = area.row; source < end; ++source) {
    const int row = source + rows;
    if (row < 0 || row >= static_cast<int>(rowChanged_.size())) continue;
    bool differs = source >= static_cast<int>(rowChanged_.size()) ||
                   rowChanged_[static_cast<size_t>(source)] != 0;
    const uint16_t* shown = &sourceRows_[static_cast<size_t>(source - area.row) * columns * 2];
    const auto y = static_cast<uint16_t>(row);
    for (int column = 0; column < columns && !differs; ++column) {
      const auto x = static_cast<uint16_t>(column);
      differs = shown[2 * column] != visible_.characterWord(x, y) ||
                shown[2 * column + 1] != visible_.attributeWord(x, y);
    }
    if (differs) markRows(row, row + 1);
  }
}

// Each move takes the cells inside its span along by its count; where the sum of a run of moves
// leaves nothing of the span in place the terminal is not asked, and the rows are drawn. The rows
// a scroll brings were marked only where they differ from what it brings: a scroll not made
// leaves every moved row to be compared (those of the moves after it too, which counted on it).
void TerminalBackend::sendPendingMoves() {
  bool allMade = true;
  for (const PendingMove& move : pendingMoves_) {
    const int n = std::abs(move.count);
    if (!move.sideways) {
      const bool made =
          n < move.bottom - move.top && writer_->scrollRows(move.top, move.bottom, move.count);
      allMade = allMade && made;
      // A cell the writer is not sure of is drawn again, as at any change of its row.
      for (int row = move.top; row < move.bottom; ++row) {
        if (!writer_->rowKnown(row)) markRows(row, row + 1);
      }
    } else if (n < move.right - move.left) {
      const int left = move.count < 0 ? move.left + n : move.left;
      const int right = move.count < 0 ? move.right : move.right - n;
      writer_->shiftColumns(move.top, move.bottom, left, right, move.count);
    }
  }
  if (!allMade) {
    for (const PendingMove& move : pendingMoves_) markRows(move.top, move.bottom);
  }
  pendingMoves_.clear();
}

// A terminal scrolls whole rows. The cells beside the moved block go along, which pays when they
// are mostly the same from row to row (a pane's edge), not when they are another pane's text.
bool TerminalBackend::scrollWholeRowsPays(const pc98::CellRect& area, int rows) const {
  const int width = shownColumns();
  const int left = area.column, right = std::min<int>(area.column + area.width, width);
  if (right - left <= 0) return false;
  long differing = 0;
  for (int row = area.row + rows; row < area.row + rows + area.height; ++row) {
    const auto y = static_cast<uint16_t>(row), from = static_cast<uint16_t>(row - rows);
    for (int column = 0; column < width; ++column) {
      if (column == left) column = right;
      if (column >= width) break;
      const auto x = static_cast<uint16_t>(column);
      differing += visible_.characterWord(x, y) != visible_.characterWord(x, from) ||
                   visible_.attributeWord(x, y) != visible_.attributeWord(x, from);
    }
  }
  return differing * 2 < long{right - left} * area.height;
}

// Glyph widths as the C library counts them decide how a glyph is drawn, so that the terminal's
// columns stay those of the screen.
void TerminalBackend::buildRow(int row) {
  std::fill(rowCells_.begin(), rowCells_.end(), TermCell{});
  if (screen_ == nullptr) return;
  if (clipped() && row == terminalRows_ - 1) {
    std::string notice = " kiva: the window is too small; the screen needs " +
                         std::to_string(screen_->columns()) + " x " +
                         std::to_string(screen_->rows()) + " ";
    for (int column = 0; column < terminalColumns_; ++column) {
      TermCell& cell = rowCells_[static_cast<size_t>(column)];
      cell.text[0] = column < static_cast<int>(notice.size()) ? notice[column] : ' ';
      cell.pen.reverse = true;
    }
    return;
  }
  if (row >= shownRows()) return;
  const int width = shownColumns();
  const auto y = static_cast<uint16_t>(row);
  for (int column = 0; column < width;) {
    const auto x = static_cast<uint16_t>(column);
    const uint16_t word = visible_.characterWord(x, y);
    const CellLook look = cellLook(visible_.attributeWord(x, y), depth_);
    Pen pen;
    if (depth_ != ColourDepth::Monochrome) {
      pen.foreground = look.foreground;
      pen.background = look.background;
    }
    pen.bold = look.bold;
    pen.reverse = look.reverse;
    pen.underline = look.underline;
    TermCell& cell = rowCells_[static_cast<size_t>(column)];
    cell.pen = pen;
    const Glyph glyph = glyphForCell(word);
    int8_t& columnsUsed = glyphColumns_[word];
    if (columnsUsed == -2) {
      const wchar_t character = glyph.width != 0 ? wideCharacterOf(glyph.utf8) : 0;
      columnsUsed = character != 0 ? static_cast<int8_t>(std::max(wcwidth(character), -1)) : -1;
    }
    const int textWidth = look.hidden ? -1 : columnsUsed;
    ++column;
    if (textWidth < 0 || glyph.width == 0) continue;  // a lone right half, a hidden cell
    if (glyph.width == 2) {
      const bool pairComplete =
          column < width &&
          visible_.characterWord(static_cast<uint16_t>(column), y) == (word | 0x0080);
      if (!pairComplete || textWidth < 1 || textWidth > 2) continue;  // a lone left half
      std::memcpy(cell.text, glyph.utf8, sizeof cell.text);
      TermCell& right = rowCells_[static_cast<size_t>(column)];
      right.pen = pen;
      // A glyph the terminal shows narrow still takes both cells, the second a blank.
      if (textWidth == 2) {
        cell.width = 2;
        right.text[0] = '\0';
        right.width = 0;
      }
      ++column;
      continue;
    }
    if (textWidth != 1) {
      cell.text[0] = '?';
      continue;
    }
    std::memcpy(cell.text, glyph.utf8, sizeof cell.text);
  }
}

void TerminalBackend::cursorChanged() {}

void TerminalBackend::screenResized() {
  if (screen_ != nullptr) visible_.resized();
  repaintPending_ = true;
}

void TerminalBackend::bell() {
  bellPending_ = true;
}

bool TerminalBackend::cursorShown() const {
  const pc98::CursorState& cursor = screen_->cursor();
  return screen_->cursorOnScreen() && cursor.column < shownColumns() && cursor.row < shownRows();
}

int TerminalBackend::cursorShape() const {
  const pc98::CursorState& cursor = screen_->cursor();
  const int lines =
      cursor.lastLine >= cursor.firstLine ? cursor.lastLine - cursor.firstLine + 1 : 16;
  // 1 and 3 are the blinking forms.
  return (lines >= 8 ? SHAPE_BLOCK : SHAPE_UNDERLINE) - (cursor.blinking ? 1 : 0);
}

void TerminalBackend::placeCursor() {
  const pc98::CursorState& cursor = screen_->cursor();
  const bool visible = cursorShown();
  if (visible) {
    writer_->moveCursor(cursor.row, cursor.column);
    placedColumn_ = cursor.column;
    placedRow_ = cursor.row;
  }
  if (visible && shownVisibility_ != 1) writer_->append(cursorNormal_);
  shownVisibility_ = visible ? 1 : 0;
  const int shape = cursorShape();
  if (visible && shape != shownShape_ && !cursorShapeFormat_.empty()) {
    writer_->append(tiparm(cursorShapeFormat_.c_str(), shape));
    shownShape_ = shape;
  }
}

bool TerminalBackend::pendingOutput() const {
  if (anyRowChanged_ || repaintPending_ || bellPending_ || terminal_signals::resizePending ||
      writer_->hasOutput()) {
    return true;
  }
  const pc98::CursorState& cursor = screen_->cursor();
  const bool visible = cursorShown();
  if (visible != (shownVisibility_ == 1)) return true;
  if (!visible) return false;
  if (cursor.column != placedColumn_ || cursor.row != placedRow_) return true;
  return cursorShape() != shownShape_ && !cursorShapeFormat_.empty();
}

void TerminalBackend::flush() {
  if (!taken_ || suspended_ || screen_ == nullptr) return;
  takeContinue();
  if (!pendingOutput()) return;
  if (retakePending_) {
    retakePending_ = false;
    writeBytes(modesTaken());
  }
  followWindowSize();
  if (repaintPending_) {
    repaintPending_ = false;
    pendingMoves_.clear();
    writer_->clearScreen();
    markRows(0, terminalRows_);
  }
  sendPendingMoves();
  if (!cursorShown() && shownVisibility_ != 0) writer_->append(cursorHidden_);  // before drawing
  if (anyRowChanged_) {
    for (int row = 0; row < terminalRows_; ++row) {
      if (!rowChanged_[static_cast<size_t>(row)]) continue;
      rowChanged_[static_cast<size_t>(row)] = 0;
      buildRow(row);
      writer_->drawRow(row, rowCells_.data());
    }
    anyRowChanged_ = false;
  }
  placeCursor();
  if (bellPending_) {
    bellPending_ = false;
    writer_->append(bellBytes_);
  }
  writeOutput();
}

void TerminalBackend::printFinalScreen() {
  if (screen_ == nullptr) return;
  // The rows above the function-key line, as text, so the last DOS screen stays in the
  // terminal's scrollback.
  std::vector<std::string> lines;
  int rows = screen_->rows() - 1;
  for (int r = 0; r < rows; ++r) {
    std::string line;
    for (int c = 0; c < screen_->columns(); ++c) {
      auto x = static_cast<uint16_t>(c), y = static_cast<uint16_t>(r);
      uint16_t word = visible_.characterWord(x, y);
      Glyph glyph = glyphForCell(word);
      bool hidden = (visible_.attributeWord(x, y) & 0x01) == 0;
      if (!hidden && glyph.width == 2 && c + 1 < screen_->columns() &&
          visible_.characterWord(static_cast<uint16_t>(c + 1), y) == (word | 0x0080)) {
        line += glyph.utf8;
        ++c;
      } else if (!hidden && glyph.width == 1 && glyph.utf8[0] != '\0') {
        line += glyph.utf8;
      } else {
        line += ' ';
      }
    }
    line.erase(line.find_last_not_of(' ') + 1);
    lines.push_back(line);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  std::string text = clearNormalScreen_;
  for (const std::string& line : lines) text += line + "\n";
  writeBytes(text);
}

}  // namespace host
