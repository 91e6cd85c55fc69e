#include "host/glyph_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "machine/base/shift_jis.h"
#include "machine/base/utf8.h"

namespace {

// Cell words of a Shift-JIS character, as the screen writer stores them.
void cellsOfShiftJis(uint8_t lead, uint8_t trail, uint16_t& left, uint16_t& right) {
  uint8_t first = lead >= 0xA0 ? static_cast<uint8_t>(lead - 0x40) : lead;
  first = static_cast<uint8_t>((first - 0x71) * 2 + 1);
  uint8_t second = trail >= 0x7F ? static_cast<uint8_t>(trail - 1) : trail;
  second = static_cast<uint8_t>(second - 0x1F);
  if (second >= 0x7F) {
    second = static_cast<uint8_t>(second - 0x5E);
    ++first;
  }
  left = static_cast<uint16_t>(second << 8 | (first - 0x20));
  right = left | 0x0080;
}

// True when `text` is exactly one UTF-8 character that is not a control character.
bool isOnePrintableCharacter(const std::string& text) {
  if (text.empty() || pc98::utf8CharacterLength(text) != text.size()) return false;
  const auto lead = static_cast<uint8_t>(text[0]);
  if (lead < 0x20 || lead == 0x7F) return false;
  // C1 controls U+0080-U+009F are C2 80 - C2 9F.
  if (lead == 0xC2 && static_cast<uint8_t>(text[1]) < 0xA0) return false;
  return true;
}

TEST(GlyphTable, EverySingleByteCodeIsOneVisibleCell) {
  for (int code = 0; code < 256; ++code) {
    const host::Glyph glyph = host::glyphForCell(static_cast<uint16_t>(code));
    EXPECT_EQ(glyph.width, 1) << "code " << code;
    EXPECT_TRUE(isOnePrintableCharacter(glyph.utf8)) << "code " << code << ": " << glyph.utf8;
  }
}

TEST(GlyphTable, ChosenSymbols) {
  const struct {
    uint16_t word;
    const char* utf8;
  } cases[] = {
      {0x0000, " "}, {0x0020, " "}, {0x0041, "A"}, {0x005C, "\\"}, {0x007E, "~"},
      {0x001C, "→"}, {0x001D, "←"}, {0x001E, "↑"}, {0x001F, "↓"},  {0x0009, "»"},
      {0x0080, "⋅"}, {0x0001, "␁"}, {0x001B, "␛"}, {0x007F, "␡"},  {0x00A1, "｡"},
      {0x00B1, "ｱ"}, {0x00DF, "ﾟ"}, {0x0081, "␦"}, {0x00A0, "␦"},  {0x00FD, "␦"},
  };
  for (const auto& c : cases)
    EXPECT_STREQ(host::glyphForCell(c.word).utf8, c.utf8) << "word " << std::hex << c.word;
}

// Shift-JIS bytes -> cells -> glyph (the table made at build time) gives what the C library's
// CP932 converter says, and the glyph converts back to a Shift-JIS code of the same glyph: JIS X
// 0208 with the NEC rows and the IBM extensions FA40-FC4B.
TEST(GlyphTable, DoubleByteRoundTrips) {
  int converted = 0;
  for (int lead = 0x81; lead <= 0xFC; ++lead) {
    if ((lead >= 0xA0 && lead < 0xE0) || (lead >= 0xF0 && lead < 0xFA)) continue;
    for (int trail = 0x40; trail <= 0xFC; ++trail) {
      if (trail == 0x7F) continue;
      uint16_t left, right;
      cellsOfShiftJis(static_cast<uint8_t>(lead), static_cast<uint8_t>(trail), left, right);
      const host::Glyph glyph = host::glyphForCell(left);
      const host::Glyph rightGlyph = host::glyphForCell(right);
      ASSERT_EQ(glyph.width, 2) << std::hex << lead << trail;
      ASSERT_EQ(rightGlyph.width, 0) << std::hex << lead << trail;
      EXPECT_STREQ(rightGlyph.utf8, "");
      ASSERT_TRUE(isOnePrintableCharacter(glyph.utf8)) << std::hex << lead << trail;
      const char bytes[2] = {static_cast<char>(lead), static_cast<char>(trail)};
      std::string expected = pc98::shiftJisToUtf8Lossy(std::string_view(bytes, 2));
      if (expected == "?") {
        EXPECT_STREQ(glyph.utf8, "〓") << std::hex << lead << trail;
        continue;
      }
      EXPECT_EQ(glyph.utf8, expected) << std::hex << lead << trail;
      uint16_t back = 0;
      ASSERT_TRUE(pc98::utf8CharacterToShiftJis(glyph.utf8, back)) << glyph.utf8;
      const char backBytes[2] = {static_cast<char>(back >> 8), static_cast<char>(back)};
      EXPECT_EQ(pc98::shiftJisToUtf8Lossy(std::string_view(backBytes, 2)), expected);
      ++converted;
    }
  }
  EXPECT_GT(converted, 7000 + 380);  // JIS X 0208, the CP932 additions, the IBM extensions
  uint16_t left, right;
  cellsOfShiftJis(0x82, 0xA0, left, right);
  EXPECT_EQ(left, 0x2204);
  const struct {
    uint8_t lead, trail;
    const char* utf8;
  } cases[] = {
      {0x82, 0xA0, "あ"}, {0xFB, 0xFC, "髙"},  // an IBM extension
      {0xEE, 0xE0, "髙"},                      // its NEC-selected copy
      {0xFA, 0x40, "ⅰ"},  {0xFC, 0x4B, "黑"},  // the last one
      {0xFC, 0x4C, "〓"},                      // none after it
      {0xF0, 0x40, "〓"},                      // the user-defined rows
  };
  for (const auto& c : cases) {
    cellsOfShiftJis(c.lead, c.trail, left, right);
    EXPECT_STREQ(host::glyphForCell(left).utf8, c.utf8) << std::hex << int{c.lead} << int{c.trail};
    EXPECT_EQ(host::glyphForCell(left).width, 2);
  }
}

TEST(GlyphTable, CodesOutsideJisAreReplaced) {
  for (uint16_t word : {0x215F, 0x217F, 0x0001 | 0x2000, 0x7F01, 0xFF01}) {
    const host::Glyph glyph = host::glyphForCell(static_cast<uint16_t>(word));
    EXPECT_STREQ(glyph.utf8, "〓") << std::hex << word;
    EXPECT_EQ(glyph.width, 2) << std::hex << word;
  }
}

}  // namespace
