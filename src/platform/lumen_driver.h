// The Lumen text driver as the editor sees it: the record of what the driver reported
// (LumenState) and one thin procedure per interrupt 18h request. The procedures only load
// registers and read back what the request returns; deciding when to call them belongs to the
// start-up code, the screen writer and the keyboard.
//
// A cellIndex is row × columns + column in 16 bits; requests take it doubled (a byte offset into
// the planes).
#pragma once

#include <cstdint>

#include "platform/machine_access.h"

struct LumenState {
  uint16_t columns;         // cells per screen row
  uint16_t rows;            // driver rows minus the function-key line
  uint16_t characterPlane;  // segment of the character words
  uint16_t attributePlane;  // segment of the attribute words (right after the character plane)
  // Top of the SaveStack: its segment is the 32,768-byte block (which starts at offset 0),
  // its offset the first free byte. Null until the block is obtained.
  FarAddress saveStack;
  uint16_t modeWord;      // driver mode read at the last successful start; 0 when none is known
  uint16_t savedSetting;  // value of setting 25F4h found at start, given back at the end
};

extern LumenState lumenState;

void resetLumenState();

// AX=25FFh: the driver's size (rows counting the function-key line). False when the driver is
// not in its mode (AX comes back unchanged); the outputs are then left alone.
bool lumenQuerySize(uint16_t& columns, uint16_t& driverRows);
// AX=25F0h: back to `mode`. False when the driver refuses (AX FFFFh).
bool lumenSetMode(uint16_t mode);
// AX=25F2h.
uint16_t lumenGetMode();
// AX=25F3h: scan lines per character row and the cursor's first and last line.
void lumenGetCursorValues(uint8_t& scanLines, uint8_t& firstLine, uint8_t& lastLine);
// AX=25F4h: sets the driver setting, returns the previous value.
uint16_t lumenExchangeSetting(uint16_t value);
// AX=2501h: segment of the character plane and the size of one plane in bytes.
void lumenGetTextMemory(uint16_t& characterSegment, uint16_t& planeBytes);
// AH=1Eh: cursor form from `firstLine` to `lastLine` (scan lines of a character row).
void lumenSetCursorForm(uint8_t firstLine, uint8_t lastLine);
// AH=27h AL=00h: the driver takes the whole screen (take true) or gives it back to DOS.
void lumenSetScreen(uint8_t columns, uint8_t rows, bool take);

enum LumenMoveAxis : uint8_t {
  LUMEN_MOVE_ROWS = 0x01,     // the block moves up or down
  LUMEN_MOVE_COLUMNS = 0x02,  // the block moves left or right
};
// AH=27h AL=01h/02h: moves a width × height block by `distance` rows or columns, processing from
// `firstCell` forwards (up or left: firstCell is the top-left cell) or backwards (down or right:
// the bottom-right cell). The driver shows the result and blanks the uncovered strip.
void lumenMoveBlock(LumenMoveAxis axis, uint8_t width, uint8_t height, uint16_t distance,
                    uint16_t firstCell, bool backward);
// AH=28h AL=E1h: writes and shows one character in a cell (the recording indicator).
void lumenShowCell(uint16_t cellIndex, uint8_t character);
// AH=FEh: shows `cells` cells from the planes, starting at `cellIndex`.
void lumenShowRun(uint16_t cellIndex, uint16_t cells);
// AH=FFh: shows a rectangle from the planes: top-left cell, last column offset (width − 1) and
// number of rows.
void lumenShowRectangle(uint16_t cellIndex, uint8_t lastColumnOffset, uint8_t rows);
