#include "host/terminal/palette.h"

#include <array>
#include <cstddef>

namespace host {

namespace {

// Foregrounds in PC-98 order (black, blue, red, magenta, green, cyan, yellow, white): bright
// shades, so that text stays legible on every background below.
constexpr std::array<short, 8> FOREGROUND_256 = {16, 69, 203, 207, 83, 87, 227, 231};
// The same colours as ANSI numbers (0 black 1 red 2 green 3 yellow 4 blue 5 magenta 6 cyan 7
// white).
constexpr std::array<short, 8> FOREGROUND_ANSI = {0, 4, 1, 5, 2, 6, 3, 7};

// Background numbers. The editor's colour table uses 0 (shadows, titles), 2 (window bodies, pane
// titles, line numbers), 4 (the text area), 7 (notice frames), 8 (selection, marked range),
// 10 (frames in monochrome), 11 (frames), 13 (error frames) and 15 (the marked line-end mark);
// these are chosen to be distinct from each other and to carry their foregrounds legibly.
constexpr std::array<short, 16> BACKGROUND_256 = {
    16,   // 0 black
    18,   // 1 blue
    238,  // 2 dark grey: window bodies
    53,   // 3 dark magenta
    17,   // 4 navy: the text area
    23,   // 5 dark cyan
    58,   // 6 olive
    250,  // 7 light grey: notice frames
    90,   // 8 purple: selection and marked range
    62,   // 9 slate blue
    245,  // 10 grey: frames in monochrome
    37,   // 11 teal: window frames
    71,   // 12 green
    167,  // 13 red: error frames
    178,  // 14 amber
    255,  // 15 near white
};
// With eight colours the same roles get the nearest ANSI colour that keeps them apart: window
// bodies black, text area blue, frames cyan, selection magenta, errors red, notices white, the
// marked line-end mark yellow.
constexpr std::array<short, 16> BACKGROUND_ANSI = {0, 4, 0, 5, 4, 6, 3, 7, 5, 4, 7, 6, 2, 1, 3, 3};
// On a monochrome terminal light backgrounds become reverse video, and so does the selection
// and marked range (8), which would otherwise look like the body or text around it.
constexpr std::array<bool, 16> BACKGROUND_LIGHT = {false, false, false, false, false, false,
                                                   false, true,  true,  false, true,  true,
                                                   false, true,  true,  true};

}  // namespace

ColourDepth colourDepthFor(int colours) {
  if (colours >= 256) return ColourDepth::TwoFiftySix;
  if (colours >= 16) return ColourDepth::Sixteen;
  if (colours >= 8) return ColourDepth::Eight;
  return ColourDepth::Monochrome;
}

CellLook cellLook(uint16_t attributeWord, ColourDepth depth) {
  CellLook look;
  unsigned foreground = (attributeWord >> 5) & 7;
  unsigned background = (attributeWord >> 8) & 0x0F;
  look.reverse = (attributeWord & 0x04) != 0;
  look.underline = (attributeWord & 0x08) != 0;
  look.hidden = (attributeWord & 0x01) == 0;
  switch (depth) {
    case ColourDepth::TwoFiftySix:
      look.foreground = FOREGROUND_256[foreground];
      look.background = BACKGROUND_256[background];
      break;
    case ColourDepth::Sixteen:
      look.foreground = static_cast<short>(foreground == 0 ? 0 : 8 + FOREGROUND_ANSI[foreground]);
      look.background = BACKGROUND_ANSI[background];
      break;
    case ColourDepth::Eight:
      look.foreground = FOREGROUND_ANSI[foreground];
      look.background = BACKGROUND_ANSI[background];
      look.bold = foreground != 0;
      break;
    case ColourDepth::Monochrome:
      look.reverse = look.reverse != BACKGROUND_LIGHT[background];
      break;
  }
  return look;
}

Rgb rgbOfColour256(int colour) {
  static constexpr std::array<Rgb, 16> ANSI = {{{0, 0, 0},
                                                {205, 0, 0},
                                                {0, 205, 0},
                                                {205, 205, 0},
                                                {0, 0, 238},
                                                {205, 0, 205},
                                                {0, 205, 205},
                                                {229, 229, 229},
                                                {127, 127, 127},
                                                {255, 0, 0},
                                                {0, 255, 0},
                                                {255, 255, 0},
                                                {92, 92, 255},
                                                {255, 0, 255},
                                                {0, 255, 255},
                                                {255, 255, 255}}};
  if (colour < 16) return ANSI[static_cast<std::size_t>(colour < 0 ? 0 : colour)];
  if (colour >= 232) {
    auto level = static_cast<uint8_t>(8 + 10 * (colour - 232));
    return {level, level, level};
  }
  static constexpr std::array<uint8_t, 6> LEVELS = {0, 95, 135, 175, 215, 255};
  int cube = colour - 16;
  return {LEVELS[static_cast<std::size_t>(cube / 36)],
          LEVELS[static_cast<std::size_t>(cube / 6 % 6)],
          LEVELS[static_cast<std::size_t>(cube % 6)]};
}

}  // namespace host
