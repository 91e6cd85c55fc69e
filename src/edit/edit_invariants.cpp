/*
 * Runs from the list outwards to the cursor, each step relying on the ones before it, and returns
 * at the first fault. The list check comes first because the walks below stop only at the
 * sentinel. They go by node address and leave state.current alone, since it is itself under test.
 */
#include "edit/edit_invariants.h"

#include "base/settings.h"
#include "base/sjis_strings.h"
#include "display/panes.h"
#include "store/block_store.h"

namespace {

const uint8_t emptyCrlfLine[2] = {LINE_CRLF, 0};

// A node's StoredLine without making it current.
const uint8_t* nodeLine(FarAddress node) {
  const BlockHandle text = lineNodeText(node);
  return text == NULL_BLOCK ? emptyCrlfLine : blockMap(text);
}

// Width up to the NUL: for "abc" textLength gives 3, so the column is taken at index 4.
uint16_t lineWidth(const uint8_t* line) {
  return displayColumnAt(line, static_cast<uint16_t>(textLength(line + 1) + 1));
}

}  // namespace

const char* editInvariantFault(TextId t) {
  if (const char* fault = textInvariantFault(t)) return fault;
  if (const char* fault = paneInvariantFault(t)) return fault;
  const TextState& state = textState[t];
  const Pane& pane = panes[t];
  const FarAddress sentinel = textSentinel(t);
  const uint16_t maxWidth = static_cast<uint16_t>(EditorSettings.maxLineLength);
  uint16_t lineNumber = 0, anchorNumber = 0;
  for (FarAddress node = lineNodeNext(sentinel); node != sentinel; node = lineNodeNext(node)) {
    if (lineWidth(nodeLine(node)) > maxWidth) return "stored line wider than maxLineLength";
    ++lineNumber;
    // Counted after the increment, so an anchor on the first line gives 1; an anchor on the
    // sentinel is never met and leaves 0.
    if (node == state.anchor) anchorNumber = lineNumber;
  }
  if (pane.topLineNumber < 0 || static_cast<uint16_t>(pane.topLineNumber) != anchorNumber) {
    return "topLineNumber does not agree with the anchor";
  }
  if (pane.cursorRow < 0) return "cursor row is negative";
  FarAddress rowLine = lineNodeNext(state.anchor);
  for (int16_t row = 0; row < pane.cursorRow && rowLine != sentinel; ++row) {
    rowLine = lineNodeNext(rowLine);
  }
  if (rowLine != state.current) return "current line is not the line in the cursor row";
  const uint8_t* line = nodeLine(state.current);
  const uint16_t length = textLength(line + 1);
  // length + 1 is the NUL, a valid cursor place at the line's end. This range test must precede
  // the reads at cursorByte below.
  if (state.cursorByte < 1 || state.cursorByte > length + 1) return "cursorByte is off the line";
  if (byteClass(line, state.cursorByte) == BYTE_TRAIL) {
    return "cursorByte is on the second byte of a character";
  }
  if (pane.hScroll < 0 || pane.cursorColumn < 0 ||
      static_cast<uint16_t>(pane.hScroll + pane.cursorColumn) !=
          displayColumnAt(line, state.cursorByte)) {
    return "cursor column is not the column of cursorByte";
  }
  return nullptr;
}
