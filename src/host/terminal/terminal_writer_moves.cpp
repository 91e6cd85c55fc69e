// The terminal writer's moves: a row's cells shifted sideways inside the row (a character typed
// or deleted), a block shifted sideways over several rows, and rows scrolled in a scroll region.
// What the terminal shows is moved along in the writer's copy, and a cell an edit leaves unsure
// is kept as unknown.
#include "host/terminal/terminal_writer.h"

#include "host/terminal/terminal_cells.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace host {

// A row whose changed part is the shown one moved sideways by a few columns (a character typed
// or deleted in a line) is moved by the terminal, so that only the new cells are written.
void TerminalWriter::tryShiftInRow(int row, const TermCell* cells, int first, int last) {
  if (last - first < 8 || facts_.insertChars.empty() || facts_.deleteChars.empty()) return;
  const TermCell* have = &shown(row, 0);
  // Bytes of writing what differs, roughly: the glyphs, their pen changes and a move per run.
  const auto writeCost = [&](const TermCell* row) {
    size_t cost = 0;
    bool inRun = false;
    Pen pen = pen_;
    bool penKnown = penKnown_;
    for (int column = 0; column < columns_; ++column) {
      if (shows(row[column], cells[column])) {
        inRun = false;
        continue;
      }
      cost += std::max<size_t>(cellCost(cells[column], pen, penKnown), 1) + (inRun ? 0 : 5);
      inRun = true;
    }
    return cost;
  };
  // Costed at the first trial: most rows have none (a row the terminal shows nothing known of,
  // as at the first screen, never has).
  size_t plainCost = 0, bestCost = 0;
  int bestCount = 0, bestRight = 0;
  std::vector<TermCell> trial;
  TermCell erased;
  for (int count : {1, -1, 2, -2, 3, -3, 4, -4}) {
    const int n = std::abs(count);
    // The block [left, right) moves by count; left is where the first change is.
    const int left = count > 0 ? first : first + n;
    if (left >= columns_ || left + count >= columns_) continue;
    // Only worth a trial when the first changed cell is where the shift puts a shown one.
    if (!shows(have[left], cells[left + count])) continue;
    if (trial.empty()) {
      plainCost = bestCost = writeCost(have);
      trial.resize(static_cast<size_t>(columns_));
      erased = erasedCell();
    }
    // The cells after the last change stay, or the row's tail moves along.
    for (int right : {last + 1 - (count > 0 ? n : 0), columns_ - (count > 0 ? n : 0)}) {
      if (right <= left || right > columns_) continue;
      if (count > 0 && right + n > columns_) continue;
      if (count < 0 && left - n < 0) continue;
      // The trial row.
      for (int column = 0; column < columns_; ++column) trial[column] = have[column];
      for (int column = 0; column < columns_; ++column) {
        const int from = column - count;
        const bool inBlock = from >= left && from < right;
        if (inBlock) {
          trial[column] = have[from];
        } else if (count > 0 ? (column >= left && column < left + n)
                             : (column >= right - n && column < right)) {
          trial[column] = erased;
        }
      }
      // A shift that cuts a wide glyph is left alone: blanking it first costs more than it
      // saves here.
      bool cuts = false;
      for (int column = 0; column < columns_ && !cuts; ++column) {
        cuts =
            (trial[column].width == 0 && (column == 0 || trial[column - 1].width != 2)) ||
            (trial[column].width == 2 && (column + 1 >= columns_ || trial[column + 1].width != 0));
      }
      if (cuts) continue;
      const bool secondEdit = count > 0 ? right + n < columns_ : right < columns_;
      const size_t edits = (secondEdit ? 2 : 1) * (param(facts_.insertChars, n).size() + 5);
      const size_t cost = writeCost(trial.data()) + edits;
      if (cost < bestCost) {
        bestCost = cost;
        bestCount = count;
        bestRight = right;
      }
    }
  }
  // Worth it only when clearly cheaper, the estimate being rough.
  if (bestCount == 0 || bestCost + 12 >= plainCost) return;
  const int n = std::abs(bestCount);
  shiftRow(row, bestCount > 0 ? first : first + n, bestRight, bestCount);
}

