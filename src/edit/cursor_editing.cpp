// Cursor moves and in-line editing of the two editable texts.
// Owns: the use of the EditBuffer (editBuffer of files/dos_layer.h, the DOS layer's I/O buffer)
// while a line is edited, and the re-cutting of runs of continued lines.
// Invariants between operations: the current line is the line in the cursor row; cursorByte is
// a character start or the end of the current line; hScroll + cursorColumn is the display column
// of cursorByte; no stored line is wider than maxLineLength columns.
//
// Re-cutting is all or nothing. The new fragments of a run go in as new lines after the edited
// line while the old lines they replace stay where they are; the edited line itself is stored
// last. Only when every block was had are the old lines taken out (which needs no memory), so a
// shortage at any step leaves the text exactly as it was.
#include "edit/cursor_editing.h"

#include <cstring>

#include "base/settings.h"
#include "base/sjis_strings.h"
#include "display/pane_rendering.h"
#include "display/panes.h"
#include "files/dos_layer.h"
#include "platform/keyboard.h"

namespace {

// The EditBuffer's halves while a run is re-cut: the line being cut (at most two stored lines
// and a gap), and the first fragment, which is stored only after all the others.
constexpr uint16_t WORK_BYTES = IO_BUFFER_BYTES / 2;
constexpr uint16_t HELD_HEAD_OFFSET = WORK_BYTES;

// Bytes of the character at text (a lead byte before the NUL counts alone); 0 at the NUL.
uint16_t characterAt(const uint8_t* text) {
  if (text[0] == 0) return 0;
  return isLeadByte(text[0]) && text[1] != 0 ? 2 : 1;
}

// Index of the first character that must move to a continuation line, or of the NUL when the
// line fits. A first character wider than the maximum (not possible with tab stops of at most
// 8 and a maximum of at least 8) still stays, so every cut makes progress.
uint16_t foldPoint(const uint8_t* line) {
  uint16_t index = 1;
  byteIndexAtColumn(line, EditorSettings.maxLineLength, &index);
  if (index == 1 && line[1] != 0) index = static_cast<uint16_t>(1 + characterAt(line + 1));
  return index;
}

uint16_t cursorDisplayColumn(TextId t) {
  return static_cast<uint16_t>(panes[t].hScroll + panes[t].cursorColumn);
}

// The current line, the cursor at byte index p of it.
void placeCursorAtByte(TextId t, uint16_t index) {
  const uint16_t column = displayColumnAt(lineText(t), index);
  textSetCursorByte(t, index);
  textSetGoalColumn(t, column);
  moveCursorToColumn(t, column);
}

}  // namespace

uint8_t* loadEditBuffer(TextId t) {
  uint8_t* buffer = editBufferBytes();
  copyTextFitting(buffer, lineText(t), WORK_BYTES);
  return buffer;
}

CursorMove cursorRight(TextId t) {
  const uint16_t cursorByte = textState[t].cursorByte;
  const uint8_t* line = lineText(t);
  const uint16_t bytes = characterAt(line + cursorByte);
  if (bytes == 0) {
    textSetGoalColumn(t, 0);
    cursorDown(t);
    return CURSOR_OVER_LINE_END;
  }
  placeCursorAtByte(t, static_cast<uint16_t>(cursorByte + bytes));
  return CURSOR_MOVED;
}

void cursorLeft(TextId t) {
  const uint16_t cursorByte = textState[t].cursorByte;
  const Pane& pane = panes[t];
  if (cursorByte <= 1) {
    if (pane.topLineNumber + pane.cursorRow == 0) return;
    // No stored line is wider than the maximum, so this lands at the end of the previous line.
    textSetGoalColumn(t, static_cast<uint16_t>(EditorSettings.maxLineLength));
    cursorUp(t);
    textSetGoalColumn(t, cursorDisplayColumn(t));
    return;
  }
  const uint8_t* line = lineText(t);
  uint16_t index = static_cast<uint16_t>(cursorByte - 1);
  if (byteClass(line, index) == BYTE_TRAIL) --index;
  placeCursorAtByte(t, index);
}

CursorMove cursorUp(TextId t) {
  Pane& pane = panes[t];
  if (pane.cursorRow > 0) {
    if (linePrev(t) != 0) return CURSOR_STAYED;
    --pane.cursorRow;
  } else {
    scrollBack(t, 1);
    lineAtRow(t, static_cast<uint16_t>(pane.cursorRow));
  }
  moveCursorToColumn(t, cursorColumnFromGoal(t));
  return CURSOR_MOVED;
}

