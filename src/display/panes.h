// Pane layout: where the two editable texts lie on the screen, the split between them, which
// pane is active, and bringing a cursor back inside a pane whose size changed.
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

// Directions of resizeSplit.
constexpr int16_t SPLIT_UP = 0;
constexpr int16_t SPLIT_RIGHT = 1;
constexpr int16_t SPLIT_DOWN = 2;
constexpr int16_t SPLIT_LEFT = 3;

// Smallest pane a split leaves: rows one above the other, columns of the left pane side by side.
constexpr int16_t SPLIT_MIN_ROWS = 6;
constexpr int16_t SPLIT_MIN_COLUMNS = 12;

int16_t textRows(TextId t);     // paneHeight − 1 − gaugeRows
int16_t textColumns(TextId t);  // paneWidth − 1 − lineNumberColumns

// Shows t alone over the whole editing area; the other text, if shown, becomes hidden.
void showSinglePane(TextId t);
// Shows both texts, t on top (splitSideBySide 0) or on the left (1), and draws both.
void splitPanes(TextId t);
// Moves the split by one step in direction (SPLIT_UP ... SPLIT_LEFT) within its limits and lays
// both panes out again; nothing unless both texts are shown.
void resizeSplit(int16_t direction);
// The text active after the pane-switch key, t being the active one now.
TextId switchPane(TextId t);
// Brings the cursor back inside t's pane, draws the separator, the status line and the pane.
void refitPane(TextId t);
// refitPane of each shown text.
void refitShownPanes();

// A freshly opened text's view: cursor at the first row and column, no sideways scroll, line 0
// on top (the origin and size come from showSinglePane).
void clearPaneView(TextId t);

// nullptr when t's pane holds its invariants (see the top of this file), else the first fault.
// A closed text is not checked; a hidden one only for its view (anchor, current, cursor row).
const char* paneInvariantFault(TextId t);

// Both panes back to zero.
void resetPanes();
