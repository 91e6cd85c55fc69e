// Line operations of the editable texts.
// Owns: DeletedLine, which lives from start-up to exit and survives opening and closing texts.
// Every operation changes the list only through the line-list operations, so its invariants
// (one LINE_EOF line, at the end) hold after each; the LINE_EOF line is emptied, never removed,
// and never comes back a second time.
#include "edit/line_operations.h"

#include "base/sjis_strings.h"
#include "display/pane_rendering.h"
#include "display/panes.h"
#include "edit/cursor_editing.h"

uint8_t DeletedLine[DELETED_LINE_BYTES] = {LINE_CRLF, 0};

namespace {

const uint8_t emptyEofLine[2] = {LINE_EOF, 0};
const uint8_t emptyContinuedLine[2] = {LINE_CONTINUED, 0};

// The cursor on its goal column of the line now in its row.
void cursorToGoal(TextId t) {
  moveCursorToColumn(t, cursorColumnFromGoal(t));
}

}  // namespace

void insertLine(TextId t, const uint8_t* storedLine) {
  // Without memory nothing goes in, and the store has told the user.
  static_cast<void>(lineInsertBefore(t, storedLine, RETRY_ONCE));
  redrawFromCursorRow(t);
  cursorToGoal(t);
}

void deleteLine(TextId t) {
  uint8_t deleted[DELETED_LINE_BYTES];
  copyTextFitting(deleted, lineText(t), DELETED_LINE_BYTES);
  if (deleted[0] == LINE_EOF) {
    // Without memory for the emptied line (the store has told the user) nothing changes.
    if (lineSetText(t, emptyEofLine) != 0) return;
  } else {
    static_cast<void>(lineDelete(t));  // the cursor line, never the sentinel
  }
  copyTextFitting(DeletedLine, deleted, DELETED_LINE_BYTES);
  redrawFromCursorRow(t);
  cursorToGoal(t);
}

void undeleteLine(TextId t) {
  if (DeletedLine[0] == LINE_EOF) DeletedLine[0] = LINE_CRLF;
  insertLine(t, DeletedLine);
}

void splitLine(TextId t) {
  uint8_t* line = loadEditBuffer(t);
  const uint16_t p = textState[t].cursorByte;
  openGap(line + p, 2);
  line[p] = 0;
  line[p + 1] = line[0];
  line[0] = LINE_CRLF;
  const uint8_t* tail = line + p + 1;
  // The head goes in first: if the tail then cannot be stored, taking the head out again needs
  // no memory and the line is as it was.
  if (lineInsertBefore(t, line, RETRY_ONCE) != 0) return;
  lineNext(t);
  if (lineSetText(t, tail) != 0) {
    linePrev(t);
    static_cast<void>(lineDelete(t));  // the head just inserted, never the sentinel
    return;
  }
  linePrev(t);
  redrawFromCursorRow(t);
  cursorLineStart(t);
  cursorDown(t);
  loadEditBuffer(t);
  // The second part is stored already; a re-cut refused for want of memory leaves it as it is,
  // and the user has heard why.
  static_cast<void>(refoldLine(t));
}

void deleteToLineEnd(TextId t) {
  uint8_t* line = loadEditBuffer(t);
  line[textState[t].cursorByte] = 0;
  if (lineSetText(t, line) == 0) redrawCursorLine(t);
}

void deleteToLineStart(TextId t) {
  uint8_t* line = loadEditBuffer(t);
  dropPrefix(line + 1, static_cast<int16_t>(textState[t].cursorByte - 1));
  if (lineSetText(t, line) != 0) return;
  redrawFromCursorRow(t);
  cursorLineStart(t);
}

void toggleLineKind(TextId t) {
  uint8_t* line = lineText(t);
  if (line[0] == LINE_EOF) return;
  if (lineNodeText(textState[t].current) == NULL_BLOCK) {
    // The shared empty line: this line gets a block of its own.
    if (lineSetText(t, emptyContinuedLine) != 0) return;
  } else {
    line[0] = line[0] == LINE_CRLF ? LINE_CONTINUED : LINE_CRLF;
  }
  redrawCursorLine(t);
}

void resetLineOperations() {
  for (uint8_t& byte : DeletedLine) byte = 0;
  DeletedLine[0] = LINE_CRLF;
}
