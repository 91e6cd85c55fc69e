// The line-range commands (see line_ranges.h).
//
// The cut buffer always ends with its own empty LINE_EOF line; a LINE_EOF line copied from the
// end of a text may stand before it, and a paste takes that one as a complete line. Lines travel
// between a text and the cut buffer through the LineBuffer, since a StoredLine handed to the line
// list must lie outside the block store.
#include "edit/line_ranges.h"

#include "base/line_buffer.h"
#include "display/pane_rendering.h"
#include "display/panes.h"
#include "edit/cursor_editing.h"

namespace {

// Copies t's current StoredLine into the LineBuffer (no stored line comes near its size).
void copyCurrentLine(TextId t) {
  const uint8_t* line = lineText(t);
  uint16_t i = 0;
  while (i < sizeof LineBuffer - 1 && line[i] != 0) {
    LineBuffer[i] = line[i];
    ++i;
  }
  LineBuffer[i] = 0;
}

// Empties the cut buffer down to its own LINE_EOF line; false when even that could not be stored,
// and then nothing may be put into it.
bool emptyCutBuffer() {
  textFreeLines(CUT_BUFFER);
  return textInit(CUT_BUFFER) == 0;
}

}  // namespace

void cutRange(TextId t, int16_t anchorTopLine, int16_t anchorRow) {
  if (!emptyCutBuffer()) return;
  const bool cursorAtRangeEnd = rangeEnd == cursorLineNumber(t);
  viewGotoLine(t, static_cast<uint16_t>(rangeStart));
  static const uint8_t emptyLastLine[] = {LINE_EOF, 0};
  for (int16_t n = rangeStart; n <= rangeEnd; ++n) {
    copyCurrentLine(t);
    if (lineInsertBefore(CUT_BUFFER, LineBuffer, NO_RETRY) != 0) break;
    lineNext(CUT_BUFFER);
    if (LineBuffer[0] != LINE_EOF) {
      static_cast<void>(lineDelete(t));  // current is a line of the range, never the sentinel
    } else {
      // The text keeps its last line, emptied. Without memory for that (the store has told the
      // user) it keeps it whole, and its copy leaves the cut buffer: the cut stops short of it,
      // as it does where the cut buffer has no room.
      if (lineSetText(t, emptyLastLine) != 0) {
        linePrev(CUT_BUFFER);
        static_cast<void>(lineDelete(CUT_BUFFER));
      }
      break;
    }
  }
  Pane& pane = panes[t];
  if (cursorAtRangeEnd) {
    pane.topLineNumber = anchorTopLine;
    pane.cursorRow = anchorRow;
  }
  // The text may now end above the old top line: keep the number that the anchor really has.
  pane.topLineNumber =
      static_cast<int16_t>(viewGotoLine(t, static_cast<uint16_t>(pane.topLineNumber)));
  lineAtRow(t, static_cast<uint16_t>(pane.cursorRow));
  textSetModified(t);
}

void copyRange(TextId t) {
  positionSave(t);
  if (emptyCutBuffer()) {
    viewGotoLine(t, static_cast<uint16_t>(rangeStart));
    for (int16_t n = rangeStart; n <= rangeEnd; ++n) {
      copyCurrentLine(t);
      if (lineInsertBefore(CUT_BUFFER, LineBuffer, NO_RETRY) != 0) break;
      lineNext(CUT_BUFFER);
      if (lineNext(t) != 0) break;
    }
  }
  positionRestore(t);
}

void pasteCutBuffer(TextId t) {
  viewReset(CUT_BUFFER);
  if (textState[CUT_BUFFER].current != textSentinel(CUT_BUFFER)) {
    uint16_t openRun = 0;  // fragments pasted of a continued line whose last one is still to come
    for (;;) {
      copyCurrentLine(CUT_BUFFER);
      if (LineBuffer[0] == LINE_EOF) {
        if (LineBuffer[1] == 0) break;  // the cut buffer's own last line
        LineBuffer[0] = LINE_CRLF;      // a text's last line, pasted as a complete line
      }
      if (lineInsertBefore(t, LineBuffer, NO_RETRY) != 0) {
        // The store has told the user. A run cut short would join the line below it, so the
        // paste keeps whole lines only.
        for (; openRun > 0; --openRun) {
          linePrev(t);
          static_cast<void>(lineDelete(t));  // a fragment just pasted, never the sentinel
        }
        break;
      }
      openRun = LineBuffer[0] == LINE_CONTINUED ? static_cast<uint16_t>(openRun + 1) : 0;
      lineNext(t);
      if (lineNext(CUT_BUFFER) != 0) break;
    }
  }
  redrawPane(t);
  moveCursorToColumn(t, cursorColumnFromGoal(t));
  textSetModified(t);
}
