// The screen writer over the text planes (see screen_writer.h). Plane words are read and written
// byte by byte in the planes' little-endian order; each run works on one pointer into the plane,
// so a row is a plain string move.
#include "display/screen_writer.h"

#include <cstring>

#include "base/sjis_strings.h"
#include "platform/cursor_shape.h"
#include "platform/lumen_driver.h"
#include "platform/machine_access.h"

ScreenWriter screenWriter;

namespace {

uint8_t* characterCells(uint16_t cellIndex) {
  return farPtr(lumenState.characterPlane, static_cast<uint16_t>(cellIndex * 2));
}
uint8_t* attributeCells(uint16_t cellIndex) {
  return farPtr(lumenState.attributePlane, static_cast<uint16_t>(cellIndex * 2));
}

bool isRightHalf(uint16_t word) {
  return (word & 0xFF00) != 0 && (word & RIGHT_HALF_BIT) != 0;
}

uint16_t columnOf(uint16_t cellIndex) {
  return lumenState.columns == 0 ? 0 : static_cast<uint16_t>(cellIndex % lumenState.columns);
}
// True when the cell after `cellIndex` lies in the same screen row (a character never
// straddles two rows).
bool nextCellInRow(uint16_t cellIndex) {
  return columnOf(cellIndex) + 1u < lumenState.columns;
}

struct RunResult {
  uint16_t unwritten;
  bool cellAfterChanged;  // the cell just past the run was written too
};

// The cell-writing part of writeCells (no show request, no move of the write position).
RunResult writeRun(uint8_t colour, uint16_t count, const uint8_t* text, uint16_t skip) {
  RunResult result{0, false};
  if (count == 0) return result;
  const uint16_t start = screenWriter.writePosition;
  uint8_t* cells = characterCells(start);
  uint16_t written = 0;
  bool placedAfter = false;

  if (text == nullptr) {
    for (; written < count; ++written) writeWord(cells + 2 * written, CELL_BLANK);
  } else {
    uint16_t index = 0;
    bool ended = false;
    // Find whether `skip` falls on a trail byte, never walking past the NUL.
    while (index < skip) {
      if (text[index] == 0) {
        ended = true;
        break;
      }
      index += (isLeadByte(text[index]) && text[index + 1] != 0) ? 2 : 1;
    }
    if (!ended && index > skip) {
      // The run starts inside a character: its first cell completes the character on its left.
      uint16_t left = CELL_EMPTY;
      if (columnOf(start) != 0) {
        const uint16_t neighbour = readWord(cells - 2);
        if (neighbour & 0xFF00) left = neighbour | RIGHT_HALF_BIT;
      }
      writeWord(cells, left);
      written = 1;
    }
    while (!ended && written < count) {
      const uint8_t byte = text[index];
      if (byte == 0) break;
      // A lead byte right before the NUL has no trail byte: it is shown as a single byte.
      if (isLeadByte(byte) && text[index + 1] != 0) {
        const uint16_t jis = sjisToJis(byte, text[index + 1]);
        index += 2;
        const uint16_t leftHalf =
            static_cast<uint16_t>(((jis & 0xFF) << 8) | (((jis >> 8) - 0x20) & 0xFF));
        writeWord(cells + 2 * written, leftHalf);
        ++written;
        if (written == count) {
          // No room for the right half: it goes into the next cell only when that cell is
          // empty or holds a right half whose left half this write has just replaced.
          if (nextCellInRow(static_cast<uint16_t>(start + written - 1))) {
            const uint16_t after = readWord(cells + 2 * written);
            if (after == CELL_EMPTY || isRightHalf(after)) {
              writeWord(cells + 2 * written, leftHalf | RIGHT_HALF_BIT);
              placedAfter = true;
            }
          }
          break;
        }
        writeWord(cells + 2 * written, leftHalf | RIGHT_HALF_BIT);
        ++written;
      } else {
        writeWord(cells + 2 * written, byte);
        ++written;
        ++index;
      }
    }
  }

  uint8_t* attributes = attributeCells(start);
  const uint16_t attribute = attributeWord(colour);
  for (uint16_t i = 0; i < written; ++i) writeWord(attributes + 2 * i, attribute);

  // A right half right after the run whose left half is gone would show half a character:
  // blank it.
  if (!placedAfter && written > 0 && nextCellInRow(static_cast<uint16_t>(start + written - 1))) {
    const uint16_t after = readWord(cells + 2 * written);
    if (isRightHalf(after) && readWord(cells + 2 * (written - 1)) != (after & ~RIGHT_HALF_BIT)) {
      writeWord(cells + 2 * written, CELL_BLANK);
      writeWord(attributes + 2 * written, readWord(attributes + 2 * written) | ATTRIBUTE_CHANGED);
      if (written == count) result.cellAfterChanged = true;
    }
  }
  if (placedAfter) result.cellAfterChanged = true;
  result.unwritten = static_cast<uint16_t>(count - written);
  return result;
}

}  // namespace

