// Pane drawing and view movement (see pane_rendering.h).
//
// Screen geometry of pane t, with x = originColumn, y = originRow, L = lineNumberColumns and
// G = gaugeRows: the status line at row y, the gauge at row y + 1 (its first L cells hold the
// column indicator), text row i at screen row y + 1 + G + i, text column j at screen column
// x + L + j. The cursor stands on line topLineNumber + cursorRow at display column hScroll +
// cursorColumn; topLineNumber is always the number of the line after the text's anchor.
//
// The cursor marks remember the cells they flipped, so taking them away restores exactly those
// cells even when the pane has been laid out anew since they were shown.
#include "display/pane_rendering.h"

#include "base/line_buffer.h"
#include "base/settings.h"
#include "base/sjis_strings.h"
#include "display/panes.h"
#include "display/screen_writer.h"

int16_t rangeStart = 0;
int16_t rangeEnd = -1;
int16_t drawingSuspended = 0;
int16_t redrawRequested = 0;
CursorMarkState CursorMark;

namespace {

constexpr uint16_t LINE_NUMBER_CELLS = 5;
constexpr uint16_t STATUS_MODE_CELLS = 8;

uint16_t u16(int value) {
  return static_cast<uint16_t>(value);
}

uint16_t textRowOnScreen(TextId t, int16_t row) {
  return u16(panes[t].originRow + 1 + EditorSettings.gaugeRows + row);
}
uint16_t textColumnOnScreen(TextId t, int16_t column) {
  return u16(panes[t].originColumn + EditorSettings.lineNumberColumns + column);
}

void flipBackMarks() {
  CursorMarkState& marks = CursorMark;
  if (marks.numberColumn != CURSOR_MARK_NONE) {
    toggleReverse(marks.numberColumn, marks.markRow, marks.numberCells);
  }
  if (marks.gaugeRow != CURSOR_MARK_NONE) toggleReverse(marks.markColumn, marks.gaugeRow, 1);
  marks.numberColumn = CURSOR_MARK_NONE;
  marks.numberCells = 0;
  marks.gaugeRow = CURSOR_MARK_NONE;
}

// The end of a vertical scroll by `count` lines (forward: later lines came into view): the
// cursor keeps its row and goes to the goal column on its new line; the rows that stayed move as
// one block and only the uncovered ones are drawn, unless the cursor's column lies outside the
// text area, which redraws the pane at a new sideways scroll.
uint16_t finishVerticalScroll(TextId t, uint16_t count, bool forward) {
  Pane& pane = panes[t];
  const int16_t rows = textRows(t);
  const int16_t columns = textColumns(t);
  lineAtRow(t, u16(pane.cursorRow));
  const auto column = static_cast<int16_t>(cursorColumnFromGoal(t));
  if (column < pane.hScroll) {
    pane.cursorColumn = 0;
    pane.hScroll = column;
    redrawPane(t);
  } else if (column < pane.hScroll + columns) {
    if (drawingSuspended == 0) {
      markCursor(t, MARKS_HIDDEN);
      if (count >= u16(rows)) {
        redrawPane(t);
      } else {
        const uint16_t firstRow = textRowOnScreen(t, 0);
        const uint16_t stayed = u16(rows - count);
        const auto x = u16(pane.originColumn);
        const uint16_t width = u16(pane.paneWidth - 1);
        if (forward) {
          moveBlock(x, u16(firstRow + count), width, stayed, x, firstRow);
          drawRows(t, static_cast<int16_t>(stayed), static_cast<int16_t>(count));
        } else {
          moveBlock(x, firstRow, width, stayed, x, u16(firstRow + count));
          drawRows(t, 0, static_cast<int16_t>(count));
        }
      }
    }
    pane.cursorColumn = static_cast<int16_t>(column - pane.hScroll);
  } else {
    pane.cursorColumn = static_cast<int16_t>(columns - 1);
    pane.hScroll = static_cast<int16_t>(column - pane.cursorColumn);
    redrawPane(t);
  }
  lineAtRow(t, u16(pane.cursorRow));
  return count;
}

// After a sideways shift by n: the n uncovered columns starting at text column `column` of
// every row, blanks on the rows after the text's end, and the gauge part.
void drawShiftedStrip(TextId t, int16_t column, int16_t n) {
  if (drawingSuspended != 0) return;
  const int16_t rows = textRows(t);
  int16_t row = 0;
  if (lineAtRow(t, 0) == 0) {
    while (row < rows) {
      drawRowSpan(t, column, row, n);
      // The block moved left may have brought the right half of a character into the first
      // column; it is drawn as a redraw draws a character cut by the left edge.
      if (column != 0 && byteClass(LineBuffer + 1, u16(panes[t].hScroll)) == BYTE_TRAIL) {
        drawRowSpan(t, 0, row, 1);
      }
      ++row;
      if (lineNext(t) != 0) break;
    }
  }
  for (; row < rows; ++row) {
    setWritePosition(textColumnOnScreen(t, column), textRowOnScreen(t, row));
    writeCells(EditorSettings.AttributeTable.attrTextFill, u16(n), nullptr, 0);
  }
  drawGauge(t, column, n);
}

// hScroll grows (`right`: the text moves left) or shrinks by n. The columns that stay in view
// move as one block, and the n uncovered ones on the side the text comes from are drawn.
void shiftView(TextId t, uint16_t n, bool right) {
  Pane& pane = panes[t];
  const int16_t columns = textColumns(t);
  pane.hScroll = static_cast<int16_t>(right ? pane.hScroll + n : pane.hScroll - n);
  if (n >= u16(columns)) {
    redrawPane(t);
  } else {
    const auto shift = static_cast<int16_t>(n);
    const int16_t from = right ? shift : 0;
    const int16_t to = right ? 0 : shift;
    if (drawingSuspended == 0) {
      markCursor(t, MARKS_HIDDEN);
      moveBlock(textColumnOnScreen(t, from), u16(pane.originRow + 1), u16(columns - shift),
                u16(pane.paneHeight - 1), textColumnOnScreen(t, to), u16(pane.originRow + 1));
    }
    drawShiftedStrip(t, right ? static_cast<int16_t>(columns - shift) : int16_t{0}, shift);
  }
  lineAtRow(t, u16(pane.cursorRow));
}

}  // namespace

