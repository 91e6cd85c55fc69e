// The colours of the PC-98 text screen on a terminal: the eight foreground colours in PC-98
// digital order and the sixteen background numbers of the driver, for 256-colour, 16-colour,
// 8-colour and monochrome terminals.
#pragma once

#include <cstdint>

namespace host {

enum class ColourDepth { Monochrome, Eight, Sixteen, TwoFiftySix };

// The depth to use on a terminal that reports `colours` colours (0 or less: none).
ColourDepth colourDepthFor(int colours);

// How one cell is drawn: terminal colour numbers (-1 on a monochrome terminal) and attributes.
struct CellLook {
  short foreground = -1;
  short background = -1;
  bool bold = false;     // the bright foreground of a terminal with only eight colours
  bool reverse = false;  // reverse video (also a light background on a monochrome terminal)
  bool underline = false;
  bool hidden = false;  // the attribute's visible bit is clear: the cell shows as a blank
  friend bool operator==(const CellLook&, const CellLook&) = default;
};

// The look of a cell from its attribute word (bit 0 visible, bit 2 reverse, bit 3 underline,
// bits 5-7 foreground, bits 8-11 background number).
CellLook cellLook(uint16_t attributeWord, ColourDepth depth);

// Red, green and blue of an xterm 256-colour number, for judging contrast.
struct Rgb {
  uint8_t red, green, blue;
};
Rgb rgbOfColour256(int colour);

}  // namespace host
