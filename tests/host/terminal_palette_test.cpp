// The terminal palette against the editor's colour table: the roles a user must tell apart get
// different colours at every colour depth, and text stays legible on 256-colour terminals.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "host/terminal/palette.h"

namespace {

using host::CellLook;
using host::ColourDepth;

uint16_t attributeOf(uint8_t colourByte) {
  return static_cast<uint16_t>(0x8000 | ((colourByte >> 4) << 8) | ((colourByte & 7) << 5) | 1);
}

double luminance(int colour) {
  host::Rgb rgb = host::rgbOfColour256(colour);
  auto channel = [](uint8_t value) {
    double c = value / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(rgb.red) + 0.7152 * channel(rgb.green) + 0.0722 * channel(rgb.blue);
}

double contrast(int a, int b) {
  double la = luminance(a), lb = luminance(b);
  if (la < lb) std::swap(la, lb);
  return (la + 0.05) / (lb + 0.05);
}

struct Role {
  const char* name;
  uint8_t colour;
};
// The editor's default colour table with the dialog frames, and the monochrome table (-B).
const std::vector<Role> DEFAULT_ROLES = {
    {"text area", 0x47}, {"window body", 0x27}, {"window frame", 0xB0}, {"title", 0x06},
    {"selection", 0x86}, {"error frame", 0xD0}, {"notice frame", 0x70}, {"range mark", 0xF0},
};
const std::vector<Role> MONOCHROME_ROLES = {
    {"text area", 0x07}, {"window body", 0x27}, {"window frame", 0xA0},
    {"selection", 0x86}, {"error frame", 0xD0}, {"notice frame", 0x70},
};

TEST(TerminalPalette, RolesLookDifferentAtEveryDepth) {
  struct Check {
    ColourDepth depth;
    const std::vector<Role>* roles;
  };
  const Check checks[] = {{ColourDepth::TwoFiftySix, &DEFAULT_ROLES},
                          {ColourDepth::Sixteen, &DEFAULT_ROLES},
                          {ColourDepth::Eight, &DEFAULT_ROLES},
                          {ColourDepth::TwoFiftySix, &MONOCHROME_ROLES}};
  for (const Check& check : checks) {
    const std::vector<Role>& roles = *check.roles;
    for (size_t i = 0; i < roles.size(); ++i) {
      for (size_t j = i + 1; j < roles.size(); ++j) {
        CellLook a = host::cellLook(attributeOf(roles[i].colour), check.depth);
        CellLook b = host::cellLook(attributeOf(roles[j].colour), check.depth);
        EXPECT_FALSE(a == b) << roles[i].name << " and " << roles[j].name << " at depth "
                             << static_cast<int>(check.depth);
      }
    }
  }
  // A monochrome terminal has only reverse video to tell them apart: the highlighted item of a
  // menu against its body, the marked range and a search hit against the text, in either table.
  const std::pair<uint8_t, uint8_t> highlightedOnPlain[] = {
      {0x86, 0x27}, {0x87, 0x47}, {0x87, 0x07}, {0xF0, 0x46}, {0xF0, 0x06}};
  for (auto [highlighted, plain] : highlightedOnPlain) {
    EXPECT_NE(host::cellLook(attributeOf(highlighted), ColourDepth::Monochrome).reverse,
              host::cellLook(attributeOf(plain), ColourDepth::Monochrome).reverse)
        << std::hex << int{highlighted} << " on " << int{plain};
  }
  // The areas that lie side by side on the screen differ in their background, not only in text.
  for (ColourDepth depth : {ColourDepth::TwoFiftySix, ColourDepth::Sixteen, ColourDepth::Eight}) {
    const uint8_t areas[] = {0x47, 0x27, 0xB0, 0x86, 0xD0, 0x70};
    for (uint8_t a : areas) {
      for (uint8_t b : areas) {
        if (a == b) continue;
        EXPECT_NE(host::cellLook(attributeOf(a), depth).background,
                  host::cellLook(attributeOf(b), depth).background)
            << std::hex << int{a} << " and " << int{b} << " depth " << static_cast<int>(depth);
      }
    }
  }
}

TEST(TerminalPalette, EditorColoursAreLegibleOn256Colours) {
  const uint8_t colours[] = {0x06, 0xB0, 0x27, 0x86, 0x25, 0x47, 0x46, 0x44, 0x87,
                             0xF0, 0xA0, 0x05, 0x07, 0x04, 0xD0, 0x70, 0x02};
  for (uint8_t colour : colours) {
    CellLook look = host::cellLook(attributeOf(colour), ColourDepth::TwoFiftySix);
    EXPECT_GE(contrast(look.foreground, look.background), 4.5) << std::hex << int{colour};
  }
}

TEST(TerminalPalette, AttributeBits) {
  CellLook plain = host::cellLook(attributeOf(0x47), ColourDepth::TwoFiftySix);
  CellLook reversed = host::cellLook(attributeOf(0x47) | 0x04, ColourDepth::TwoFiftySix);
  EXPECT_FALSE(plain.reverse);
  EXPECT_TRUE(reversed.reverse);
  EXPECT_EQ(reversed.foreground, plain.foreground);
  EXPECT_TRUE(host::cellLook(attributeOf(0x47) & ~1, ColourDepth::TwoFiftySix).hidden);
  EXPECT_TRUE(host::cellLook(attributeOf(0x47) | 0x08, ColourDepth::Eight).underline);
  // Eight colours: the bright foreground through bold; black stays plain.
  EXPECT_TRUE(host::cellLook(attributeOf(0x46), ColourDepth::Eight).bold);
  EXPECT_FALSE(host::cellLook(attributeOf(0x70), ColourDepth::Eight).bold);
  // Monochrome: frames on light backgrounds become reverse video, the text area stays plain,
  // and a reversed frame cell turns back.
  EXPECT_TRUE(host::cellLook(attributeOf(0xB0), ColourDepth::Monochrome).reverse);
  EXPECT_TRUE(host::cellLook(attributeOf(0xD0), ColourDepth::Monochrome).reverse);
  EXPECT_FALSE(host::cellLook(attributeOf(0x47), ColourDepth::Monochrome).reverse);
  EXPECT_FALSE(host::cellLook(attributeOf(0x70) | 0x04, ColourDepth::Monochrome).reverse);
  EXPECT_EQ(host::colourDepthFor(256), ColourDepth::TwoFiftySix);
  EXPECT_EQ(host::colourDepthFor(8), ColourDepth::Eight);
  EXPECT_EQ(host::colourDepthFor(-1), ColourDepth::Monochrome);
}

}  // namespace
