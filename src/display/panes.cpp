// Pane layout (see panes.h). One pane covers the editing area (screenColumns × screenRows), or
// the two panes share it at splitRow (one above the other) or splitColumn (side by side). Only
// this file and the pane drawing change a pane's fields.
#include "display/panes.h"

#include "base/settings.h"
#include "display/pane_rendering.h"
#include "display/screen_writer.h"

Pane panes[PANE_COUNT];

namespace {

TextId otherText(TextId t) {
  return t == 0 ? 1 : 0;
}

bool bothShown() {
  return textState[0].visibility == TEXT_SHOWN && textState[1].visibility == TEXT_SHOWN;
}

void placePane(TextId t, int16_t column, int16_t row, int16_t width, int16_t height) {
  Pane& pane = panes[t];
  pane.originColumn = column;
  pane.originRow = row;
  pane.paneWidth = width;
  pane.paneHeight = height;
}

}  // namespace

int16_t textRows(TextId t) {
  return static_cast<int16_t>(panes[t].paneHeight - 1 - EditorSettings.gaugeRows);
}
int16_t textColumns(TextId t) {
  return static_cast<int16_t>(panes[t].paneWidth - 1 - EditorSettings.lineNumberColumns);
}

void showSinglePane(TextId t) {
  const TextId other = otherText(t);
  textState[t].visibility = TEXT_SHOWN;
  if (textState[other].visibility == TEXT_SHOWN) textState[other].visibility = TEXT_NOT_SHOWN;
  placePane(t, 0, 0, EditorSettings.screenColumns, EditorSettings.screenRows);
  refitPane(t);
}

void splitPanes(TextId t) {
  const TextId other = otherText(t);
  markCursor(0, 0);
  markCursor(1, 0);
  EditorSettingsRecord& s = EditorSettings;
  // A split outside its limits (not yet set, or left from a larger screen) starts in the middle.
  if (s.splitRow < SPLIT_MIN_ROWS || s.splitRow > s.screenRows - SPLIT_MIN_ROWS) {
    s.splitRow = static_cast<int16_t>(s.screenRows / 2);
  }
  if (s.splitColumn < SPLIT_MIN_COLUMNS || s.splitColumn > s.screenColumns - SPLIT_MIN_COLUMNS) {
    s.splitColumn = static_cast<int16_t>(s.screenColumns / 2);
  }
  if (s.splitSideBySide == 0) {
    placePane(t, 0, 0, s.screenColumns, s.splitRow);
    placePane(other, 0, s.splitRow, s.screenColumns,
              static_cast<int16_t>(s.screenRows - s.splitRow));
  } else {
    placePane(t, 0, 0, s.splitColumn, s.screenRows);
    placePane(other, s.splitColumn, 0, static_cast<int16_t>(s.screenColumns - s.splitColumn),
              s.screenRows);
  }
  textState[t].visibility = TEXT_SHOWN;
  textState[other].visibility = TEXT_SHOWN;
  refitShownPanes();
}

void resizeSplit(int16_t direction) {
  if (!bothShown()) return;
  EditorSettingsRecord& s = EditorSettings;
  if (s.splitSideBySide == 0) {
    if (direction == SPLIT_UP && s.splitRow > SPLIT_MIN_ROWS) --s.splitRow;
    if (direction == SPLIT_DOWN && s.splitRow < s.screenRows - SPLIT_MIN_ROWS) ++s.splitRow;
  } else {
    // A step of two columns is taken only when both panes keep their least width after it: from
    // an odd split (an odd half of the screen) a step past the limit would leave a pane of 11
    // columns, which splitPanes would take for a stray value and put back in the middle.
    if (direction == SPLIT_RIGHT && s.splitColumn + 2 <= s.screenColumns - SPLIT_MIN_COLUMNS) {
      s.splitColumn = static_cast<int16_t>(s.splitColumn + 2);
    }
    if (direction == SPLIT_LEFT && s.splitColumn - 2 >= SPLIT_MIN_COLUMNS) {
      s.splitColumn = static_cast<int16_t>(s.splitColumn - 2);
    }
  }
  // Both panes are laid out and drawn again, also when the split did not move.
  const TextId first = panes[0].originColumn == 0 && panes[0].originRow == 0 ? 0 : 1;
  splitPanes(first);
}

TextId switchPane(TextId t) {
  const TextId other = otherText(t);
  if (bothShown()) {
    markCursor(t, 0);
    return other;
  }
  if (textState[other].visibility == TEXT_NOT_SHOWN) {
    textState[t].visibility = TEXT_NOT_SHOWN;
    showSinglePane(other);
    return other;
  }
  return t;
}

void refitPane(TextId t) {
  Pane& pane = panes[t];
  markCursor(t, 0);
  const int16_t rows = textRows(t);
  const int16_t columns = textColumns(t);
  // The view moves down under the cursor, which stays on its line.
  while (pane.cursorRow > rows - 1 && pane.cursorRow > 0) {
    if (linePrev(t) == 0) viewScrollDown(t);
    --pane.cursorRow;
    ++pane.topLineNumber;
  }
  while (pane.cursorColumn > columns - 1 && pane.cursorColumn > 0) {
    ++pane.hScroll;
    --pane.cursorColumn;
  }
  fillRectangle(static_cast<uint16_t>(pane.originColumn + pane.paneWidth - 1),
                static_cast<uint16_t>(pane.originRow), 1, static_cast<uint16_t>(pane.paneHeight),
                EditorSettings.AttributeTable.attrShadow);
  drawStatusLine(t);
  redrawPane(t);
}

void refitShownPanes() {
  if (textState[0].visibility == TEXT_SHOWN) refitPane(0);
  if (textState[1].visibility == TEXT_SHOWN) refitPane(1);
}

void clearPaneView(TextId t) {
  Pane& pane = panes[t];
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
