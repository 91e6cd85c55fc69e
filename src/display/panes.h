// Pane geometry: where each editable text's pane lies on the screen, the size of its text area,
// and the view of its text (cursor row and column, sideways scroll, first line shown). Showing
// and splitting panes is pane_layout.h; drawing them is pane_rendering.h.
//
// A pane (originColumn, originRow, paneWidth × paneHeight) holds, from its top: the status line,
// the gauge row (when gaugeRows is 1), then textRows text rows. Each text row starts with
// lineNumberColumns cells of line number, then textColumns cells of text; the pane's last column
// is the separator (blanks in attrShadow).
//
// Invariants after every pane operation and every editing operation: 0 <= cursorRow < textRows,
// 0 <= cursorColumn < textColumns, topLineNumber is the number of the line after the text's
// anchor, and the cursor row holds a line of the text, which is the current line
// (paneInvariantFault checks them).
#pragma once

#include <cstdint>

#include "store/line_list.h"

struct Pane {
  int16_t originColumn;   // screen column of the left edge
  int16_t originRow;      // screen row of the status line
  int16_t paneWidth;      // columns, the separator included
  int16_t paneHeight;     // rows, status line and gauge included
  int16_t cursorRow;      // text row of the cursor, 0-based
  int16_t cursorColumn;   // text column of the cursor, 0-based
  int16_t hScroll;        // display column shown in the first text column
  int16_t topLineNumber;  // 0-based number of the line in the first text row
};

constexpr TextId PANE_COUNT = 2;  // the editable texts; the cut buffer has no pane
extern Pane panes[PANE_COUNT];

// Smallest pane a split leaves: rows one above the other, columns of the left pane side by side.
constexpr int16_t SPLIT_MIN_ROWS = 6;
constexpr int16_t SPLIT_MIN_COLUMNS = 12;

int16_t textRows(TextId t);     // paneHeight − 1 − gaugeRows
int16_t textColumns(TextId t);  // paneWidth − 1 − lineNumberColumns

// The 0-based number of the line the cursor stands on.
inline int16_t cursorLineNumber(TextId t) {
  return static_cast<int16_t>(panes[t].topLineNumber + panes[t].cursorRow);
}

// A freshly opened text's view: cursor at the first row and column, no sideways scroll, line 0
// on top (the origin and size come from showSinglePane).
void clearPaneView(TextId t);

// nullptr when t's pane holds its invariants (see the top of this file), else the first fault.
// A closed text is not checked; a hidden one only for its view (anchor, current, cursor row).
const char* paneInvariantFault(TextId t);

// Both panes back to zero.
void resetPanes();
