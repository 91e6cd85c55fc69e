/*
 * Keeps the text grid as two planes of 16-bit words in machine memory, together with its size and
 * the cursor. Changing cells and showing them are separate steps: the set and fill methods touch
 * only the planes, and show and showRun pass clipped areas to the backend. moveCells, resize and
 * the cursor setters notify the backend themselves. A cell index counts row by row using the
 * current column count, so it holds only for the size it was computed with. A host resize that
 * arrives while a program holds the screen waits until the screen is given back.
 */
#include "machine/text_screen.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "machine/console.h"
#include "machine/machine.h"

namespace pc98 {

// Example: 82h A0h. The first byte becomes (82h - 71h) * 2 + 1 = 23h; the trail goes to 9Fh, then
// 80h, which is past 7Eh, so it becomes 22h and the first byte 24h. The JIS code 2422h is returned
// as the word 2204h.
uint16_t leftHalfWord(uint8_t lead, uint8_t trail) {
  // Shift-JIS to JIS X 0208 in 8-bit arithmetic, as the PC-98 text memory wants it.
  if (lead >= 0xA0) lead = static_cast<uint8_t>(lead - 0x40);
  // Each lead byte covers two JIS rows, and this is the lower one. The subtraction above closes
  // the gap in the lead bytes, so that E0h follows directly on 9Fh.
  uint8_t first = static_cast<uint8_t>((lead - 0x71) * 2 + 1);
  // Shift-JIS has no trail byte 7Fh, so the ones above it move down by one to make the range
  // continuous.
  if (trail >= 0x7F) --trail;
  trail = static_cast<uint8_t>(trail - 0x1F);
  // Trail bytes from 9Fh up belong to the second row of the pair, whose column count starts again
  // at 21h.
  if (trail >= 0x7F) {
    trail = static_cast<uint8_t>(trail - 0x5E);
    ++first;
  }
  return static_cast<uint16_t>(static_cast<uint8_t>(first - 0x20) | (trail << 8));
}

namespace {
uint16_t clampSize(uint16_t value, uint16_t low, uint16_t high) {
  return std::clamp(value, low, high);
}
// Built from single bytes, so the result is the same on a host of either byte order.
uint16_t wordAt(const uint8_t* plane, uint32_t cellIndex) {
  return static_cast<uint16_t>(plane[2 * cellIndex] | (plane[2 * cellIndex + 1] << 8));
}
void putWord(uint8_t* plane, uint32_t cellIndex, uint16_t word) {
  plane[2 * cellIndex] = static_cast<uint8_t>(word);
  plane[2 * cellIndex + 1] = static_cast<uint8_t>(word >> 8);
}
}  // namespace

TextScreen::TextScreen(Machine& machine)
    : machine_(machine),
      // The settings' size is checked where it is read; tests may build smaller screens.
      columns_(clampSize(machine.settings().screenColumns, 1, MAX_SCREEN_COLUMNS)),
      rows_(clampSize(machine.settings().screenRows, 2, MAX_SCREEN_ROWS)) {
  // Writes through the machine's memory, so that memory and the settings must be ready before the
  // screen is built.
  clearPlanes();
}

uint16_t TextScreen::attributeSegment() const {
  // With the character plane at A000h this is A000h + 51008 / 16 = AC74h. It does not depend on
  // the grid size, so a resize leaves both planes where they are.
  return static_cast<uint16_t>(characterSegment_ + planeBytes() / 16);
}

uint16_t TextScreen::planeBytes() const {
  return TEXT_PLANE_BYTES;
}

uint8_t* TextScreen::characterPlane() const {
  return machine_.farPointer(characterSegment_, 0);
}

uint8_t* TextScreen::attributePlane() const {
  return machine_.farPointer(attributeSegment(), 0);
}

uint16_t TextScreen::characterWord(uint16_t column, uint16_t row) const {
  // The caller keeps column below columns(), as only the resulting index is bounded: on an
  // 80-column grid, column 80 of row 0 is cell 80, the first of row 1.
  return characterAt(uint32_t{row} * columns_ + column);
}

uint16_t TextScreen::attributeWord(uint16_t column, uint16_t row) const {
  return attributeAt(uint32_t{row} * columns_ + column);
}

uint16_t TextScreen::characterAt(uint32_t cellIndex) const {
  return cellIndex < cellCount() ? wordAt(characterPlane(), cellIndex) : 0;
}

uint16_t TextScreen::attributeAt(uint32_t cellIndex) const {
  return cellIndex < cellCount() ? wordAt(attributePlane(), cellIndex) : 0;
}

void TextScreen::setCell(uint32_t cellIndex, uint16_t character, uint16_t attribute) {
  if (cellIndex >= cellCount()) return;
  putWord(characterPlane(), cellIndex, character);
  putWord(attributePlane(), cellIndex, attribute);
}

void TextScreen::setCharacterAt(uint32_t cellIndex, uint16_t character) {
  if (cellIndex < cellCount()) putWord(characterPlane(), cellIndex, character);
}

void TextScreen::fillRun(uint32_t cellIndex, uint32_t count, uint16_t character,
                         uint16_t attribute) {
  const uint32_t end = std::min(cellIndex + count, cellCount());
  if (cellIndex >= end) return;
  const size_t bytes = size_t{2} * (end - cellIndex);
  const std::pair<uint8_t*, uint16_t> planes[] = {{characterPlane(), character},
                                                  {attributePlane(), attribute}};
  for (auto [plane, word] : planes) {
    // One word, then copies of what is filled already, doubling (a clear screen is a few copies).
    uint8_t* run = plane + size_t{2} * cellIndex;
    putWord(run, 0, word);
    // Five cells are 10 bytes: 2 are set, then copies of 2, 4 and the last 2 follow. A copy is
    // never longer than what is already filled, so memcpy's source and target do not overlap.
    for (size_t filled = 2; filled < bytes; filled *= 2) {
      std::memcpy(run + filled, run, std::min(filled, bytes - filled));
    }
  }
}

void TextScreen::fill(const CellRect& area, uint16_t character, uint16_t attribute) {
  // Added in 32 bits, so a 16-bit column plus width cannot wrap round to a small edge.
  const uint32_t right = std::min<uint32_t>(uint32_t{area.column} + area.width, columns_);
  const uint32_t bottom = std::min<uint32_t>(uint32_t{area.row} + area.height, rows_);
  // An area starting right of the grid must stop here, or the unsigned right - area.column below
  // would wrap to a huge count.
  if (area.column >= right) return;
  for (uint32_t row = area.row; row < bottom; ++row) {
    fillRun(row * columns_ + area.column, right - area.column, character, attribute);
  }
}

void TextScreen::readCells(uint32_t cellIndex, uint32_t count, uint16_t* characters,
                           uint16_t* attributes) const {
  const uint8_t* characterBytes = characterPlane();
  const uint8_t* attributeBytes = attributePlane();
  // Both output arrays need room for count words: the cells inside the grid are copied and the
  // remainder is zeroed at the end.
  const uint32_t inside = cellIndex < cellCount() ? std::min(count, cellCount() - cellIndex) : 0;
  if constexpr (std::endian::native == std::endian::little) {
    // The planes hold the words low byte first, as the host does: a row is two copies.
    std::memcpy(characters, characterBytes + size_t{2} * cellIndex, size_t{2} * inside);
    std::memcpy(attributes, attributeBytes + size_t{2} * cellIndex, size_t{2} * inside);
  } else {
    for (uint32_t i = 0; i < inside; ++i) {
      characters[i] = wordAt(characterBytes, cellIndex + i);
      attributes[i] = wordAt(attributeBytes, cellIndex + i);
    }
  }
  std::fill(characters + inside, characters + count, uint16_t{0});
  std::fill(attributes + inside, attributes + count, uint16_t{0});
}

bool TextScreen::moveCells(const CellRect& source, int rows, int columns, uint8_t fillCharacter,
                           std::optional<uint16_t> fillAttribute) {
  if (source.width == 0 || source.height == 0) return false;
  const int left = source.column, top = source.row;
  const int right = left + source.width, bottom = top + source.height;  // exclusive
  if (right > columns_ || bottom > rows_) return false;
  // Checked before anything is written, so a refused move leaves planes and backend untouched.
  if (left + columns < 0 || right + columns > columns_ || top + rows < 0 || bottom + rows > rows_) {
    return false;
  }
  if (rows == 0 && columns == 0) return true;

  // Row by row through the planes: the rows in the order that reads each source row before a
  // destination row covers it, each row's cells with memmove (overlap within a row is fine).
  uint8_t* planes[2] = {characterPlane(), attributePlane()};
  const size_t rowBytes = size_t{source.width} * 2;
  for (int i = 0; i < source.height; ++i) {
    // Moving down starts at the bottom: rows 3-5 moved by 1 go 5 to 6, 4 to 5, 3 to 4. Starting at
    // the top would overwrite row 4 before it was read.
    const int row = rows > 0 ? bottom - 1 - i : top + i;
    const size_t from = (size_t(row) * columns_ + size_t(left)) * 2;
    const size_t to = (size_t(row + rows) * columns_ + size_t(left + columns)) * 2;
    for (uint8_t* plane : planes) std::memmove(plane + to, plane + from, rowBytes);
  }
  // The source cells the destination does not cover get the fill character and keep their
  // attributes (or get the fill attribute).
  for (int row = top; row < bottom; ++row) {
    // Rows 5-9 moved up by 1 land on 4-8, so of the source only row 9 is left uncovered.
    const bool rowCovered = row >= top + rows && row < bottom + rows;
    for (int column = left; column < right; ++column) {
      if (rowCovered && column >= left + columns && column < right + columns) continue;
      const uint32_t index = uint32_t(row) * columns_ + uint32_t(column);
      putWord(planes[0], index, fillCharacter);
      if (fillAttribute) putWord(planes[1], index, *fillAttribute);
    }
  }

  // Sent before the strip is shown, so that the strip's new cells are not themselves part of the
  // move.
  machine_.backend().moveBlock(source, rows, columns);
  // The uncovered strip: the part of the source the destination does not cover.
  CellRect strip = source;
  if (rows != 0) {
    // Capped at the source's height, because a longer move uncovers the whole source and no more.
    // For rows 5-9 moved up by 1 the strip is row 9; moved down by 2 it is rows 5-6.
    const uint16_t shift = static_cast<uint16_t>(std::min<int>(std::abs(rows), source.height));
    strip.height = shift;
    if (rows < 0) strip.row = static_cast<uint16_t>(bottom - shift);
  } else {
    const uint16_t shift = static_cast<uint16_t>(std::min<int>(std::abs(columns), source.width));
    strip.width = shift;
    if (columns < 0) strip.column = static_cast<uint16_t>(right - shift);
  }
  show(strip);
  return true;
}

void TextScreen::show(const CellRect& area) {
  // Must precede the clipping, where a negative difference would turn into a huge unsigned limit.
  if (area.column >= columns_ || area.row >= rows_) return;
  CellRect clipped = area;
  clipped.width = static_cast<uint16_t>(std::min<uint32_t>(area.width, columns_ - area.column));
  clipped.height = static_cast<uint16_t>(std::min<uint32_t>(area.height, rows_ - area.row));
  if (clipped.width == 0 || clipped.height == 0) return;
  machine_.backend().showCells(clipped);
}

void TextScreen::showRun(uint32_t cellIndex, uint32_t count) {
  const uint32_t end = std::min<uint32_t>(cellIndex + count, cellCount());
  while (cellIndex < end) {
    const uint32_t row = cellIndex / columns_, column = cellIndex % columns_;
    // Cuts the run at each row end: on 80 columns, 100 cells from cell 70 are shown as widths 10,
    // 80 and 10.
    const uint32_t width = std::min<uint32_t>(columns_ - column, end - cellIndex);
    machine_.backend().showCells({static_cast<uint16_t>(column), static_cast<uint16_t>(row),
                                  static_cast<uint16_t>(width), 1});
    cellIndex += width;
  }
}

bool TextScreen::cursorOnScreen() const {
  return cursor_.visible && cursor_.column < columns_ && cursor_.row < rows_;
}

void TextScreen::setCursorPosition(uint16_t column, uint16_t row) {
  // As in the other cursor setters, an unchanged value returns early and the backend hears only of
  // real changes. The position is stored unclipped.
  if (cursor_.column == column && cursor_.row == row) return;
  cursor_.column = column;
  cursor_.row = row;
  machine_.backend().cursorChanged();
}

void TextScreen::setCursorVisible(bool visible) {
  if (cursor_.visible == visible) return;
  cursor_.visible = visible;
  machine_.backend().cursorChanged();
}

void TextScreen::setCursorForm(uint8_t firstLine, uint8_t lastLine) {
  firstLine = std::min<uint8_t>(firstLine, 15);
  lastLine = std::min<uint8_t>(lastLine, 15);
  if (cursor_.firstLine == firstLine && cursor_.lastLine == lastLine) return;
  cursor_.firstLine = firstLine;
  cursor_.lastLine = lastLine;
  machine_.backend().cursorChanged();
}

void TextScreen::setCursorBlinking(bool blinking) {
  if (cursor_.blinking == blinking) return;
  cursor_.blinking = blinking;
  machine_.backend().cursorChanged();
}

void TextScreen::clearPlanes() {
  // The grid's cells only: the planes' bytes past them are never shown, and a fresh machine
  // then touches a page or two of them instead of all 100 KiB.
  fillRun(0, cellCount(), BLANK_CHARACTER, DEFAULT_ATTRIBUTE);
}

void TextScreen::resize(uint16_t columns, uint16_t rows) {
  columns_ = clampSize(columns, MIN_SCREEN_COLUMNS, MAX_SCREEN_COLUMNS);
  rows_ = clampSize(rows, MIN_SCREEN_ROWS, MAX_SCREEN_ROWS);
  // Any size held back is dropped, so giving the screen back later does not undo this one.
  hostSizePending_ = false;
  clearPlanes();
  cursor_.column = 0;
  cursor_.row = 0;
  // Told last, when size, planes and cursor already agree. This runs even if the size is
  // unchanged, so a resize always clears the grid.
  machine_.console().screenResized();
  machine_.backend().screenResized();
}

void TextScreen::followHostSize(uint16_t columns, uint16_t rows) {
  if (heldByProgram_) {
    // A later host size replaces an earlier one still waiting. Clamping here makes nextColumns and
    // nextRows report the size that will really be taken.
    hostSizePending_ = true;
    pendingColumns_ = clampSize(columns, MIN_SCREEN_COLUMNS, MAX_SCREEN_COLUMNS);
    pendingRows_ = clampSize(rows, MIN_SCREEN_ROWS, MAX_SCREEN_ROWS);
    return;
  }
  resize(columns, rows);
}

void TextScreen::setHeldByProgram(bool held) {
  heldByProgram_ = held;
  // resize clears the pending flag, so giving the screen back again does not repeat it.
  if (!held && hostSizePending_) resize(pendingColumns_, pendingRows_);
}

}  // namespace pc98
