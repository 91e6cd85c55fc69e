/*
 * Exercises the Shift-JIS string helpers through tables of inputs and expected results, from byte
 * classification and bounded copying to TAB expansion, column mapping and decimal conversion. The
 * expected indexes and widths need literals encoded as Shift-JIS, where あ is two bytes and ｱ one.
 * Output buffers are often filled with 'z' first, so a write past the permitted end shows up.
 * Lines for the display routines come from storedLine, whose text starts at index 1. The fixture
 * resets the globals before every case, because TAB results depend on the tab width setting.
 */
#include "base/sjis_strings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/settings.h"
#include "core/editor_state.h"

namespace {

class StringRoutines : public ::testing::Test {
 protected:
  void SetUp() override { resetEditorGlobals(); }
};

// The explicit count lets a comparison cover NULs and the 'z' bytes behind them, where a C string
// comparison would stop.
std::string bytesOf(const uint8_t* text, size_t count) {
  return std::string(reinterpret_cast<const char*>(text), count);
}

// A StoredLine: a LineKind byte (CR) followed by the text.
std::vector<uint8_t> storedLine(const char* text) {
  // The kind byte takes index 0, so text byte k sits at index k + 1; the indexes in the column
  // tests count from there.
  std::vector<uint8_t> line{0x0D};
  for (const char* p = text; *p; ++p) line.push_back(static_cast<uint8_t>(*p));
  line.push_back(0);
  return line;
}

TEST_F(StringRoutines, LeadBytesAreTheTwoShiftJisRanges) {
  struct Row {
    uint8_t byte;
    bool lead;
  };
  // Both ends of the ranges 0x81-0x9F and 0xE0-0xFC are tested with their outside neighbours. The
  // bytes 0xA1-0xDF between them are half-width katakana, single bytes.
  const Row rows[] = {{0x00, false}, {'A', false},  {0x7F, false}, {0x80, false}, {0x81, true},
                      {0x9F, true},  {0xA0, false}, {0xA1, false}, {0xDF, false}, {0xE0, true},
                      {0xFC, true},  {0xFD, false}, {0xFF, false}};
  for (const Row& row : rows)
    EXPECT_EQ(isLeadByte(row.byte), row.lead) << "byte " << std::hex << int(row.byte);
}

TEST_F(StringRoutines, ByteClassWalksFromTheStart) {
  struct Row {
    const char* name;
    const char* text;
    // 0 is a single byte, 1 a lead byte and 2 a trail byte.
    std::vector<int16_t> classes;  // for indexes 0, 1, ...
  };
  // A byte's value alone does not settle its class. In 82 82 A0 the second 82 is already taken as
  // the trail of the first, so A0 stands alone; a scan starting at index 1 would pair it wrongly.
  // A lead byte needs a partner, so one followed by the NUL counts as single.
  const Row rows[] = {
      {"a, あ, b", "aあb", {0, 1, 2, 0}},
      {"lead then a trail with a lead's value", "\x82\x82\xA0", {1, 2, 0}},
      {"half-width katakana are single", "ｱｲ", {0, 0}},
      {"trail byte with an ASCII value", "\x83\x40x", {1, 2, 0}},
      {"lone lead byte before the NUL", "a\x82", {0, 0}},
      {"the NUL and beyond it", "あ", {1, 2, 0, 0}},
  };
  for (const Row& row : rows) {
    for (uint16_t i = 0; i < row.classes.size(); ++i)
      EXPECT_EQ(byteClass(textBytes(row.text), i), row.classes[i]) << row.name << " index " << i;
  }
}

TEST_F(StringRoutines, CopyTextStopsAtMaxEvenWithoutRoomForTheNul) {
  uint8_t out[8];
  std::memset(out, 'z', sizeof out);
  // Four bytes use up the maximum, so no NUL follows and the fifth byte keeps its 'z'. A caller
  // that needs a terminator must leave room for it.
  copyText(out, textBytes("abcdef"), 4);
  EXPECT_EQ(bytesOf(out, 5), "abcdz");

  std::memset(out, 'z', sizeof out);
  EXPECT_EQ(copyText(out, textBytes("ab"), 4), out);
  // A shorter text does get its NUL, but the rest of the room is not padded: index 3 is still 'z'.
  EXPECT_EQ(bytesOf(out, 4), std::string("ab\0z", 4));
}

TEST_F(StringRoutines, CopyTextFittingAlwaysTerminatesAndKeepsCharactersWhole) {
  struct Row {
    const char* source;
    uint16_t capacity;
    const char* expected;
  };
  // Capacity includes the NUL. For aあい, capacity 5 leaves four text bytes: a and あ use three, and
  // い is dropped whole rather than halved. With capacity 2, あ does not fit at all and the result
  // is empty.
  const Row rows[] = {
      {"abcdef", 4, "abc"},  {"ab", 4, "ab"}, {"aあい", 4, "aあ"}, {"aあい", 5, "aあ"},
      {"aあい", 6, "aあい"}, {"あ", 2, ""},   {"ｱｲｳｴ", 3, "ｱｲ"},   {"", 1, ""},
      {"a\x82", 8, "a\x82"},  // a lone lead byte before the NUL is kept as a single byte
  };
  for (const Row& row : rows) {
    uint8_t out[16];
    std::memset(out, 'z', sizeof out);
    copyTextFitting(out, textBytes(row.source), row.capacity);
    EXPECT_STREQ(reinterpret_cast<char*>(out), row.expected)
        << row.source << " into " << row.capacity;
    // Index capacity is the first byte outside the permitted room.
    EXPECT_EQ(out[row.capacity], 'z') << row.source << " wrote past its capacity";
  }
}

TEST_F(StringRoutines, AppendTextFitsCapacityWithoutSplittingACharacter) {
  struct Row {
    const char* destination;
    const char* source;
    uint16_t capacity;
    const char* expected;
  };
  // The room is capacity - 1 less the bytes already in the destination, so "abc" in 5 has room for
  // one byte, the x.
  const Row rows[] = {
      {"abc", "あい", 6, "abcあ"},  // room 2: あ fits, い does not
      {"abc", "あい", 7, "abcあ"},  // room 3: still no room for い
      {"abc", "あい", 8, "abcあい"}, {"abc", "xyz", 5, "abcx"},
      {"abc", "xyz", 4, "abc"},  // room 0: only re-terminated
      {"abc", "xyz", 3, "abc"},  // already as long as capacity: unchanged
      {"", "ｱあ", 3, "ｱ"},           {"a", "b\x82", 8, "ab\x82"},  // lone lead byte at the end
  };
  for (const Row& row : rows) {
    uint8_t out[16];
    std::memset(out, 'z', sizeof out);
    std::strcpy(reinterpret_cast<char*>(out), row.destination);
    EXPECT_EQ(appendText(out, textBytes(row.source), row.capacity), out);
    EXPECT_STREQ(reinterpret_cast<char*>(out), row.expected)
        << row.destination << " + " << row.source << " in " << row.capacity;
  }
}

TEST_F(StringRoutines, OpenGapAndDropPrefixMoveTheWholeString) {
  uint8_t text[16] = "abc";
  openGap(text, 2);
  // The text and its NUL move up by two, while the gap keeps its old bytes "ab"; filling it is
  // left to the caller.
  EXPECT_EQ(bytesOf(text, 6), std::string("ababc\0", 6));
  openGap(text, 0);
  EXPECT_STREQ(reinterpret_cast<char*>(text), "ababc");

  struct Row {
    const char* text;
    int16_t count;
    const char* expected;
  };
  // The count is in bytes, so 2 removes just あ. A count beyond the end empties the string, and
  // zero or a negative one changes nothing.
  const Row rows[] = {{"abc", 3, ""},    {"abcd", 3, "d"},   {"abc", 9, ""},
                      {"abc", 0, "abc"}, {"abc", -1, "abc"}, {"あいう", 2, "いう"}};
  for (const Row& row : rows) {
    uint8_t buffer[16];
    std::strcpy(reinterpret_cast<char*>(buffer), row.text);
    dropPrefix(buffer, row.count);
    EXPECT_STREQ(reinterpret_cast<char*>(buffer), row.expected) << row.text << " - " << row.count;
  }
}

TEST_F(StringRoutines, CaseChangesTouchOnlyAsciiLetters) {
  // The characters next to the letter ranges, '{', '@' and '[', catch a bound that is off by one.
  EXPECT_EQ(upperChar('a'), 'A');
  EXPECT_EQ(upperChar('z'), 'Z');
  EXPECT_EQ(upperChar('A'), 'A');
  EXPECT_EQ(upperChar('{'), '{');
  EXPECT_EQ(upperChar(0x8261), 0x8261);  // ａ stays: its high byte is not 0
  EXPECT_EQ(upperChar(0x0161), 0x0161);
  EXPECT_EQ(lowerChar('Q'), 'q');
  EXPECT_EQ(lowerChar('@'), '@');
  EXPECT_EQ(lowerChar(0x8241), 0x8241);
  EXPECT_EQ(toUpperAscii('m'), 'M');
  EXPECT_EQ(toUpperAscii(0xE1), 0xE1);
  EXPECT_EQ(toLowerAscii('M'), 'm');
  EXPECT_EQ(toLowerAscii('['), '[');

  uint8_t pair[3] = {'x', 'x', 'x'};
  // The high byte is stored first, 82 then A0, whatever the machine's byte order, and no NUL is
  // added.
  storeDoubleByte(pair, 0x82A0);
  EXPECT_EQ(bytesOf(pair, 3), "あx");
}

TEST_F(StringRoutines, TabStopsFollowTheTabWidthSettingAndAreStrictlyAhead) {
  EXPECT_EQ(nextTabStop(0), 8);  // default width 8
  EXPECT_EQ(nextTabStop(7), 8);
  EXPECT_EQ(nextTabStop(8), 16);
  // The setting is read at each call, so a changed width takes effect at once.
  EditorSettings.tabWidth = 4;
  EXPECT_EQ(nextTabStop(3), 4);
  EXPECT_EQ(nextTabStop(4), 8);
  EditorSettings.tabWidth = 1;
  EXPECT_EQ(nextTabStop(5), 6);
  // A width outside 1-8 never divides by zero: the stops are those of 8.
  for (const int16_t width : {0, 9, -1}) {
    EditorSettings.tabWidth = width;
    EXPECT_EQ(nextTabStop(3), 8) << width;
  }
  resetEditorGlobals();
  EXPECT_EQ(nextTabStop(0), 8);
}

TEST_F(StringRoutines, ExpandTabsWritesTheDisplayForm) {
  struct Row {
    const char* name;
    const char* text;
    bool marks;
    const char* expected;  // without the LineKind byte
    uint16_t width;
  };
  // Widths are in columns. In "ab\tc" the TAB starts at column 2 and fills six columns up to 8,
  // and c makes the width 9. With marks those six become 09 and five 80 bytes, and a wide space 81
  // 40 becomes 81 AC, so marks never change the width. The literals are split before c and b
  // because those letters would otherwise be read as further hex digits of the escape.
  const Row rows[] = {
      {"tab to the first stop", "\tx", false, "        x", 9},
      {"tab mid-way", "ab\tc", false, "ab      c", 9},
      {"tab marks", "ab\tc", true,
       "ab\x09\x80\x80\x80\x80\x80"
       "c",
       9},
      {"tab on a stop runs a full width", "12345678\t", false, "12345678        ", 16},
      {"wide space without marks", "a　b", false, "a　b", 4},
      {"wide space with marks", "a　b", true,
       "a\x81\xAC"
       "b",
       4},
      {"あ and half-width katakana", "あｱ\t", false, "あｱ     ", 8},
      {"trail 0x81 then '@' is no wide space", "\x88\x81@", true, "\x88\x81@", 3},
      {"lone lead byte before the NUL", "a\x81", true, "a\x81", 2},
      {"a lead byte takes a TAB as its second byte", "a\x88\tb", false, "a\x88\tb", 4},
  };
  for (const Row& row : rows) {
    const std::vector<uint8_t> line = storedLine(row.text);
    uint8_t out[64];
    std::memset(out, 'z', sizeof out);
    EXPECT_EQ(expandTabs(line.data(), out, row.marks, sizeof out), row.width) << row.name;
    // The kind byte is copied through and is not counted in the returned width.
    EXPECT_EQ(out[0], 0x0D) << row.name;
    EXPECT_STREQ(reinterpret_cast<char*>(out + 1), row.expected) << row.name;
  }
}

TEST_F(StringRoutines, ExpandTabsFollowsTheTabWidth) {
  EditorSettings.tabWidth = 4;
  const std::vector<uint8_t> line = storedLine("a\tb");
  uint8_t out[16];
  // The TAB after column 0 fills columns 1 to 3, so b lands on 4 and the width is 5.
  EXPECT_EQ(expandTabs(line.data(), out, false, sizeof out), 5);
  EXPECT_STREQ(reinterpret_cast<char*>(out + 1), "a   b");
}

TEST_F(StringRoutines, ExpandTabsCutsAtCapacityBetweenCharacters) {
  struct Row {
    const char* text;
    uint16_t capacity;
    const char* expected;
    uint16_t width;
  };
  // Capacity covers the kind byte and the NUL too, so 5 leaves three text bytes. In "a\tb" with 6,
  // three bytes remain after a; the TAB is left out whole and the output ends there, although b
  // alone would fit.
  const Row rows[] = {
      {"abcdef", 5, "abc", 3},
      {"abあ", 5, "ab", 2},  // あ would need the NUL's place
      {"a\tb", 6, "a", 1},   // the TAB's seven blanks do not fit
      {"abc", 1, "", 0},
      {"\x88\x9f\x88\x9f", 4, "\x88\x9f", 2},  // second bytes that look like lead bytes
  };
  for (const Row& row : rows) {
    const std::vector<uint8_t> line = storedLine(row.text);
    uint8_t out[16];
    std::memset(out, 'z', sizeof out);
    EXPECT_EQ(expandTabs(line.data(), out, false, row.capacity), row.width) << row.text;
    // With capacity 1 there is room for the kind byte only, so out[1] holds the guard 'z' and
    // there is no text to read.
    const char* shown = row.capacity > 1 ? reinterpret_cast<char*>(out + 1) : "";
    EXPECT_STREQ(shown, row.expected) << row.text;
    EXPECT_EQ(out[row.capacity], 'z') << row.text << " wrote past its capacity";
  }
}

TEST_F(StringRoutines, ColumnsAndByteIndexesMapBothWays) {
  struct Row {
    const char* name;
    const char* text;
    int16_t column;
    // The column where the character covering the asked column begins, and that character's byte
    // index in the stored line.
    uint16_t startColumn, index;
  };
  // Columns inside a TAB or on a right half snap back to the character's start. Beyond the end,
  // the answer is the line's width and the index of the NUL: "\tx" gives 9 and 3. In the last row
  // the first pair takes columns 0-1 and the TAB 2-7, so column 9 is the right half of the pair
  // that starts at column 8, index 4.
  const Row rows[] = {
      {"tab x, column 0", "\tx", 0, 0, 1},
      {"tab x, inside the TAB", "\tx", 5, 0, 1},
      {"tab x, on x", "\tx", 8, 8, 2},
      {"tab x, beyond the end", "\tx", 20, 9, 3},
      {"あ, on its left half", "aあb", 1, 1, 2},
      {"あ, on its right half", "aあb", 2, 1, 2},
      {"あ, after it", "aあb", 3, 3, 4},
      {"half-width katakana are one column", "ｱｲｳ", 2, 2, 3},
      {"empty line", "", 4, 0, 1},
      {"negative column counts as 0", "abc", -3, 0, 1},
      {"lone lead byte before the NUL", "a\x82", 5, 2, 3},
      {"lone lead byte before the NUL, at the NUL", "a\x82", 2, 2, 3},
      {"second bytes that look like lead bytes, on a right half", "\x88\x9f\x88\x9f", 3, 2, 3},
      {"second bytes that look like lead bytes, on a left half", "\x88\x9f\x88\x9f", 2, 2, 3},
      {"a TAB after the pairs", "\x88\x9f\t\x88\x9f", 9, 8, 4},
  };
  for (const Row& row : rows) {
    const std::vector<uint8_t> line = storedLine(row.text);
    // No row expects 0xFFFF, so an index that was never written fails the check.
    uint16_t index = 0xFFFF;
    EXPECT_EQ(byteIndexAtColumn(line.data(), row.column, &index), row.startColumn) << row.name;
    EXPECT_EQ(index, row.index) << row.name;
    // Going back from the index found gives the column the character starts at.
    EXPECT_EQ(displayColumnAt(line.data(), index), row.startColumn) << row.name;
  }
}

TEST_F(StringRoutines, DisplayColumnAtCountsTheBytesBeforeIndex) {
  struct Row {
    const char* text;
    uint16_t index, column;
  };
  // In "aあ\tb" a is at index 1, あ at 2-3, the TAB at 4 and b at 5. Index 4 therefore gives the
  // three columns before the TAB, and index 5 the stop at 8.
  const Row rows[] = {
      {"\tx", 1, 0},
      {"\tx", 2, 8},
      {"\tx", 3, 9},
      {"aあ\tb", 2, 1},
      {"aあ\tb", 4, 3},
      {"aあ\tb", 5, 8},
      {"aあ\tb", 6, 9},
      {"aあ", 3, 2},  // an index on a trail byte counts its
                      // lead
      {"ab", 40, 2},  // beyond the NUL: the line's width
  };
  for (const Row& row : rows) {
    const std::vector<uint8_t> line = storedLine(row.text);
    EXPECT_EQ(displayColumnAt(line.data(), row.index), row.column)
        << row.text << " index " << row.index;
  }
}

TEST_F(StringRoutines, BytesEqualComparesUpToNOrTheCommonEnd) {
  struct Row {
    const char* text;
    const char* pattern;
    uint16_t n;
    bool equal;
  };
  // The limit is in bytes: 2 covers just the shared あ, while 4 reaches the second characters. A
  // text that ends before n must end together with the pattern, so "ab" and "abc" differ at 10.
  const Row rows[] = {{"abcdef", "abcxyz", 3, true}, {"abcdef", "abcxyz", 4, false},
                      {"ab", "ab", 10, true},        {"ab", "abc", 10, false},
                      {"abc", "ab", 3, false},       {"あい", "あう", 2, true},
                      {"あい", "あう", 4, false}};
  for (const Row& row : rows)
    EXPECT_EQ(bytesEqual(textBytes(row.text), textBytes(row.pattern), row.n), row.equal)
        << row.text << " / " << row.pattern << " n " << row.n;
}

TEST_F(StringRoutines, DecimalFormatAndParse) {
  struct FormatRow {
    uint16_t value;
    const char* expected;
  };
  for (const FormatRow& row :
       {FormatRow{0, "0"}, FormatRow{7, "7"}, FormatRow{120, "120"}, FormatRow{65535, "65535"}}) {
    uint8_t field[8];
    std::memcpy(field, "[00000]", 8);
    // The pointer passed in is the place of the last digit; digits are laid down to its left and
    // the first one's address comes back. For 120 that is field + 3, so three bytes are compared.
    uint8_t* first = formatDecimal(row.value, field + 5);
    EXPECT_EQ(bytesOf(first, field + 6 - first), row.expected) << row.value;
    EXPECT_EQ(field[0], '[');  // nothing written before the first digit
    EXPECT_EQ(field[6], ']');
  }

  struct ParseRow {
    const char* text;
    uint16_t value;
  };
  // Parsing stops at the first character that is not a digit, and no digits give 0, the same as a
  // typed zero. Larger numbers wrap at 65,536: 70000 - 65536 = 4464.
  for (const ParseRow& row :
       {ParseRow{"123x", 123}, ParseRow{"x", 0}, ParseRow{"", 0}, ParseRow{"007", 7},
        ParseRow{"65535", 65535}, ParseRow{"65536", 0}, ParseRow{"70000", 4464}})
    EXPECT_EQ(parseDecimal(textBytes(row.text)), row.value) << row.text;
}

TEST_F(StringRoutines, SmallHelpers) {
  // 0xFFFF must count as the largest value; as a signed 16-bit number it would be -1 and lose to
  // 3.
  EXPECT_EQ(maxUnsigned(3, 0xFFFF), 0xFFFF);
  EXPECT_EQ(minUnsigned(3, 0xFFFF), 3);
  // Length is in bytes, not characters: 1 for a, 2 for あ and 1 for ｱ.
  EXPECT_EQ(textLength(textBytes("aあｱ")), 4);
  EXPECT_EQ(textLength(textBytes("")), 0);
}

}  // namespace