uint16_t expandLine(const uint8_t* line) {
  return expandTabs(line, LineBuffer, EditorSettings.showTabsAndWideSpaces != 0,
                    sizeof(LineBuffer));
}

uint16_t cursorColumnFromGoal(TextId t) {
  uint16_t index = 1;
  const uint16_t column =
      byteIndexAtColumn(lineText(t), static_cast<int16_t>(textState[t].goalColumn), &index);
  textSetCursorByte(t, index);
  return column;
}

void moveCursorToColumn(TextId t, uint16_t column) {
  Pane& pane = panes[t];
  const int16_t columns = textColumns(t);
  const auto k = static_cast<int16_t>(column);
  if (k < pane.hScroll) {
    pane.cursorColumn = 0;
    shiftViewLeft(t, u16(pane.hScroll - k));
  } else if (k < pane.hScroll + columns) {
    pane.cursorColumn = static_cast<int16_t>(k - pane.hScroll);
  } else {
    pane.cursorColumn = static_cast<int16_t>(columns - 1);
    shiftViewRight(t, u16(k - pane.hScroll - pane.cursorColumn));
  }
  lineAtRow(t, u16(pane.cursorRow));
}

void redrawPane(TextId t) {
  if (drawingSuspended != 0) return;
  markCursor(t, MARKS_HIDDEN);
  drawColumnIndicator(t);
  drawGauge(t, 0, textColumns(t));
  drawRows(t, 0, textRows(t));
  lineAtRow(t, u16(panes[t].cursorRow));
}

void jumpTo(TextId t, uint16_t line, uint16_t column) {
  Pane& pane = panes[t];
  const int16_t rows = textRows(t);
  const int16_t columns = textColumns(t);
  textSetGoalColumn(t, column);
  if (line > u16(rows / 2)) {
    pane.cursorRow = 0;
    pane.topLineNumber = static_cast<int16_t>(viewGotoLine(t, line));
    while (pane.cursorRow < rows / 2 && viewScrollUp(t) == 0) {
      ++pane.cursorRow;
      --pane.topLineNumber;
    }
  } else {
    viewReset(t);
    pane.topLineNumber = 0;
    // The line's row, or the last line's when the text is shorter.
    pane.cursorRow = 0;
    while (pane.cursorRow < static_cast<int16_t>(line) && lineNext(t) == 0) ++pane.cursorRow;
  }
  if (column > u16(columns / 2)) {
    pane.cursorColumn = static_cast<int16_t>(columns / 2);
    pane.hScroll = static_cast<int16_t>(column - pane.cursorColumn);
  } else {
    pane.cursorColumn = static_cast<int16_t>(column);
    pane.hScroll = 0;
  }
  redrawPane(t);
  // Also while drawing is suspended, when redrawPane leaves the current line alone.
  lineAtRow(t, u16(pane.cursorRow));
  uint16_t index = 1;
  byteIndexAtColumn(lineText(t), static_cast<int16_t>(pane.hScroll + pane.cursorColumn), &index);
  textSetCursorByte(t, index);
}

