// Showing texts in panes (see pane_layout.h). One pane covers the editing area (screenColumns ×
// screenRows), or the two panes share it at splitRow (one above the other) or splitColumn (side by
// side).
#include "display/pane_layout.h"

#include "base/settings.h"
#include "display/pane_rendering.h"
#include "display/panes.h"
#include "display/screen_writer.h"

namespace {

TextId otherText(TextId t) {
  return t == 0 ? 1 : 0;
}

bool bothShown() {
  return textIsShown(0) && textIsShown(1);
}

void placePane(TextId t, int16_t column, int16_t row, int16_t width, int16_t height) {
  Pane& pane = panes[t];
  pane.originColumn = column;
  pane.originRow = row;
  pane.paneWidth = width;
  pane.paneHeight = height;
}

}  // namespace

void showSinglePane(TextId t) {
  const TextId other = otherText(t);
  textSetVisibility(t, TEXT_SHOWN);
  if (textIsShown(other)) textSetVisibility(other, TEXT_NOT_SHOWN);
  placePane(t, 0, 0, EditorSettings.screenColumns, EditorSettings.screenRows);
  refitPane(t);
}

void splitPanes(TextId t) {
  const TextId other = otherText(t);
  markCursor(0, MARKS_HIDDEN);
  markCursor(1, MARKS_HIDDEN);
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
  textSetVisibility(t, TEXT_SHOWN);
  textSetVisibility(other, TEXT_SHOWN);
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
    markCursor(t, MARKS_HIDDEN);
    return other;
  }
  if (textState[other].visibility == TEXT_NOT_SHOWN) {
    textSetVisibility(t, TEXT_NOT_SHOWN);
    showSinglePane(other);
    return other;
  }
  return t;
}

void refitPane(TextId t) {
  Pane& pane = panes[t];
  markCursor(t, MARKS_HIDDEN);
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
  if (textIsShown(0)) refitPane(0);
  if (textIsShown(1)) refitPane(1);
}
