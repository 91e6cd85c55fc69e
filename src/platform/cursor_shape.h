// The keyboard's global state. For now it holds the cursor values: what the driver reported for
// the cursor at start, the value the screen writer remembers for the last cursor shape it set,
// and the pattern the text display controller gets for the hardware cursor form.
#pragma once

#include <cstdint>

struct KeyboardState {
  uint8_t cursorScanLines;     // scan lines of one character row, as the driver reported them
  uint8_t cursorFirstLine;     // the driver's cursor form at start: first scan line
  uint8_t cursorLastLine;      // and last scan line
  uint8_t rememberedCursor;    // cursor value of the last shape set (0x0F: full block)
  uint16_t cursorFormPattern;  // low byte adds to the start line, high byte is the third parameter
};

extern KeyboardState keyboardState;

constexpr uint8_t REMEMBERED_CURSOR_INITIAL = 0x0F;
constexpr uint16_t CURSOR_FORM_NORMAL = 0x7B00;
constexpr uint16_t CURSOR_FORM_RECORDING = 0x7B20;

void resetKeyboardState();

// Sends the cursor form to the text display controller (ports 60h/62h): the cursor starts at
// line 15 − rememberedCursor of the 16-line character row.
void sendCursorForm();