uint16_t scrollForward(TextId t, uint16_t n) {
  if (lineAtRow(t, u16(textRows(t) - 1)) != 0) {
    lineAtRow(t, u16(panes[t].cursorRow));
    return 0;
  }
  uint16_t count = 0;
  while (count < n && viewScrollDown(t) == 0) {
    ++count;
    ++panes[t].topLineNumber;
  }
  if (count == 0) {
    lineAtRow(t, u16(panes[t].cursorRow));
    return 0;
  }
  return finishVerticalScroll(t, count, true);
}

uint16_t scrollBack(TextId t, uint16_t n) {
  uint16_t count = 0;
  while (count < n && viewScrollUp(t) == 0) {
    ++count;
    --panes[t].topLineNumber;
  }
  if (count == 0) return 0;
  return finishVerticalScroll(t, count, false);
}

void shiftViewRight(TextId t, uint16_t n) {
  shiftView(t, n, true);
}

void shiftViewLeft(TextId t, uint16_t n) {
  shiftView(t, n, false);
}

void drawRows(TextId t, int16_t row, int16_t count) {
  if (drawingSuspended != 0 || count <= 0) return;
  const AttributeCodes& colours = EditorSettings.AttributeTable;
  const int16_t numberColumns = EditorSettings.lineNumberColumns;
  // A row past the text's end has no line: lineAtRow then leaves the last line current, which
  // must not be drawn again there.
  if (lineAtRow(t, u16(row)) == 0) {
    while (count > 0) {
      drawRowSpan(t, 0, row, textColumns(t));
      if (numberColumns != 0) drawLineNumber(t, row, colours.attrLineNumber);
      --count;
      ++row;
      if (lineNext(t) != 0) break;
    }
  }
  for (; count > 0; --count, ++row) {
    setWritePosition(u16(panes[t].originColumn), textRowOnScreen(t, row));
    if (numberColumns != 0) writeCells(colours.attrLineNumber, u16(numberColumns), nullptr, 0);
    writeCells(colours.attrTextFill, u16(textColumns(t)), nullptr, 0);
  }
}

void drawRowSpan(TextId t, int16_t column, int16_t row, int16_t count) {
  if (drawingSuspended != 0 || count <= 0) return;
  const Pane& pane = panes[t];
  const AttributeCodes& colours = EditorSettings.AttributeTable;
  const uint16_t width = expandLine(lineText(t));
  setWritePosition(textColumnOnScreen(t, column), textRowOnScreen(t, row));
  const auto lineNumber = static_cast<int16_t>(pane.topLineNumber + row);
  const bool inRange = rangeStart <= lineNumber && lineNumber <= rangeEnd;
  const uint8_t textColour = inRange ? colours.attrRangeText : colours.attrText;
  const uint8_t markColour = inRange ? colours.attrRangeLineEndMark : colours.attrLineEndMark;
  const auto firstColumn = u16(pane.hScroll + column);
  uint16_t left = u16(count);
  if (width >= firstColumn) {
    left = writeCells(textColour, left, LineBuffer + 1, firstColumn);
    uint8_t mark[2] = {0, 0};
    uint8_t colour = markColour;
    switch (LineBuffer[0]) {
      case LINE_CRLF:
        mark[0] = MARK_LINE_END;
        break;
      case LINE_CONTINUED:
        mark[0] = MARK_CONTINUED;
        break;
      case LINE_EOF:
        mark[0] = MARK_TEXT_END;
        colour = colours.attrEofMark;
        break;
      default:
        break;
    }
    if (mark[0] != 0) left = writeCells(colour, left, mark, 0);
  }
  writeCells(colours.attrTextFill, left, nullptr, 0);
}