CursorMove cursorDown(TextId t) {
  Pane& pane = panes[t];
  if (pane.cursorRow < textRows(t) - 1) {
    if (lineNext(t) != 0) return CURSOR_STAYED;
    ++pane.cursorRow;
  } else {
    if (scrollForward(t, 1) == 0) return CURSOR_STAYED;
    lineAtRow(t, static_cast<uint16_t>(pane.cursorRow));
  }
  moveCursorToColumn(t, cursorColumnFromGoal(t));
  return CURSOR_MOVED;
}

void cursorLineEnd(TextId t) {
  placeCursorAtByte(t, static_cast<uint16_t>(textLength(lineText(t) + 1) + 1));
}

void cursorLineStart(TextId t) {
  textSetGoalColumn(t, 0);
  textSetCursorByte(t, 1);
  moveCursorToColumn(t, 0);
}

// The scrolls take fewer lines than the pane has rows; the rest is walked with the cursor.
void pageUp(TextId t, uint16_t lines) {
  const int16_t rows = textRows(t);
  const uint16_t most = rows > 1 ? static_cast<uint16_t>(rows - 1) : 0;
  const uint16_t scrolled = scrollBack(t, minUnsigned(lines, most));
  lineAtRow(t, static_cast<uint16_t>(panes[t].cursorRow));
  for (uint16_t i = scrolled; i < lines; ++i) cursorUp(t);
}

void pageDown(TextId t, uint16_t lines) {
  const int16_t rows = textRows(t);
  const uint16_t most = rows > 1 ? static_cast<uint16_t>(rows - 1) : 0;
  const uint16_t scrolled = scrollForward(t, minUnsigned(lines, most));
  lineAtRow(t, static_cast<uint16_t>(panes[t].cursorRow));
  for (uint16_t i = scrolled; i < lines; ++i) cursorDown(t);
}

void cursorToNextTab(TextId t) {
  const uint16_t target = nextTabStop(cursorDisplayColumn(t));
  // A tab stop lies at most 8 characters away; the bound only guards against a broken list.
  for (uint16_t steps = 0; steps < 2 * 256; ++steps) {
    if (cursorRight(t) == CURSOR_OVER_LINE_END && lineText(t)[0] == LINE_EOF) return;
    const uint16_t column = cursorDisplayColumn(t);
    if (column == 0 || column >= target) return;
  }
}

void jumpToLine(TextId t, int16_t lineNumber) {
  if (lineNumber < 0) return;
  markSet(t);
  jumpTo(t, static_cast<uint16_t>(lineNumber), 0);
}

void typeChar(TextId t, uint16_t code) {
  // A NUL byte would end the line there and lose the rest of it.
  if ((code & 0xFF) == 0) {
    beep();
    return;
  }
  uint8_t* line = loadEditBuffer(t);
  const uint16_t p = textState[t].cursorByte;
  const bool wide = code > 0xFF;
  if (EditorSettings.overwriteMode == 1 && line[p] != 0) {
    if (wide) {
      if (line[p + 1] == 0) {
        line[p + 2] = 0;
      } else if (characterAt(line + p) == 1 && characterAt(line + p + 1) == 2) {
        line[p + 2] = ' ';  // the second byte of the half-covered character
      }
      storeDoubleByte(line + p, code);
    } else {
      if (characterAt(line + p) == 2) line[p + 1] = ' ';
      line[p] = static_cast<uint8_t>(code);
    }
  } else {
    openGap(line + p, wide ? 2 : 1);
    if (wide) {
      storeDoubleByte(line + p, code);
    } else {
      line[p] = static_cast<uint8_t>(code);
    }
  }
  if (refoldLine(t) != 0) return;
  // The re-cut moved the new character to the next line: step past it there.
  if (cursorRight(t) == CURSOR_OVER_LINE_END) cursorRight(t);
}

void deleteChar(TextId t) {
  uint8_t* line = loadEditBuffer(t);
  const uint16_t p = textState[t].cursorByte;
  if (line[p] == 0) {
    if (line[0] == LINE_EOF) return;
    line[0] = LINE_CONTINUED;  // the next line belongs to this one now
  } else {
    dropPrefix(line + p, static_cast<int16_t>(characterAt(line + p)));
  }
  if (line[0] == LINE_CONTINUED) {
    // Refused, the line stays as it was, and the user has heard why.
    static_cast<void>(refoldLine(t));
  } else if (lineSetText(t, line) == 0) {
    redrawCursorLine(t);
  }
  // An edit aims the next vertical move at the cursor's column, also after a join at the end of
  // a line that a vertical move had reached short of its goal.
  textSetGoalColumn(t, cursorDisplayColumn(t));
}

