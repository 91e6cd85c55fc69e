// Drawing a pane and moving the view of its text: the status line, the gauge with the column
// indicator, the text rows with line numbers and line-end marks in the range colours, the
// cursor marks, the scrolls (one block move plus the uncovered strip) and the mapping between
// display columns and byte positions of the current line.
//
// drawRowSpan draws the text's current line, so callers make the right line current first.
// drawRows leaves another line current; redrawPane, jumpTo, moveCursorToColumn, the scrolls and
// the sideways shifts end with the line of the cursor row current.
//
// The cursor marks are reverse-video flips (line-number field and gauge cell of the cursor) plus
// the text cursor; every routine that draws or moves cells of a pane takes them away first.
#pragma once

#include <cstdint>

#include "store/line_list.h"

// Set by the main loop: the marked range of lines (0-based, signed; rangeEnd −1 marks nothing),
// drawing suspended while a range is marked (the view still moves, nothing is drawn), and a
// redraw of the current pane asked for by the search.
extern int16_t rangeStart;
extern int16_t rangeEnd;
extern int16_t drawingSuspended;
extern int16_t redrawRequested;

struct CursorMarkState {
  uint16_t shown;       // 1 while the marks and the cursor are shown
  uint16_t markColumn;  // screen column of the marked gauge cell
  uint16_t markRow;     // screen row of the marked line-number field
  // The cells flipped when the marks were shown, so that taking them away restores exactly
  // those even after the pane was laid out anew: CURSOR_MARK_NONE where nothing was flipped.
  uint16_t numberColumn;  // first line-number cell, in row markRow
  uint16_t numberCells;
  uint16_t gaugeRow;  // the gauge cell, in column markColumn
};
constexpr uint16_t CURSOR_MARK_NONE = 0xFFFF;
extern CursorMarkState CursorMark;

// Cell codes of the line-end marks.
constexpr uint8_t MARK_LINE_END = 0x1F;   // LINE_CRLF
constexpr uint8_t MARK_CONTINUED = 0x1C;  // LINE_CONTINUED
constexpr uint8_t MARK_TEXT_END = 0x1D;   // LINE_EOF

// Fills LineBuffer with the display form of the StoredLine; returns its display width.
uint16_t expandLine(const uint8_t* line);
// Sets cursorByte to the character of the current line covering goalColumn; returns the column
// where that character starts.
uint16_t cursorColumnFromGoal(TextId t);
// Puts the cursor on display column `column` of the current line, shifting the view sideways
// when the column is outside the text area.
void moveCursorToColumn(TextId t, uint16_t column);
// Gauge, column indicator and every text row (not the status line or the separator).
void redrawPane(TextId t);
// Shows line `line` (the last line when the text is shorter) with the cursor at `column`.
void jumpTo(TextId t, uint16_t line, uint16_t column);
// Later lines come into view, by up to n (< textRows) lines; returns the lines scrolled.
uint16_t scrollForward(TextId t, uint16_t n);
// Earlier lines come into view, by up to n (< textRows) lines; returns the lines scrolled.
uint16_t scrollBack(TextId t, uint16_t n);
// hScroll grows by n (the text moves left).
void shiftViewRight(TextId t, uint16_t n);
// hScroll shrinks by n (the text moves right).
void shiftViewLeft(TextId t, uint16_t n);
// count text rows from `row`, with line numbers; rows after the text's end blank.
void drawRows(TextId t, int16_t row, int16_t count);
// count text columns from `column` of text row `row`, showing the current line.
void drawRowSpan(TextId t, int16_t column, int16_t row, int16_t count);
void drawLineNumber(TextId t, int16_t row, uint8_t colour);
// count gauge cells from text column `column`.
void drawGauge(TextId t, int16_t column, int16_t count);
void drawColumnIndicator(TextId t);
void drawStatusLine(TextId t);
// markCursor's show argument.
constexpr int16_t MARKS_HIDDEN = 0;
constexpr int16_t MARKS_SHOWN = 1;
// MARKS_SHOWN: marks and cursor at the cursor of t (old marks flipped back first); MARKS_HIDDEN:
// taken away.
void markCursor(TextId t, int16_t show);

// The range, the suspension, the redraw request and the cursor marks back to their start.
void resetPaneRendering();