void resetScreenWriter() {
  screenWriter = ScreenWriter{0, 0};
}

uint16_t sjisToJis(uint8_t lead, uint8_t trail) {
  if (lead >= 0xA0) lead = static_cast<uint8_t>(lead - 0x40);
  uint8_t first = static_cast<uint8_t>((lead - 0x71) * 2 + 1);
  if (trail >= 0x7F) trail = static_cast<uint8_t>(trail - 1);
  trail = static_cast<uint8_t>(trail - 0x1F);
  if (trail >= 0x7F) {
    trail = static_cast<uint8_t>(trail - 0x5E);
    first = static_cast<uint8_t>(first + 1);
  }
  return static_cast<uint16_t>((first << 8) | trail);
}

uint16_t attributeWord(uint8_t colour) {
  return static_cast<uint16_t>(ATTRIBUTE_CHANGED | ((colour >> 4) << 8) | ((colour & 7) << 5) |
                               ATTRIBUTE_VISIBLE);
}

uint16_t cellIndexAt(uint16_t column, uint16_t row) {
  return static_cast<uint16_t>(row * lumenState.columns + column);
}

void setWritePosition(uint16_t column, uint16_t row) {
  screenWriter.writePosition = cellIndexAt(column, row);
}

uint16_t writeCells(uint8_t colour, uint16_t count, const uint8_t* text, uint16_t skip) {
  if (count == 0) return 0;
  const uint16_t start = screenWriter.writePosition;
  const RunResult run = writeRun(colour, count, text, skip);
  if (text == nullptr || skip == 0) {
    lumenShowRun(start, static_cast<uint16_t>(count + (run.cellAfterChanged ? 1 : 0)));
  } else {
    // The left neighbour, the run and the cell after it, kept inside the row.
    const bool hasLeft = columnOf(start) != 0;
    const uint16_t first = hasLeft ? static_cast<uint16_t>(start - 1) : start;
    const uint16_t lastCell = static_cast<uint16_t>(start + count - 1);
    const uint16_t last = nextCellInRow(lastCell) ? static_cast<uint16_t>(lastCell + 1) : lastCell;
    lumenShowRectangle(first, static_cast<uint8_t>(last - first), 1);
  }
  screenWriter.writePosition = static_cast<uint16_t>(start + count - run.unwritten);
  return run.unwritten;
}

void fillRectangle(uint16_t column, uint16_t row, uint16_t width, uint16_t height, uint8_t colour) {
  if (width == 0 || height == 0) return;
  bool cellAfterChanged = false;
  for (uint16_t r = 0; r < height; ++r) {
    setWritePosition(column, static_cast<uint16_t>(row + r));
    cellAfterChanged |= writeRun(colour, width, nullptr, 0).cellAfterChanged;
  }
  screenWriter.writePosition = static_cast<uint16_t>(screenWriter.writePosition + width);
  lumenShowRectangle(cellIndexAt(column, row),
                     static_cast<uint8_t>(width - (cellAfterChanged ? 0 : 1)),
                     static_cast<uint8_t>(height));
}