void TerminalWriter::blankCells(int row, int column, int count) {
  TermCell blank;
  blank.pen = penKnown_ ? pen_ : Pen{};
  blank.pen.reverse = blank.pen.underline = false;
  moveTo(row, column);
  for (int i = 0; i < count; ++i) putCell(row, column + i, blank);
}

// One row's part of a sideways shift: the cells of [left, right) move by count, through a
// character delete or insert at the block's edge and its opposite beyond it, so that the cells
// right of the block stay. A wide glyph that an edit would cut is blanked first (terminals
// disagree on what is left of it).
void TerminalWriter::shiftRow(int row, int left, int right, int count, int steps) {
  const int n = std::abs(count);
  int cuts[4];
  int cutCount = 0;
  if (count < 0) {
    cuts[cutCount++] = left - n;
    cuts[cutCount++] = left;
    if (right < columns_) cuts[cutCount++] = right;
  } else {
    cuts[cutCount++] = left;
    cuts[cutCount++] = right;  // where the delete starts, or where the insert pushes cells off
    if (right + n < columns_) cuts[cutCount++] = right + n;
  }
  for (int i = 0; i < cutCount && (steps & CUTS) != 0; ++i) {
    const int cut = cuts[i];
    if (cut > 0 && cut < columns_ && shown(row, cut).width == 0 && shown(row, cut - 1).width == 2) {
      blankCells(row, cut - 1, 2);
    }
  }
  const auto edit = [&](int column, bool insert) {
    moveTo(row, column);
    output_ += insert ? repeatedOrCounted(facts_.insertChar1, facts_.insertChars, n)
                      : repeatedOrCounted(facts_.deleteChar1, facts_.deleteChars, n);
    // A terminal inserts or deletes at most the cells from the cursor to the row's end.
    const int k = std::min(n, columns_ - column);
    TermCell* cells = &shown(row, 0);
    const TermCell erased = erasedCell();
    if (insert) {
      std::copy_backward(cells + column, cells + columns_ - k, cells + columns_);
      std::fill(cells + column, cells + column + k, erased);
    } else {
      std::copy(cells + column + k, cells + columns_, cells + column);
      std::fill(cells + columns_ - k, cells + columns_, erased);
    }
    // A wide glyph pushed off the row by halves.
    if (cells[columns_ - 1].width == 2) cells[columns_ - 1] = unknownCell();
  };
  const bool first = (steps & FIRST_EDIT) != 0, second = (steps & SECOND_EDIT) != 0;
  if (count < 0) {
    if (first) edit(left - n, false);
    if (second && right < columns_) edit(right - n, true);
  } else if (right + n < columns_) {
    // Deleting first leaves blanks at the row's end that the insert then pushes off, so the
    // row's tail keeps its cells.
    if (first) edit(right, false);
    if (second) edit(left, true);
  } else if (first) {
    edit(left, true);
  }
}

bool TerminalWriter::shiftColumns(int top, int bottom, int left, int right, int count) {
  const int n = std::abs(count);
  if (count == 0 || facts_.insertChars.empty() || facts_.deleteChars.empty()) return false;
  if (top < 0 || bottom > rows_ || left < 0 || right > columns_ || n >= right - left) return false;
  if (count < 0 ? left - n < 0 : right + n > columns_) return false;
  takeCommonBackground(top, bottom, left, right);
  // Each step down the rows, one row after the other: a move to the next row is a line feed
  // (after the blanks over a cut glyph, and two backspaces).
  for (int step : {CUTS, FIRST_EDIT, SECOND_EDIT}) {
    for (int row = top; row < bottom; ++row) shiftRow(row, left, right, count, step);
  }
  return true;
}

