/*
 * Checks the conversions between UTF-8 and Shift-JIS, for whole strings and for single code
 * points. Good strings go both ways and must come back unchanged, while one bad character makes
 * the whole conversion return false.
 */
#include "machine/shift_jis.h"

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
    // Both directions write to the same string, so the second call must replace what the first
    // left there and not append to it.
    std::string out;
    EXPECT_TRUE(pc98::utf8ToShiftJis(c.utf8, out)) << c.name;
    EXPECT_EQ(out, c.shiftJis) << c.name;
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

TEST(ShiftJis, CodePointsGiveTheirCodeOrNone) {
  uint16_t code = 0;
  EXPECT_TRUE(pc98::unicodeToShiftJis('A', code));
  EXPECT_EQ(code, 'A');
  EXPECT_TRUE(pc98::unicodeToShiftJis(0x3042, code));  // あ
  EXPECT_EQ(code, 0x82A0);
  EXPECT_TRUE(pc98::unicodeToShiftJis(0xFF76, code));  // ｶ
  // A single-byte code comes back with a zero high byte, unlike the two-byte 82A0h above.
  EXPECT_EQ(code, 0xB6);
  EXPECT_FALSE(pc98::unicodeToShiftJis(0x1F600, code));
  // Surrogates are not characters, and 110000h is one past the last code point, 10FFFFh.
  EXPECT_FALSE(pc98::unicodeToShiftJis(0xD800, code));
  EXPECT_FALSE(pc98::unicodeToShiftJis(0x110000, code));
}

}  // namespace
