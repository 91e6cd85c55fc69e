// Pane geometry (see panes.h). Only pane_layout.cpp and the pane drawing change a pane's fields.
#include "display/panes.h"

#include "base/settings.h"

// Derives the text area's size from each pane's outer size and the shared settings on every call,
// and checks the view kept in panes against the line list in textState. The check only reads: it
// follows the list from the sentinel to the anchor, then down to the cursor row.
Pane panes[PANE_COUNT];

int16_t textRows(TextId t) {
  // A paneHeight of 25 with gaugeRows 1 gives 23; a pane too low gives zero or less.
  return static_cast<int16_t>(panes[t].paneHeight - 1 - EditorSettings.gaugeRows);
}
int16_t textColumns(TextId t) {
  return static_cast<int16_t>(panes[t].paneWidth - 1 - EditorSettings.lineNumberColumns);
}

void clearPaneView(TextId t) {
  Pane& pane = panes[t];
  // The text's anchor and current line stay untouched, so they must already stand at the sentinel
  // and first line to agree.
  pane.cursorRow = 0;
  pane.cursorColumn = 0;
  pane.hScroll = 0;
  pane.topLineNumber = 0;
}

const char* paneInvariantFault(TextId t) {
  if (t < 0 || t >= PANE_COUNT) return "not a text with a pane";
  const TextState& state = textState[t];
  if (state.visibility == TEXT_CLOSED) return nullptr;
  const Pane& pane = panes[t];
  // A hidden pane keeps the layout it had when last shown, which may no longer fit the screen.
  if (state.visibility == TEXT_SHOWN) {
    const int16_t rows = textRows(t);
    const int16_t columns = textColumns(t);
    if (rows < 1 || columns < 1) return "pane has no text rows or columns";
    if (pane.originColumn < 0 || pane.originRow < 0 ||
        pane.originColumn + pane.paneWidth > EditorSettings.screenColumns ||
        pane.originRow + pane.paneHeight > EditorSettings.screenRows) {
      return "pane lies outside the editing area";
    }
    if (pane.cursorRow >= rows) return "cursorRow below the last text row";
    if (pane.cursorColumn >= columns) return "cursorColumn right of the last text column";
  }
  if (pane.cursorRow < 0 || pane.cursorColumn < 0) return "cursor above or left of the pane";
  if (pane.hScroll < 0) return "hScroll negative";

  const FarAddress sentinel = textSentinel(t);
  FarAddress node = sentinel;
  uint16_t anchorLine = 0;  // compared in 16 bits, as line numbers wrap
  while (node != state.anchor) {
    node = lineNodeNext(node);
    if (node == sentinel) return "anchor is not on the text's list";
    ++anchorLine;
  }
  if (anchorLine != static_cast<uint16_t>(pane.topLineNumber))
    return "topLineNumber disagrees with the anchor";
  node = lineNodeNext(state.anchor);
  for (int16_t row = 0;; ++row) {
    // Tested before the row, so a cursor just past the last line is not matched to the sentinel.
    if (node == sentinel) return "cursor row lies past the end of the text";
    if (row == pane.cursorRow) break;
    node = lineNodeNext(node);
  }
  if (node != state.current) return "current line is not the line in the cursor row";
  return nullptr;
}

void resetPanes() {
  for (Pane& pane : panes) pane = Pane{};
}