namespace {

void changeCaseAtCursor(TextId t, uint8_t (*change)(uint8_t)) {
  uint8_t* line = lineText(t);
  const uint16_t p = textState[t].cursorByte;
  if (p > textLength(line + 1)) return;  // the NUL, or a cursor past it
  const uint8_t changed = change(line[p]);
  // Only letters change, so the shared empty line is never written.
  if (changed != line[p]) line[p] = changed;
  redrawCursorLine(t);
}

}  // namespace

void upperCaseChar(TextId t) {
  changeCaseAtCursor(t, toUpperAscii);
}

void lowerCaseChar(TextId t) {
  changeCaseAtCursor(t, toLowerAscii);
}

int16_t refoldLine(TextId t) {
  uint8_t* work = editBufferBytes();
  uint8_t* heldHead = work + HELD_HEAD_OFFSET;
  const TextState& state = textState[t];
  if (work[0] != LINE_CONTINUED && work[foldPoint(work)] == 0) {
    if (lineSetText(t, work) != 0) return -1;
    redrawCursorLine(t);
    return 0;
  }
  positionSave(t);
  const FarAddress sentinel = textSentinel(t);
  const FarAddress first = state.current;
  FarAddress lastNew = first;                // the last fragment of the new run so far
  FarAddress nextOld = lineNodeNext(first);  // the next old line to take in
  FarAddress firstTaken = {};                // old lines taken in follow the new fragments
  uint16_t taken = 0, inserted = 0;
  bool firstPass = true, failed = false, overflow = false;
  for (;;) {
    if (work[0] == LINE_CONTINUED && nextOld != sentinel) {
      lineGoToNode(t, nextOld);
      const uint8_t* next = lineText(t);
      const uint16_t length = textLength(work);
      const uint16_t nextLength = textLength(next + 1);
      if (length + nextLength + 3u > WORK_BYTES) {
        failed = overflow = true;
        break;
      }
      std::memcpy(work + length, next + 1, nextLength + 1u);
      work[0] = next[0];
      if (taken++ == 0) firstTaken = nextOld;
      nextOld = lineNodeNext(nextOld);
    }
    const uint16_t fold = foldPoint(work);
    const bool fits = work[fold] == 0;
    if (!fits) {
      // work becomes the head (a continued line) followed by the tail: old kind, moved bytes.
      openGap(work + fold, 2);
      work[fold] = 0;
      work[fold + 1] = work[0];
      work[0] = LINE_CONTINUED;
    }
    if (firstPass) {
      std::memcpy(heldHead, work, textLength(work) + 1u);
      firstPass = false;
    } else {
      lineGoToNode(t, lineNodeNext(lastNew));
      if (lineInsertBefore(t, work, RETRY_ONCE) != 0) {
        failed = true;
        break;
      }
      ++inserted;
      lastNew = state.current;
    }
    if (fits) break;
    uint8_t* tail = work + fold + 1;
    std::memmove(work, tail, textLength(tail) + 1u);
  }
  if (!failed) {
    lineGoToNode(t, first);
    failed = lineSetText(t, heldHead) != 0;
  }
  if (failed) {
    lineGoToNode(t, lineNodeNext(first));
    // Current is one of the fragments just inserted, never the sentinel.
    for (uint16_t i = 0; i < inserted; ++i) static_cast<void>(lineDelete(t));
    positionRestore(t);
    loadEditBuffer(t);
    if (overflow) beep();  // a shortage of memory has been reported by the store
    return -1;
  }
  if (taken > 0) {
    // A mark on a replaced line moves to the new fragment in its place, not past the run.
    FarAddress oldLine = firstTaken, newLine = lineNodeNext(first);
    for (uint16_t i = 0; i < taken; ++i) {
      markMove(t, oldLine, i < inserted ? newLine : lastNew);
      oldLine = lineNodeNext(oldLine);
      if (i + 1u < inserted) newLine = lineNodeNext(newLine);
    }
    lineGoToNode(t, firstTaken);
    // Current is one of the old lines taken in, never the sentinel.
    for (uint16_t i = 0; i < taken; ++i) static_cast<void>(lineDelete(t));
  }
  positionRestore(t);
  loadEditBuffer(t);
  redrawFromCursorRow(t);
  return 0;
}

void redrawCursorLine(TextId t) {
  const Pane& pane = panes[t];
  markCursor(t, MARKS_HIDDEN);
  drawRowSpan(t, pane.cursorColumn, pane.cursorRow,
              static_cast<int16_t>(textColumns(t) - pane.cursorColumn));
}

void redrawFromCursorRow(TextId t) {
  const Pane& pane = panes[t];
  markCursor(t, MARKS_HIDDEN);
  drawRows(t, pane.cursorRow, static_cast<int16_t>(textRows(t) - pane.cursorRow));
  lineAtRow(t, static_cast<uint16_t>(pane.cursorRow));
}
