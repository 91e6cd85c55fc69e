/*
 * Checks strict UTF-8 decoding of one character, the encoder that reverses it, and the test of
 * whole texts. A table gives the bytes with the expected kind, length and code point, and complete
 * characters are encoded again to get the same bytes.
 */
#include "machine/base/utf8.h"

#include <gtest/gtest.h>

namespace {

using Kind = pc98::Utf8Character::Kind;

// For bytes that are not a complete character, the length is how many to drop before decoding goes
// on, and the code point is not compared. E6 97 followed by "a" drops 2 and keeps the "a"; E0 80
// AF drops only the E0, since 80 cannot follow it.
struct DecodeCase {
  const char* name;
  std::string bytes;
  Kind kind;
  uint8_t length;
  uint32_t codePoint;
};

TEST(Utf8, DecodesStrictlyAndSaysHowMuchToDrop) {
  const DecodeCase cases[] = {
      {"ascii", "a", Kind::Complete, 1, 'a'},
      {"two bytes", "\xC3\xA9", Kind::Complete, 2, 0xE9},
      {"three bytes", "\xE6\x97\xA5", Kind::Complete, 3, 0x65E5},
      {"four bytes", "\xF0\x9F\x98\x80", Kind::Complete, 4, 0x1F600},
      {"last scalar value", "\xF4\x8F\xBF\xBF", Kind::Complete, 4, 0x10FFFF},
      {"overlong two", "\xC0\xAF", Kind::Invalid, 1, 0},
      {"overlong three", "\xE0\x80\xAF", Kind::Invalid, 1, 0},
      {"surrogate", "\xED\xA0\x80", Kind::Invalid, 1, 0},
      {"above U+10FFFF", "\xF4\x90\x80\x80", Kind::Invalid, 1, 0},
      {"lone continuation", "\x80", Kind::Invalid, 1, 0},
      {"broken third byte",
       "\xE6\x97"
       "a",
       Kind::Invalid, 2, 0},
      {"truncated", "\xE6\x97", Kind::Truncated, 2, 0},
  };
  for (const DecodeCase& c : cases) {
    const pc98::Utf8Character character = pc98::decodeUtf8(c.bytes);
    EXPECT_EQ(character.kind, c.kind) << c.name;
    EXPECT_EQ(character.length, c.length) << c.name;
    if (c.kind == Kind::Complete) {
      EXPECT_EQ(character.codePoint, c.codePoint) << c.name;
      std::string encoded;
      pc98::appendUtf8(encoded, c.codePoint);
      EXPECT_EQ(encoded, c.bytes) << c.name;
    }
  }
}

TEST(Utf8, WholeTextsAreValidOnlyWhenEveryCharacterIs) {
  EXPECT_TRUE(pc98::isUtf8(""));
  EXPECT_TRUE(pc98::isUtf8("plain \xE6\x97\xA5\xE6\x9C\xAC text"));
  EXPECT_FALSE(pc98::isUtf8("\x93\xFA\x96\x7B"));  // Shift-JIS
  EXPECT_FALSE(pc98::isUtf8("ends inside \xE6\x97"));
}

}  // namespace