void drawLineNumber(TextId t, int16_t row, uint8_t colour) {
  if (EditorSettings.lineNumberColumns == 0) return;
  uint8_t digits[LINE_NUMBER_CELLS + 1] = {'0', '0', '0', '0', '0', 0};
  formatDecimal(u16(panes[t].topLineNumber + row + 1), digits + LINE_NUMBER_CELLS - 1);
  setWritePosition(u16(panes[t].originColumn), textRowOnScreen(t, row));
  writeCells(colour, LINE_NUMBER_CELLS, digits, 0);
}

void drawGauge(TextId t, int16_t column, int16_t count) {
  if (EditorSettings.gaugeRows == 0 || count <= 0) return;
  const Pane& pane = panes[t];
  const uint8_t colour = EditorSettings.AttributeTable.attrGauge;
  const auto first = u16(pane.hScroll + column);  // gaugeText index (position − 1)
  const uint16_t available = first < GAUGE_TEXT_LENGTH ? u16(GAUGE_TEXT_LENGTH - first) : 0;
  const uint16_t shown = minUnsigned(u16(count), available);
  setWritePosition(textColumnOnScreen(t, column), u16(pane.originRow + 1));
  writeCells(colour, shown, EditorSettings.gaugeText, first);
  // Columns beyond the gauge's last position are blanked rather than left as they were.
  writeCells(colour, u16(count - shown), nullptr, 0);
}

void drawColumnIndicator(TextId t) {
  if (EditorSettings.lineNumberColumns == 0 || EditorSettings.gaugeRows == 0) return;
  const Pane& pane = panes[t];
  uint8_t indicator[] = "[000]";
  formatDecimal(u16(pane.hScroll + pane.cursorColumn + 1), indicator + 3);
  setWritePosition(u16(pane.originColumn), u16(pane.originRow + 1));
  writeCells(EditorSettings.AttributeTable.attrGauge, LINE_NUMBER_CELLS, indicator, 0);
}

void drawStatusLine(TextId t) {
  const Pane& pane = panes[t];
  if (!textIsShown(t) || pane.paneWidth <= 1 + STATUS_MODE_CELLS) return;
  const uint8_t colour = EditorSettings.AttributeTable.attrPaneTitle;
  const auto x = u16(pane.originColumn);
  const auto y = u16(pane.originRow);
  const auto width = u16(pane.paneWidth);
  setWritePosition(x, y);
  writeCells(colour, u16(width - 1 - STATUS_MODE_CELLS), nullptr, 0);
  setWritePosition(x, y);
  uint8_t number[] = "[0] ";
  number[1] = static_cast<uint8_t>('1' + t);
  writeCells(colour, 4, number, 0);
  writeCells(colour, u16(width - 5), PathBuffer[t], 0);
  setWritePosition(u16(x + width - 1 - STATUS_MODE_CELLS), y);
  const char* mode = EditorSettings.overwriteMode == 0 ? "［挿入］" : "［上書］";
  writeCells(colour, STATUS_MODE_CELLS, textBytes(mode), 0);
}

void markCursor(TextId t, int16_t show) {
  const Pane& pane = panes[t];
  const uint16_t column = textColumnOnScreen(t, pane.cursorColumn);
  const uint16_t row = textRowOnScreen(t, pane.cursorRow);
  if (CursorMark.shown != 0) {
    if (show == MARKS_HIDDEN) placeCursor(0, 0, 0);
    flipBackMarks();
  }
  CursorMark.markColumn = column;
  CursorMark.markRow = row;
  if (show != MARKS_HIDDEN) {
    placeCursor(static_cast<uint8_t>(column), static_cast<uint8_t>(row), 1);
    if (EditorSettings.lineNumberColumns != 0) {
      CursorMark.numberColumn = u16(pane.originColumn);
      CursorMark.numberCells = u16(EditorSettings.lineNumberColumns);
      toggleReverse(CursorMark.numberColumn, row, CursorMark.numberCells);
    }
    if (EditorSettings.gaugeRows != 0) {
      CursorMark.gaugeRow = u16(pane.originRow + 1);
      toggleReverse(column, CursorMark.gaugeRow, 1);
    }
  }
  CursorMark.shown = show != MARKS_HIDDEN ? 1 : 0;
}

void resetPaneRendering() {
  rangeStart = 0;
  rangeEnd = -1;
  drawingSuspended = 0;
  redrawRequested = 0;
  CursorMark = CursorMarkState{0, 0, 0, CURSOR_MARK_NONE, 0, CURSOR_MARK_NONE};
}