void moveBlock(uint16_t sourceColumn, uint16_t sourceRow, uint16_t width, uint16_t height,
               uint16_t destinationColumn, uint16_t destinationRow) {
  const uint16_t topLeft = cellIndexAt(sourceColumn, sourceRow);
  const uint16_t bottomRight = cellIndexAt(static_cast<uint16_t>(sourceColumn + width - 1),
                                           static_cast<uint16_t>(sourceRow + height - 1));
  const auto w = static_cast<uint8_t>(width);
  const auto h = static_cast<uint8_t>(height);
  if (sourceColumn == destinationColumn) {
    if (sourceRow >= destinationRow) {
      lumenMoveBlock(LUMEN_MOVE_ROWS, w, h, static_cast<uint16_t>(sourceRow - destinationRow),
                     topLeft, false);
    } else {
      lumenMoveBlock(LUMEN_MOVE_ROWS, w, h, static_cast<uint16_t>(destinationRow - sourceRow),
                     bottomRight, true);
    }
  } else if (sourceColumn > destinationColumn) {
    lumenMoveBlock(LUMEN_MOVE_COLUMNS, w, h,
                   static_cast<uint16_t>(sourceColumn - destinationColumn), topLeft, false);
  } else {
    lumenMoveBlock(LUMEN_MOVE_COLUMNS, w, h,
                   static_cast<uint16_t>(destinationColumn - sourceColumn), bottomRight, true);
  }
}

void toggleReverse(uint16_t column, uint16_t row, uint16_t count) {
  if (count == 0) return;
  const uint16_t start = cellIndexAt(column, row);
  uint8_t* attributes = attributeCells(start);
  for (uint16_t i = 0; i < count; ++i) {
    writeWord(attributes + 2 * i,
              readWord(attributes + 2 * i) ^ (ATTRIBUTE_CHANGED | ATTRIBUTE_REVERSE));
  }
  lumenShowRun(start, count);
}

int16_t saveStackObtain() {
  if (lumenState.saveStack.segment == 0) {
    Registers regs;
    regs.ax = 0x4800;
    regs.bx = SAVE_STACK_PARAGRAPHS;
    callInterrupt(0x21, regs);
    if (regs.carry) return -1;
    lumenState.saveStack.segment = regs.ax;
  }
  lumenState.saveStack.offset = 0;
  screenWriter.refusedSaves = 0;
  return 0;
}

namespace {
void pushTrailer(uint16_t cellIndex, uint16_t height, uint16_t width, uint32_t recordBytes) {
  FarAddress& top = lumenState.saveStack;
  uint8_t* trailer = farPtr(
      top.segment, static_cast<uint16_t>(top.offset + recordBytes - SAVE_RECORD_TRAILER_BYTES));
  writeWord(trailer, top.offset);
  writeWord(trailer + 2, cellIndex);
  writeWord(trailer + 4, height);
  writeWord(trailer + 6, width);
  top.offset = static_cast<uint16_t>(top.offset + recordBytes);
}
}  // namespace

