/*
 * Checks the conversions between Shift-JIS and UTF-8 or single code points. Whole strings go both
 * ways from one table, so a row also covers the round trip, and input that is broken or has no
 * code must make the call return false. The single-character calls report failure in the same way
 * and hand back a two-byte code as one number, lead byte in the high half.
 */
#include "machine/base/shift_jis.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ShiftJis, TextsConvertWholeBothWaysOrNotAtAll) {
  struct Case {
    const char* name;
    std::string utf8;
    std::string shiftJis;
  } cases[] = {
      {"ascii keeps backslash and tilde", "a\\b~c", "a\\b~c"},
      {"hiragana", "\xE3\x81\x82", "\x82\xA0"},
      {"half-width katakana", "\xEF\xBD\xB6", "\xB6"},
      {"mixed", "x\xE6\xBC\xA2y", "x\x8A\xBFy"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_TRUE(pc98::utf8ToShiftJis(c.utf8, out)) << c.name;
    EXPECT_EQ(out, c.shiftJis) << c.name;
    // The call gets the string still holding the first result, so the comparison below also shows
    // that a conversion replaces its output and does not append to it.
    EXPECT_TRUE(pc98::shiftJisToUtf8(c.shiftJis, out)) << c.name;
    EXPECT_EQ(out, c.utf8) << c.name;
  }
  std::string out;
  EXPECT_FALSE(pc98::utf8ToShiftJis("a\xF0\x9F\x98\x80", out));  // an emoji has no code
  EXPECT_FALSE(pc98::utf8ToShiftJis("a\xC3", out));              // cut UTF-8
  EXPECT_FALSE(pc98::utf8ToShiftJis("\xED\xA0\x80", out));       // a surrogate
  EXPECT_FALSE(pc98::shiftJisToUtf8("a\x82", out));              // a lead byte alone
  EXPECT_FALSE(pc98::shiftJisToUtf8("\x85\x40", out));           // an unassigned pair
}

// The terminal's key decoder types each decoded code point through this.
TEST(ShiftJis, CodePointsGiveTheirCodeOrNone) {
  struct Row {
    const char32_t codePoint;
    bool converts;
    uint16_t shiftJis;
  };
  // The last two values are plain numbers because a character literal cannot name a surrogate or a
  // value above U+10FFFF.
  const Row rows[] = {{U'A', true, 0x41},    {U'\\', true, 0x5C},       {U'ｱ', true, 0xB1},
                      {U'あ', true, 0x82A0}, {U'〜', true, 0x8160},     {U'①', true, 0x8740},
                      {U'€', false, 0},      {U'\U0001F600', false, 0}, {0xD800, false, 0},
                      {0x110000, false, 0}};
  for (const Row& row : rows) {
    uint16_t code = 0;
    EXPECT_EQ(pc98::unicodeToShiftJis(row.codePoint, code), row.converts)
        << "U+" << std::hex << static_cast<uint32_t>(row.codePoint);
    // What a failed conversion leaves in the code is not pinned down.
    if (row.converts) {
      EXPECT_EQ(code, row.shiftJis);
    }
  }
}

TEST(ShiftJis, OneUtf8CharacterGivesItsCodeTwoGiveNone) {
  uint16_t code = 0;
  EXPECT_TRUE(pc98::utf8CharacterToShiftJis("髙", code));
  EXPECT_EQ(code, 0xFBFC);
  // Two single-byte characters make two bytes too, but no code.
  EXPECT_FALSE(pc98::utf8CharacterToShiftJis("ab", code));
  EXPECT_FALSE(pc98::utf8CharacterToShiftJis("", code));
}

}  // namespace
