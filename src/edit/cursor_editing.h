// Moving the text cursor of an editable text and changing the characters of its current line.
//
// The cursor is kept twice: as cursorByte, a byte index into the current StoredLine that is
// always a character start or the line's end (never a second byte of a double-byte character),
// and as goalColumn, the display column vertical moves aim at. Every change of a line goes
// through refoldLine, which keeps every stored line within maxLineLength display columns by
// re-cutting runs of LINE_CONTINUED lines; a character is never cut.
//
// All operations take the TextId of an editable text (0 or 1) and end with the line of the
// cursor row current. The caller (the key dispatch) sets the modified flag.
#pragma once

#include <cstdint>

#include "store/line_list.h"

// What a cursor move did.
enum CursorMove : int16_t {
  CURSOR_MOVED,
  CURSOR_STAYED,         // cursorUp, cursorDown: there is no line to move to
  CURSOR_OVER_LINE_END,  // cursorRight at a line's end: on to the next line's start, if any
};

// One character right; at the end of a line to the start of the next line.
CursorMove cursorRight(TextId t);
// One character left; at the start of a line to the end of the previous line.
void cursorLeft(TextId t);
// The previous or next line, the cursor on the character at or before goalColumn (cursorDown
// stays on the last line).
CursorMove cursorUp(TextId t);
CursorMove cursorDown(TextId t);
void cursorLineEnd(TextId t);
void cursorLineStart(TextId t);
// n lines towards the start or the end, scrolling the view first.
void pageUp(TextId t, uint16_t lines);
void pageDown(TextId t, uint16_t lines);
// Right to the next tab stop without changing text; stops at the start of the next line.
void cursorToNextTab(TextId t);
// lineNumber >= 0: the mark takes the current line, then line lineNumber (or the last) is shown
// with the cursor at its start. Negative numbers do nothing.
void jumpToLine(TextId t, int16_t lineNumber);

// Inserts or (in overwrite mode, not at a line end) overwrites one character and steps past it.
// code <= 0xFF is one byte; a larger code is a Shift-JIS pair, first byte in the high half.
// A code that would put a NUL into the line is refused with a beep.
void typeChar(TextId t, uint16_t code);
// Deletes the character at the cursor; at the end of a line joins the next line (not at the end
// of the text).
void deleteChar(TextId t);
// The ASCII letter at the cursor changes case in place; the cursor does not move.
void upperCaseChar(TextId t);
void lowerCaseChar(TextId t);

// Stores the EditBuffer as the current line and re-cuts its logical line: an overflow is pushed
// through the run of continued lines, a continued line pulls text up from the line after it.
// 0 when stored; -1 when memory ran out (or the buffer would overflow): then nothing at all
// changed, the line keeps its old content and no line is lost or duplicated.
[[nodiscard]] int16_t refoldLine(TextId t);
// Loads the EditBuffer with a copy of the current StoredLine; returns the buffer.
uint8_t* loadEditBuffer(TextId t);

// The cursor row from the cursor column to the right edge.
void redrawCursorLine(TextId t);
// The text rows from the cursor row to the bottom; the cursor row's line is current afterwards.
void redrawFromCursorRow(TextId t);
