// The check that tests (and random runs) make after every editing step of an editable text.
#pragma once

#include "store/line_list.h"

// nullptr when text t holds its invariants, else a description of the first fault found:
// the list is sound and ends in its only LINE_EOF line (textInvariantFault), the pane's fields
// are in range (paneInvariantFault), no stored line is wider than maxLineLength columns, the
// current line is the line in the cursor row, topLineNumber is the number of the line after the
// anchor, cursorByte is a character start of the current line, and hScroll + cursorColumn is
// its display column.
const char* editInvariantFault(TextId t);