int16_t saveRectangle(uint16_t column, uint16_t row, uint16_t width, uint16_t height) {
  FarAddress& top = lumenState.saveStack;
  const uint16_t topLeft = cellIndexAt(column, row);
  const uint32_t rowBytes = 2u * width;
  const uint32_t recordBytes = 2u * rowBytes * height + SAVE_RECORD_TRAILER_BYTES;
  if (top.segment == 0) {
    ++screenWriter.refusedSaves;
    return -1;
  }
  if (top.offset + recordBytes > SAVE_STACK_BYTES) {
    // Refused: an empty record keeps the pairing with restoreRectangle; when not even that
    // fits, the refusal is counted instead (nothing can be pushed until a pop).
    if (top.offset + uint32_t{SAVE_RECORD_TRAILER_BYTES} <= SAVE_STACK_BYTES) {
      pushTrailer(topLeft, 0, 0, SAVE_RECORD_TRAILER_BYTES);
    } else {
      ++screenWriter.refusedSaves;
    }
    return -1;
  }
  uint8_t* record = farPtr(top.segment, top.offset);
  for (uint16_t r = 0; r < height; ++r) {
    const uint16_t cell = cellIndexAt(column, static_cast<uint16_t>(row + r));
    std::memcpy(record, characterCells(cell), rowBytes);
    record += rowBytes;
    std::memcpy(record, attributeCells(cell), rowBytes);
    record += rowBytes;
  }
  pushTrailer(topLeft, height, width, recordBytes);
  return 0;
}

void restoreRectangle() {
  if (screenWriter.refusedSaves != 0) {
    --screenWriter.refusedSaves;
    return;
  }
  FarAddress& top = lumenState.saveStack;
  if (top.segment == 0 || top.offset < SAVE_RECORD_TRAILER_BYTES) return;
  const uint8_t* trailer =
      farPtr(top.segment, static_cast<uint16_t>(top.offset - SAVE_RECORD_TRAILER_BYTES));
  const uint16_t recordStart = readWord(trailer);
  const uint16_t topLeft = readWord(trailer + 2);
  const uint16_t height = readWord(trailer + 4);
  const uint16_t width = readWord(trailer + 6);
  const uint32_t rowBytes = 2u * width;
  if (recordStart + 2u * rowBytes * height + SAVE_RECORD_TRAILER_BYTES != top.offset) {
    top.offset = 0;  // not a record of ours: drop the stack rather than draw from it
    return;
  }
  top.offset = recordStart;
  if (width == 0 || height == 0) return;  // a refused save
  const uint8_t* record = farPtr(top.segment, recordStart);
  for (uint16_t r = 0; r < height; ++r) {
    const auto cell = static_cast<uint16_t>(topLeft + r * lumenState.columns);
    std::memcpy(characterCells(cell), record, rowBytes);
    record += rowBytes;
    uint8_t* attributes = attributeCells(cell);
    for (uint16_t i = 0; i < width; ++i) {
      writeWord(attributes + 2 * i, readWord(record + 2 * i) | ATTRIBUTE_CHANGED);
    }
    record += rowBytes;
  }
  lumenShowRectangle(topLeft, static_cast<uint8_t>(width - 1), static_cast<uint8_t>(height));
}

uint16_t setCursorShape(uint16_t shape) {
  const uint16_t previous = cursorShape.remembered;
  if (lumenState.modeWord != 0) {
    // The driver's cell height; a driver that reports none gets the 16-line cell.
    const uint8_t scanLines = cursorShape.scanLines != 0 ? cursorShape.scanLines : 16;
    const auto lastLine = static_cast<uint8_t>(scanLines - 1);
    const uint8_t firstLine = shape == CURSOR_SHAPE_FULL ? 0 : static_cast<uint8_t>(lastLine / 2);
    lumenSetCursorForm(firstLine, lastLine);
    cursorShape.remembered = shape == CURSOR_SHAPE_FULL ? lastLine : firstLine;
  } else {
    cursorShape.remembered = static_cast<uint8_t>(shape);
    sendCursorForm();
  }
  return previous;
}

void placeCursor(uint8_t column, uint8_t row, uint16_t show) {
  Registers regs;
  regs.setAh(0x03);
  regs.setCl(0x10);
  regs.setDl(show != 0 ? column : static_cast<uint8_t>(lumenState.columns));
  regs.setDh(show != 0 ? row : static_cast<uint8_t>(lumenState.rows));
  callInterrupt(0xDC, regs);
}
