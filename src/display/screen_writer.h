// The screen writer: the only code that puts cells into the text planes while the editor runs.
//
// The screen is a grid of cells (LumenState: columns × rows, plus the function-key line) held in
// two planes of 16-bit words, a character word and an attribute word per cell. Every change to
// the planes is followed by exactly one driver show request for the run or rectangle it touched;
// a scroll is one driver block move. Boxes stack what they cover on the SaveStack, a block of
// SAVE_STACK_BYTES in DOS memory whose top LumenState keeps.
//
// Invariants: a double-byte character occupies two neighbouring cells of one row, its left-half
// word followed by the same word with RIGHT_HALF_BIT set; a write never leaves a right half
// whose left half it overwrote. The SaveStack's records pair strictly last-in first-out with the
// calls of saveRectangle and restoreRectangle, also when a record had to be refused.
#pragma once

#include <cstdint>

// Character words.
constexpr uint16_t CELL_EMPTY = 0x0000;
constexpr uint16_t CELL_BLANK = 0x0020;
constexpr uint16_t RIGHT_HALF_BIT = 0x0080;

// Attribute word bits the writer itself sets or flips.
constexpr uint16_t ATTRIBUTE_VISIBLE = 0x0001;
constexpr uint16_t ATTRIBUTE_REVERSE = 0x0004;
constexpr uint16_t ATTRIBUTE_CHANGED = 0x8000;  // the driver must draw the cell again

// Cursor shape values for setCursorShape.
constexpr uint16_t CURSOR_SHAPE_FULL = 15;   // full block (overwrite mode)
constexpr uint16_t CURSOR_SHAPE_INSERT = 7;  // lower half (insert mode)
constexpr uint16_t CURSOR_SHAPE_IN_BOX = 0;  // while a box is open

constexpr uint16_t SAVE_STACK_PARAGRAPHS = 2048;
constexpr uint32_t SAVE_STACK_BYTES = 32768;
constexpr uint16_t SAVE_RECORD_TRAILER_BYTES = 8;

struct ScreenWriter {
  uint16_t writePosition;  // cellIndex at which the next writeCells starts
  // Saves refused while not even an empty record fitted; each is answered by one
  // restoreRectangle that restores nothing.
  uint16_t refusedSaves;
};

extern ScreenWriter screenWriter;

void resetScreenWriter();

// First and second JIS X 0208 byte of a Shift-JIS character, as first × 256 + second.
uint16_t sjisToJis(uint8_t lead, uint8_t trail);
// Attribute word for a colour byte (foreground in bits 0-2, background number in bits 4-7).
uint16_t attributeWord(uint8_t colour);
// row × columns + column, in 16 bits.
uint16_t cellIndexAt(uint16_t column, uint16_t row);

void setWritePosition(uint16_t column, uint16_t row);
// Writes up to `count` cells of `text` (NUL-terminated Shift-JIS, from byte `skip`; null: blanks)
// at the write position in `colour`, shows them and advances the write position by the cells
// written. Returns the cells of the run left unwritten because the text ended; those keep their
// old contents.
uint16_t writeCells(uint8_t colour, uint16_t count, const uint8_t* text, uint16_t skip);
// Blanks in `colour` over the rectangle, shown by one request; the write position ends after
// the last row.
void fillRectangle(uint16_t column, uint16_t row, uint16_t width, uint16_t height, uint8_t colour);
// Moves the rectangle at (sourceColumn, sourceRow) to (destinationColumn, destinationRow) by one
// driver block request: vertically when the columns are equal, else horizontally. The driver
// blanks the uncovered strip; the caller draws it.
void moveBlock(uint16_t sourceColumn, uint16_t sourceRow, uint16_t width, uint16_t height,
               uint16_t destinationColumn, uint16_t destinationRow);
// Flips reverse video of `count` cells (twice restores them).
void toggleReverse(uint16_t column, uint16_t row, uint16_t count);

// Obtains the SaveStack from DOS the first time (later calls keep the same block) and empties
// it. 0, or -1 when DOS has no 32,768 bytes.
int16_t saveStackObtain();
// Pushes the rectangle's character and attribute words. 0, or -1 when the record does not fit
// (nothing of the screen is saved; the matching restoreRectangle then restores nothing).
int16_t saveRectangle(uint16_t column, uint16_t row, uint16_t width, uint16_t height);
// Pops the newest record back onto the screen and shows it.
void restoreRectangle();

// Sets the cursor form for `shape`; returns the value remembered for the previous shape, which
// can be handed back to restore that form.
uint16_t setCursorShape(uint16_t shape);
// Puts the console cursor on the cell, or out of sight (one cell beyond the grid) when show is 0.
void placeCursor(uint8_t column, uint8_t row, uint16_t show);
