// The line-range commands: whole lines move between a text and the cut buffer (TextId 2). The
// range is the marked one, rangeStart to rangeEnd (display/pane_rendering.h); the main loop
// marks it.
#pragma once

#include <cstdint>

#include "store/line_list.h"

// Every line of the range moves from text t to the cut buffer, which held nothing else before.
// A range that ends with the text's LINE_EOF line leaves the text an empty LINE_EOF line. Without
// memory the cut stops at the first line it cannot move, and no line is doubled. With
// the cursor at the range's end the pane goes back to the view where the marking began
// (anchorTopLine, anchorRow).
void cutRange(TextId t, int16_t anchorTopLine, int16_t anchorRow);
// Every line of the range is copied from text t to the cut buffer, which held nothing else
// before; t's view and current line stay.
void copyRange(TextId t);
// The cut buffer's lines go in above the cursor line of text t; the cursor stands on the first of
// them. Without memory for all of them only whole lines go in.
void pasteCutBuffer(TextId t);
