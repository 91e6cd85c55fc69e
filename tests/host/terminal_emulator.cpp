/*
 * Plays terminal output into a grid of cells, so a test can look at the screen those bytes would
 * produce. Bytes pass through a small state machine: glyphs are written at the cursor with the
 * current pen, and finished control sequences move the cursor, edit the cells, or change the pen
 * or the scroll region. The state lives between calls, so the input may be split at any byte. A
 * wide glyph takes two neighbouring cells, of width 2 and width 0, and edits within a row blank a
 * half that lost its partner. Output that is malformed, unknown here or treated differently by
 * real terminals is recorded as a fault, and playing goes on.
 */
#include "host/terminal_emulator.h"

#include <algorithm>
#include <clocale>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <cwchar>

namespace testing_support {

namespace {

// Each further byte takes six bits, the lowest last: U+3042 becomes E3 81 82.
std::string utf8Of(uint32_t codePoint) {
  std::string out;
  if (codePoint < 0x80) {
    out += static_cast<char>(codePoint);
  } else if (codePoint < 0x800) {
    out += static_cast<char>(0xC0 | (codePoint >> 6));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else if (codePoint < 0x10000) {
    out += static_cast<char>(0xE0 | (codePoint >> 12));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (codePoint >> 18));
    out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  }
  return out;
}

}  // namespace

// With marginWait the cursor stays on the last column after a glyph there and wraps when the next
// glyph comes; without it the wrap happens at once.
TerminalEmulator::TerminalEmulator(int columns, int rows, bool marginWait)
    : columns_(columns), rows_(rows), marginWait_(marginWait) {
  // wcwidth() in put() depends on the process locale, and the plain C locale gives no usable
  // widths for Japanese glyphs. Passing nullptr only asks for the current locale, so a UTF-8 one
  // already set is kept.
  if (std::strstr(std::setlocale(LC_CTYPE, nullptr), "UTF-8") == nullptr) {
    std::setlocale(LC_CTYPE, "C.UTF-8");
  }
  cells_.assign(static_cast<size_t>(columns_) * rows_, EmulatedCell{});
  // The scroll region is kept as 0-based rows, both ends included.
  bottom_ = rows_ - 1;
}

void TerminalEmulator::resize(int columns, int rows) {
  std::vector<EmulatedCell> cells(static_cast<size_t>(columns) * rows, EmulatedCell{});
  for (int row = 0; row < std::min(rows, rows_); ++row) {
    for (int column = 0; column < std::min(columns, columns_); ++column) {
      // cell() still has to index by the old width here, so columns_ and cells_ change only after
      // the copy.
      cells[static_cast<size_t>(row) * columns + column] = cell(row, column);
    }
  }
  columns_ = columns;
  rows_ = rows;
  cells_ = std::move(cells);
  // A narrower screen can cut a wide glyph in two: going from 80 to 79 columns leaves the left
  // half of one at columns 78 and 79, which becomes a blank.
  for (int row = 0; row < rows_; ++row) repairRow(row);
  top_ = 0;
  bottom_ = rows_ - 1;
  row_ = std::min(row_, rows_ - 1);
  column_ = std::min(column_, columns_ - 1);
  wrapPending_ = false;
}

// The right half of a wide glyph has empty text, so the glyph appears once and the string can hold
// fewer characters than there are columns.
std::string TerminalEmulator::rowText(int row) const {
  std::string text;
  for (int column = 0; column < columns_; ++column) text += cell(row, column).text;
  return text;
}

void TerminalEmulator::fault(const std::string& what) {
  faults_.push_back(what);
}

// Bold, underline, reverse and foreground fall back to the defaults; only the background of the
// current pen stays.
EmulatedCell TerminalEmulator::erased() const {
  EmulatedCell cell;
  cell.pen.background = pen_.background;  // background-colour erase
  return cell;
}

void TerminalEmulator::feed(std::string_view bytes) {
  for (char c : bytes) {
    const auto byte = static_cast<uint8_t>(c);
    switch (state_) {
      case State::Ground:
        if (utf8Left_ > 0) {
          if ((byte & 0xC0) != 0x80) {
            // The offending byte is not swallowed: it goes on to the tests below, so an ESC after
            // a cut-off glyph still starts its sequence.
            fault("broken UTF-8");
            utf8Left_ = 0;
          } else {
            codePoint_ = codePoint_ << 6 | (byte & 0x3F);
            if (--utf8Left_ == 0) {
              put(codePoint_);
              repeatable_ = 0;
            }
            continue;
          }
        }
        // repeatable_ holds the ASCII glyph that REP may repeat, or 0. ESC does not clear it yet,
        // because REP itself starts with ESC; the later states clear it once the sequence proves
        // to be another one.
        if (byte != 0x1B && (byte < 0x20 || byte >= 0x7F)) repeatable_ = 0;
        if (byte == 0x1B) {
          state_ = State::Escape;
          sequence_.clear();
        } else if (byte == '\r') {
          column_ = 0;
          wrapPending_ = false;
        } else if (byte == '\n') {
          lineFeed();
        } else if (byte == '\b') {
          // Backspace stops at column 0 and does not go back to the row above.
          if (column_ > 0) --column_;
          wrapPending_ = false;
        } else if (byte == 0x0F || byte == 0x07) {
          // shift in (the normal character set), bell
        } else if (byte < 0x20 || byte == 0x7F) {
          fault("control byte " + std::to_string(byte));
        } else if (byte < 0x80) {
          put(byte);
          repeatable_ = byte;
        } else if (byte >= 0xC2 && byte < 0xE0) {
          // C0 and C1 end in the fault below, as they could only spell ASCII in two bytes. The
          // lead byte gives the top bits and the number of bytes still due: E3 81 82 builds 0x3,
          // 0xC1, then 0x3042.
          codePoint_ = byte & 0x1F;
          utf8Left_ = 1;
        } else if (byte >= 0xE0 && byte < 0xF0) {
          codePoint_ = byte & 0x0F;
          utf8Left_ = 2;
        } else if (byte >= 0xF0 && byte < 0xF5) {
          codePoint_ = byte & 0x07;
          utf8Left_ = 3;
        } else {
          fault("broken UTF-8");
        }
        break;
      case State::Escape:
        // Ground is the default way out; only the branches for '[' and the character sets choose
        // another state.
        state_ = State::Ground;
        if (byte != '[') repeatable_ = 0;
        if (byte == '[') {
          state_ = State::Csi;
        } else if (byte == '(' || byte == ')') {
          state_ = State::EscapeCharset;
        } else if (byte == '7') {
          // Only the position is saved, not the pen or a pending wrap.
          savedRow_ = row_;
          savedColumn_ = column_;
        } else if (byte == '8') {
          row_ = savedRow_;
          column_ = savedColumn_;
          wrapPending_ = false;
        } else if (byte == 'M') {
          reverseLineFeed();
        } else if (byte == '=' || byte == '>') {
          // keypad modes
        } else {
          fault(std::string("ESC ") + static_cast<char>(byte));
        }
        break;
      case State::EscapeCharset:
        state_ = State::Ground;
        // Both sets are accepted, but the choice is not stored, so later bytes are still shown as
        // they are.
        if (byte != 'B' && byte != '0') fault(std::string("charset ") + static_cast<char>(byte));
        break;
      case State::Csi:
        if (byte >= 0x40 && byte <= 0x7E) {
          // The final byte has come, so the collected bytes are sorted: for ESC [ ? 2 5 h the
          // prefix is '?', the parameters are "25" and the final byte is 'h'.
          char prefix = 0, intermediate = 0;
          std::string parameters;
          for (char s : sequence_) {
            if (s == '?' || s == '>' || s == '=' || s == '<') {
              prefix = s;
            } else if (s >= 0x20 && s < 0x30) {
              intermediate = s;
            } else {
              parameters += s;
            }
          }
          state_ = State::Ground;
          if (byte == 'b' && prefix == 0 && intermediate == 0) {
            // A missing or zero count means 1. repeatable_ is kept, so a second REP repeats the
            // same glyph.
            repeat(repeatable_,
                   parameters.empty() ? 1 : std::max(std::atoi(parameters.c_str()), 1));
          } else {
            repeatable_ = 0;
            csi(parameters, prefix, intermediate, static_cast<char>(byte));
          }
        } else if (byte < 0x20 || sequence_.size() > 64) {
          // A control byte, or a sequence grown past 64 bytes, ends the collecting; whatever
          // follows is read as ordinary output.
          fault("broken CSI");
          repeatable_ = 0;
          state_ = State::Ground;
        } else {
          sequence_ += static_cast<char>(byte);
        }
        break;
    }
  }
}

// REP writes the glyph again `count` times. Terminals differ after anything but an ASCII glyph
// (tmux ignores it) and at the row's end (tmux stops there, others wrap): both are faults.
void TerminalEmulator::repeat(uint32_t glyph, int count) {
  if (glyph == 0) {
    fault("REP after no ASCII glyph");
    return;
  }
  // In a row of 80 with the cursor at column 78, a count of 2 still fits and 3 is a fault. Nothing
  // is written in that case.
  if (wrapPending_ || count > columns_ - column_) {
    fault("REP past the row's end");
    return;
  }
  for (int i = 0; i < count; ++i) put(glyph);
}

void TerminalEmulator::put(uint32_t codePoint) {
  int width = wcwidth(static_cast<wchar_t>(codePoint));
  // Combining and unprintable characters give 0 or -1; after the fault they take one cell, so the
  // cursor still moves on.
  if (width < 1) {
    fault("glyph of width " + std::to_string(width));
    width = 1;
  }
  // The wrap held back at the margin happens now. It must come before the wide glyph test, which
  // needs the column where the glyph will really go.
  if (wrapPending_) {
    column_ = 0;
    lineFeed();
  }
  if (width == 2 && column_ == columns_ - 1) {
    fault("wide glyph at the last column");
    return;
  }
  // A glyph written over half of a wide one leaves a blank in its other half.
  for (int column = column_; column < column_ + width; ++column) {
    EmulatedCell& cell = at(row_, column);
    // With a wide glyph at columns 4 and 5, writing 'a' at 5 blanks column 4, and writing it at 4
    // blanks column 5.
    if (cell.width == 0 && column > 0) at(row_, column - 1) = erased();
    if (cell.width == 2 && column + 1 < columns_) at(row_, column + 1) = erased();
  }
  EmulatedCell& cell = at(row_, column_);
  cell.text = utf8Of(codePoint);
  cell.width = width;
  cell.pen = pen_;
  if (width == 2) {
    EmulatedCell& right = at(row_, column_ + 1);
    right.text.clear();
    right.width = 0;
    right.pen = pen_;
  }
  column_ += width;
  if (column_ >= columns_) {
    // The cursor never rests beyond the last column. In the bottom right cell the two modes differ
    // visibly: without the wait the region scrolls at once, with it only when another glyph
    // follows.
    column_ = columns_ - 1;
    if (marginWait_) {
      wrapPending_ = true;
    } else {
      column_ = 0;
      lineFeed();
    }
  }
}

// The column stays as it is. Only the region's bottom row scrolls; a cursor below the region moves
// down until the last row and then stays there.
void TerminalEmulator::lineFeed() {
  wrapPending_ = false;
  if (row_ == bottom_) {
    scrollUp(top_, bottom_, 1);
  } else if (row_ < rows_ - 1) {
    ++row_;
  }
}

// The mirror of lineFeed(): the region's top row scrolls down, and a cursor above the region stops
// at row 0.
void TerminalEmulator::reverseLineFeed() {
  wrapPending_ = false;
  if (row_ == top_) {
    scrollDown(top_, bottom_, 1);
  } else if (row_ > 0) {
    --row_;
  }
}

void TerminalEmulator::scrollUp(int top, int bottom, int count) {
  // A count above the region's height just blanks the region; without the limit the row iterators
  // would leave it.
  count = std::min(count, bottom - top + 1);
  const auto rowAt = [&](int row) {
    return cells_.begin() + static_cast<std::ptrdiff_t>(row) * columns_;
  };
  // With rows 0 to 4 and a count of 2, rows 2 to 4 move to 0 to 2 and rows 3 and 4 are blanked.
  // Copying forwards suits the overlap, since the target starts before the source.
  std::copy(rowAt(top + count), rowAt(bottom + 1), rowAt(top));
  std::fill(rowAt(bottom + 1 - count), rowAt(bottom + 1), erased());
}

void TerminalEmulator::scrollDown(int top, int bottom, int count) {
  count = std::min(count, bottom - top + 1);
  const auto rowAt = [&](int row) {
    return cells_.begin() + static_cast<std::ptrdiff_t>(row) * columns_;
  };
  // The target lies after the source here, so the copy runs from the end; a forward copy would
  // overwrite rows before they were moved.
  std::copy_backward(rowAt(top), rowAt(bottom + 1 - count), rowAt(bottom + 1));
  std::fill(rowAt(top), rowAt(top + count), erased());
}

// Halves of wide glyphs that an edit parted become blanks.
void TerminalEmulator::repairRow(int row) {
  for (int column = 0; column < columns_; ++column) {
    EmulatedCell& cell = at(row, column);
    const bool loneRight = cell.width == 0 && (column == 0 || at(row, column - 1).width != 2);
    const bool loneLeft =
        cell.width == 2 && (column + 1 >= columns_ || at(row, column + 1).width != 0);
    if (loneRight || loneLeft) {
      // The blank keeps the background of the cell it replaces, where erased() takes that of the
      // current pen.
      host::Pen pen = cell.pen;
      cell = EmulatedCell{};
      cell.pen.background = pen.background;
    }
  }
}

void TerminalEmulator::csi(const std::string& parameters, char prefix, char intermediate,
                           char final) {
  std::vector<int> values;
  {
    std::string number;
    bool any = false;
    // The added ';' closes the last number. An empty place becomes -1, so ";5" gives -1 and 5, and
    // value() can tell a missing parameter from a given 0.
    for (char c : parameters + ";") {
      if (c == ';') {
        values.push_back(number.empty() ? -1 : std::stoi(number));
        number.clear();
      } else if (c >= '0' && c <= '9') {
        number += c;
        any = true;
      } else {
        fault("CSI parameter " + parameters);
        return;
      }
    }
    // No parameters at all would otherwise leave a single -1; sgr() and the defaults expect an
    // empty list.
    if (!any && values.size() == 1) values.clear();
  }
  const auto value = [&](size_t index, int fallback) {
    return index < values.size() && values[index] >= 0 ? values[index] : fallback;
  };
  const std::string name = std::string(1, prefix) + parameters + intermediate + final;
  if (intermediate == ' ' && final == 'q') return;  // cursor shape
  if (prefix == '>' && final == 'm') return;        // modifyOtherKeys
  if (prefix == '?' && (final == 'h' || final == 'l')) {
    for (int mode : values) {
      if (mode == 25) {
        cursorVisible_ = final == 'h';
      } else if (mode == 1049) {
        // Entering and leaving the alternate screen both clear the cells; no second buffer is kept
        // and the cursor does not move.
        std::fill(cells_.begin(), cells_.end(), EmulatedCell{});
      } else if ((final == 'l' && (mode == 5 || mode == 6 || mode == 1004 ||
                                   (mode >= 1000 && mode <= 1006) || mode == 1015)) ||
                 (final == 'h' && mode == 7)) {
        // A normal screen, origin mode, focus and mouse reports switched off and the wrap at the
        // margin on: what this terminal does anyway.
      } else if (mode != 2004 && mode != 12 && mode != 1) {
        fault("mode " + name);
      }
    }
    return;
  }
  if (prefix != 0 || intermediate != 0) {
    // From here on only sequences without prefix and intermediate are left, so the switch can go
    // by the final byte alone.
    fault("CSI " + name);
    return;
  }
  // For movements and edits a missing or zero count means 1.
  const int n = std::max(value(0, 1), 1);
  switch (final) {
    case 'A': {
      // The region's top stops a cursor that starts at or below it; one that starts above the
      // region can go up to row 0. Moving down follows the same rule at the bottom.
      const int limit = row_ >= top_ ? top_ : 0;
      row_ = std::max(row_ - n, limit);
      wrapPending_ = false;
      return;
    }
    case 'B': {
      const int limit = row_ <= bottom_ ? bottom_ : rows_ - 1;
      row_ = std::min(row_ + n, limit);
      wrapPending_ = false;
      return;
    }
    case 'C':
      column_ = std::min(column_ + n, columns_ - 1);
      wrapPending_ = false;
      return;
    case 'D':
      column_ = std::max(column_ - n, 0);
      wrapPending_ = false;
      return;
    case 'G':
      column_ = std::clamp(n - 1, 0, columns_ - 1);
      wrapPending_ = false;
      return;
    case 'd':
      row_ = std::clamp(n - 1, 0, rows_ - 1);
      wrapPending_ = false;
      return;
    case 'H':
    case 'f':
      // Positions count from 1 on the wire and from 0 here. A given 0 becomes -1 and is clamped to
      // the first row or column.
      row_ = std::clamp(value(0, 1) - 1, 0, rows_ - 1);
      column_ = std::clamp(value(1, 1) - 1, 0, columns_ - 1);
      wrapPending_ = false;
      return;
    case 'r': {
      // Without parameters the region is the whole screen; "2;5" sets rows 1 to 4. A region needs
      // at least two rows, and a refused one leaves the old region and the cursor alone.
      const int top = value(0, 1) - 1, bottom = value(1, rows_) - 1;
      if (top < 0 || bottom >= rows_ || top >= bottom) {
        fault("region " + name);
        return;
      }
      top_ = top;
      bottom_ = bottom;
      row_ = column_ = 0;
      wrapPending_ = false;
      return;
    }
    case 'S':
      scrollUp(top_, bottom_, n);
      return;
    case 'T':
      scrollDown(top_, bottom_, n);
      return;
    case 'L':
    case 'M':
      if (row_ < top_ || row_ > bottom_) {
        fault("line edit outside the region");
        return;
      }
      if (final == 'L') {
        // Inserting and deleting lines are scrolls of the part from the cursor's row to the
        // region's bottom, so the rows above do not move.
        scrollDown(row_, bottom_, n);
      } else {
        scrollUp(row_, bottom_, n);
      }
      column_ = 0;
      wrapPending_ = false;
      return;
    case '@':
    case 'P': {
      const auto rowStart = cells_.begin() + static_cast<std::ptrdiff_t>(row_) * columns_;
      // The limit keeps the copies below inside the row: at column 78 of 80, a count of 5 becomes
      // 2.
      const int count = std::min(n, columns_ - column_);
      if (final == '@') {
        std::copy_backward(rowStart + column_, rowStart + columns_ - count, rowStart + columns_);
        std::fill(rowStart + column_, rowStart + column_ + count, erased());
      } else {
        std::copy(rowStart + column_ + count, rowStart + columns_, rowStart + column_);
        std::fill(rowStart + columns_ - count, rowStart + columns_, erased());
      }
      // The shift can part a wide glyph at the cursor or push half of one over the margin.
      repairRow(row_);
      wrapPending_ = false;
      return;
    }
    case 'X':
      for (int column = column_; column < std::min(columns_, column_ + n); ++column) {
        at(row_, column) = erased();
      }
      repairRow(row_);
      return;
    case 'K': {
      const int mode = value(0, 0);
      // Mode 0 erases from the cursor to the row's end, 1 from the start through the cursor, and
      // other values the whole row.
      const int from = mode == 0 ? column_ : 0, to = mode == 1 ? column_ + 1 : columns_;
      for (int column = from; column < to; ++column) at(row_, column) = erased();
      repairRow(row_);
      return;
    }
    case 'J': {
      const int mode = value(0, 0);
      // The grid is one run of cells, so the cursor becomes an index: row 2, column 5 of 80 is
      // 165. Mode 0 erases from 165 on, mode 1 cells 0 to 165.
      const size_t here = static_cast<size_t>(row_) * columns_ + column_;
      const size_t from = mode == 0 ? here : 0, to = mode == 1 ? here + 1 : cells_.size();
      for (size_t i = from; i < to; ++i) cells_[i] = erased();
      return;
    }
    case 'm':
      sgr(values);
      return;
    case 't':
      if (value(0, 0) == 22 || value(0, 0) == 23) return;  // the title saved and restored
      fault("CSI " + name);
      return;
    case 'h':
    case 'l':
      if (value(0, 0) == 34) return;  // cursor visibility detail of some terminals
      // put() overwrites and does not shift the row, so switching insert mode on is a fault;
      // switching it off changes nothing.
      if (value(0, 0) == 4 && final == 'h') fault("insert mode");
      return;
    default:
      fault("CSI " + name);
  }
}

void TerminalEmulator::sgr(const std::vector<int>& values) {
  if (values.empty()) {
    pen_ = host::Pen{};
    return;
  }
  for (size_t i = 0; i < values.size(); ++i) {
    // An empty place counts as 0, a reset: "1;;4" ends with underline only.
    const int v = values[i] < 0 ? 0 : values[i];
    if (v == 0) {
      pen_ = host::Pen{};
    } else if (v == 10) {
      // the primary font
    } else if (v == 1) {
      pen_.bold = true;
    } else if (v == 4) {
      pen_.underline = true;
    } else if (v == 7) {
      pen_.reverse = true;
    } else if (v == 22) {
      pen_.bold = false;
    } else if (v == 24) {
      pen_.underline = false;
    } else if (v == 27) {
      pen_.reverse = false;
    } else if (v >= 30 && v <= 37) {
      pen_.foreground = static_cast<int16_t>(v - 30);
    } else if (v >= 40 && v <= 47) {
      pen_.background = static_cast<int16_t>(v - 40);
    } else if (v >= 90 && v <= 97) {
      // Bright colours follow the eight normal ones, so 91 is colour 9.
      pen_.foreground = static_cast<int16_t>(v - 90 + 8);
    } else if (v >= 100 && v <= 107) {
      pen_.background = static_cast<int16_t>(v - 100 + 8);
    } else if (v == 39) {
      // -1 stands for the terminal's default colour.
      pen_.foreground = -1;
    } else if (v == 49) {
      pen_.background = -1;
    } else if ((v == 38 || v == 48) && i + 2 < values.size() && values[i + 1] == 5) {
      (v == 38 ? pen_.foreground : pen_.background) = static_cast<int16_t>(values[i + 2]);
      // The 5 and the colour number are used up here; otherwise 38;5;1 would go on to report a
      // fault for 5 and switch bold on for 1.
      i += 2;
    } else {
      fault("SGR " + std::to_string(v));
    }
  }
}

}  // namespace testing_support
