// The cursor's shape: what the driver reported for the cursor at start, the value the screen
// writer remembers for the last shape it set, and the pattern the text display controller gets
// for the hardware cursor form (the key recorder's indicator without the driver).
#pragma once

#include <cstdint>

struct CursorShape {
  uint8_t scanLines;        // scan lines of one character row, as the driver reported them
  uint8_t driverFirstLine;  // the driver's cursor form at start: first scan line
  uint8_t driverLastLine;   // and last scan line
  uint8_t remembered;       // cursor value of the last shape set (0x0F: full block)
  uint16_t formPattern;     // low byte adds to the start line, high byte is the third parameter
};

extern CursorShape cursorShape;

constexpr uint8_t REMEMBERED_CURSOR_INITIAL = 0x0F;
constexpr uint16_t CURSOR_FORM_NORMAL = 0x7B00;
constexpr uint16_t CURSOR_FORM_RECORDING = 0x7B20;

void resetCursorShape();

// Sends the cursor form to the text display controller (ports 60h/62h): the cursor starts at
// line 15 − remembered of the 16-line character row.
void sendCursorForm();
