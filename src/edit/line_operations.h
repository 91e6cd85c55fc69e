// Whole-line operations on the current line of an editable text: insert, delete and bring back,
// split at the cursor, cut at the cursor, and switch how the line ends.
//
// A stored line here is one entry of the list (one fragment of a long logical line); only
// splitLine re-cuts. After each operation the current line is the line in the cursor row and
// cursorByte is a character start of it.
#pragma once

#include <cstdint>

#include "store/line_list.h"

// One StoredLine of the longest kind: kind byte, 255 bytes, NUL.
constexpr uint16_t DELETED_LINE_BYTES = 257;

// The line deleteLine took out last, shared by both texts; starts as the empty LINE_CRLF line.
extern uint8_t DeletedLine[DELETED_LINE_BYTES];

// A copy of storedLine (outside the block store) goes in above the cursor line and becomes the
// cursor line, the cursor on its goal column. Without memory nothing goes in; the rows are
// redrawn.
void insertLine(TextId t, const uint8_t* storedLine);
// The cursor line goes to the DeletedLine and leaves the text; the LINE_EOF line is emptied
// instead, and without memory for that nothing changes.
void deleteLine(TextId t);
// A copy of the DeletedLine goes in above the cursor line (a deleted LINE_EOF line comes back as
// a LINE_CRLF line).
void undeleteLine(TextId t);
// Breaks the cursor line at the cursor; the cursor goes to the start of the second part. Without
// memory the line stays as it was.
void splitLine(TextId t);
// The characters from the cursor to the end of the stored line go; the kind stays.
void deleteToLineEnd(TextId t);
// The characters before the cursor go; the cursor goes to the line start.
void deleteToLineStart(TextId t);
// LINE_CRLF <-> LINE_CONTINUED for the cursor line; a LINE_EOF line is left alone.
void toggleLineKind(TextId t);

// DeletedLine back to the empty LINE_CRLF line (fresh run or test).
void resetLineOperations();