// Before edits that erase or insert cells on a terminal whose erased cells take the current
// background: the pen takes the background that most blanks of the block show, so that the
// cells uncovered need no writing where they are to be blank again.
void TerminalWriter::takeCommonBackground(int top, int bottom, int left, int right) {
  if (!facts_.backgroundErase) return;
  int counts[257] = {};  // by background + 1
  for (int row = top; row < bottom; ++row) {
    for (int column = left; column < right; ++column) {
      const TermCell& cell = shown(row, column);
      if (plainBlank(cell) && cell.pen.background < 256) ++counts[cell.pen.background + 1];
    }
  }
  const int* most = std::max_element(std::begin(counts), std::end(counts));
  if (*most == 0) return;
  Pen fill;
  fill.background = static_cast<int16_t>(most - counts - 1);
  setPen(blankPen(pen_, penKnown_, fill));
}

// --- Scrolling

TermCell TerminalWriter::erasedCell() const {
  // What a terminal fills erased cells with: the current background where it says so, else its
  // own colours; anything else is not certain.
  if (!penKnown_ || pen_.reverse || pen_.underline) return unknownCell();
  if (!facts_.backgroundErase && pen_.background >= 0) return unknownCell();
  TermCell blank;
  blank.pen = pen_;
  blank.pen.bold = false;
  return blank;
}

void TerminalWriter::setRegion(int top, int bottom) {
  if (facts_.scrollRegion.empty()) return;
  if (regionKnown_ && regionTop_ == top && regionBottom_ == bottom) return;
  output_ += param(facts_.scrollRegion, top, bottom);
  regionTop_ = top;
  regionBottom_ = bottom;
  regionKnown_ = true;
  cursor_.known = false;  // where a region change leaves the cursor differs
}

bool TerminalWriter::scrollRows(int top, int bottom, int count) {
  const int n = std::abs(count);
  top = std::max(top, 0);
  bottom = std::min(bottom, rows_);
  if (count == 0 || n >= bottom - top) return false;
  const bool up = count < 0;
  // Of two forms as long, the repeats.
  const auto repeated = [&](const std::string& one, const std::string& many) {
    return repeatedOrCounted(one, many, n, INT_MAX, true);
  };
  const std::string scrollUp = repeated(facts_.index, facts_.indexN);
  const std::string scrollDown = repeated(facts_.reverseIndex, facts_.reverseIndexN);
  if (!facts_.scrollRegion.empty() && !(up ? scrollUp : scrollDown).empty()) {
    setRegion(top, bottom - 1);
    // Any column does: the one the cursor is in needs no horizontal move.
    const int column = cursor_.known && !cursor_.wrapPending ? cursor_.column : 0;
    moveTo(up ? bottom - 1 : top, column);
    output_ += up ? scrollUp : scrollDown;
  } else {
    const std::string deleteLines = repeated(facts_.deleteLine1, facts_.deleteLines);
    const std::string insertLines = repeated(facts_.insertLine1, facts_.insertLines);
    if (deleteLines.empty() || (insertLines.empty() && bottom < rows_) ||
        (!up && insertLines.empty())) {
      return false;
    }
    setRegion(0, rows_ - 1);
    // Lines deleted at one end of the block and inserted at the other keep the rows below it.
    if (up) {
      moveTo(top, 0);
      output_ += deleteLines;
      if (bottom < rows_) {
        moveTo(bottom - n, 0);
        output_ += insertLines;
      }
    } else {
      if (bottom < rows_) {
        moveTo(bottom - n, 0);
        output_ += deleteLines;
      }
      moveTo(top, 0);
      output_ += insertLines;
    }
  }
  const TermCell erased = erasedCell();
  const auto rowAt = [&](int row) {
    return shown_.begin() + static_cast<std::ptrdiff_t>(row) * columns_;
  };
  if (up) {
    std::copy(rowAt(top + n), rowAt(bottom), rowAt(top));
    std::fill(rowAt(bottom - n), rowAt(bottom), erased);
  } else {
    std::copy_backward(rowAt(top), rowAt(bottom - n), rowAt(bottom));
    std::fill(rowAt(top), rowAt(top + n), erased);
  }
  return true;
}

}  // namespace host
