// Showing texts in panes: one text alone over the editing area, both split one above the other
// or side by side, moving the split, switching the active pane, and bringing a cursor back inside
// a pane whose size changed. Each operation draws what it laid out.
#pragma once

#include <cstdint>

#include "store/line_list.h"

// Directions of resizeSplit.
constexpr int16_t SPLIT_UP = 0;
constexpr int16_t SPLIT_RIGHT = 1;
constexpr int16_t SPLIT_DOWN = 2;
constexpr int16_t SPLIT_LEFT = 3;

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
