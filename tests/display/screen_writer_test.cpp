/*
 * Checks the functions that draw into the text screen's character and attribute planes, and the
 * cursor calls beside them, on a simulated machine. A typical test prepares some cells, makes one
 * call, then compares the plane words and the rectangles or moves that the recording backend
 * collected. The calls share global state: the write position, which each write carries on, the
 * driver's screen, the top of the SaveStack and the remembered cursor shape. SetUp prepares this
 * before each test, but a test sets the write position itself before its first write.
 */
#include "display/screen_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/sjis_strings.h"
#include "core/editor_state.h"
#include "machine/ports.h"
#include "machine/text_screen.h"
#include "platform/cursor_shape.h"
#include "platform/lumen_driver.h"
#include "support/editor_machine.h"
#include "support/test_machine.h"

namespace {

using testing_support::TestMachine;

// The screen as the start-up code leaves it: geometry from the driver, an empty SaveStack.
class ScreenWriterTest : public ::testing::Test {
 protected:
  // A failed ASSERT here makes Google Test skip the test body, so no test draws without a screen
  // or a SaveStack.
  void SetUp() override {
    resetEditorGlobals();
    ASSERT_TRUE(testing_support::takeDriverScreen());
    ASSERT_EQ(saveStackObtain(), 0);
    // Requests made during set-up must not count, since the tests expect an exact number of them.
    machine.backend.shown.clear();
  }

  const pc98::TextScreen& screen() { return machine.machine->screen(); }
  uint16_t character(uint16_t column, uint16_t row) { return screen().characterWord(column, row); }
  uint16_t attribute(uint16_t column, uint16_t row) { return screen().attributeWord(column, row); }
  // Stores the word straight into the plane, low byte first and two bytes a cell. Going round
  // writeCells leaves the attribute, the write position and the recorded requests alone, and
  // allows rows with an empty cell or a half without its partner.
  void setCharacter(uint16_t column, uint16_t row, uint16_t word) {
    uint8_t* cell =
        farPtr(lumenState.characterPlane, static_cast<uint16_t>(2 * cellIndexAt(column, row)));
    cell[0] = static_cast<uint8_t>(word);
    cell[1] = static_cast<uint8_t>(word >> 8);
  }
  std::vector<uint16_t> rowWords(uint16_t row, uint16_t columns) {
    std::vector<uint16_t> words;
    for (uint16_t c = 0; c < columns; ++c) words.push_back(character(c, row));
    return words;
  }
  std::vector<pc98::CellRect>& shown() { return machine.backend.shown; }

  TestMachine machine;
};

// Each lead byte covers two JIS rows and the trail byte picks one. 82h stands for rows 23h and
// 24h; the trail A0h is not below 9Fh, so 82A0h takes row 24h and column A0h - 7Eh = 22h. The lead
// E0h carries on at 5Fh, directly after the 5Eh that 9Fh ends with.
TEST_F(ScreenWriterTest, SjisToJisMapsBothLeadRanges) {
  struct Case {
    uint16_t sjis, jis;
  } cases[] = {
      {0x82A0, 0x2422},  // あ
      {0x889F, 0x3021},  // 亜 (trail below 7Fh)
      {0x8140, 0x2121},  // full-width space
      {0x9FFC, 0x5E7E},  // last character of the lower lead range
      {0xE040, 0x5F21},  // first of the upper lead range
      {0xEAA4, 0x7426},  // last JIS X 0208 character
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sjisToJis(c.sjis >> 8, c.sjis & 0xFF), c.jis) << std::hex << c.sjis;
  }
}

// The high nibble of the colour goes to bits 8-11, its low three bits to bits 5-7, and bits 15 and
// 0 are set: D2h gives 8000h + 0D00h + 40h + 1 = 8D41h.
TEST_F(ScreenWriterTest, AttributeWordCarriesForegroundBackgroundAndChangedBit) {
  EXPECT_EQ(attributeWord(0x00), 0x8001);
  EXPECT_EQ(attributeWord(0x07), 0x80E1);
  EXPECT_EQ(attributeWord(0x0F), 0x80E1);  // bit 3 is dropped
  EXPECT_EQ(attributeWord(0x70), 0x8701);
  EXPECT_EQ(attributeWord(0xD2), 0x8D41);
}

constexpr uint16_t X = 0x0078;                         // 'x', an old single-byte cell
// A double-byte cell holds the second JIS byte on top and the first one less 20h below, with bit 7
// added in the right half. あ is JIS 2422h, hence 2204h and 2284h.
constexpr uint16_t A_LEFT = 0x2204, A_RIGHT = 0x2284;  // あ
constexpr uint16_t I_LEFT = 0x2404, I_RIGHT = 0x2484;  // い

// Columns 0-7 of a row written one byte a cell: '<' '>' the halves of あ, '[' ']' those of い,
// '.' an empty cell (word 0), any other byte the single-byte cell of that byte ('x' is X).
std::vector<uint16_t> rowOf(const char* cells) {
  std::vector<uint16_t> words;
  for (const uint8_t* p = textBytes(cells); *p != 0; ++p) {
    switch (*p) {
      case '<':
        words.push_back(A_LEFT);
        break;
      case '>':
        words.push_back(A_RIGHT);
        break;
      case '[':
        words.push_back(I_LEFT);
        break;
      case ']':
        words.push_back(I_RIGHT);
        break;
      case '.':
        words.push_back(0x0000);
        break;
      default:
        // The byte is unsigned, so a half-width katakana such as B1h becomes 00B1h and is not
        // sign-extended.
        words.push_back(*p);
    }
  }
  return words;
}

// One writeCells at column 2 of row 3 over a row of prepared words (columns 0-7).
struct WriteCase {
  const char* name;
  const char* before;  // as rowOf reads it
  const char* text;    // Shift-JIS; nullptr for blanks
  // count is the run's length in cells; skip is in bytes of the text, so it can land inside a
  // double-byte character.
  uint16_t count, skip;
  const char* after;  // as rowOf reads it
  // Cells of the run left over when the text ended. A repaired orphan is not counted as written:
  // "a" over い with count 4 blanks column 3 and still leaves 3.
  uint16_t unwritten;
};

// With "abあ" and count 3 the run is columns 2 to 4, so the right half of あ falls on column 5,
// outside it. It is stored there over an empty cell or an orphaned right half, but an 'x' stays.
// With skip 1, "あb" starts on a trail byte: column 2 becomes a right half if column 1 holds the
// matching left half, otherwise an empty cell.
const WriteCase writeCases[] = {
    {"ascii shorter than the run", "xxxxxxxx", "ab", 5, 0, "xxabxxxx", 3},
    {"double-byte character", "xxxxxxxx", "あ", 2, 0, "xx<>xxxx", 0},
    {"half-width katakana take one cell each", "xxxxxxxx", "\xB1\xB2\xDF", 3, 0,
     "xx\xB1\xB2\xDFxxx", 0},
    {"text longer than the run", "xxxxxxxx", "abcdef", 3, 0, "xxabcxxx", 0},
    {"right half beyond the run into an empty cell", "xxxxx.xx", "abあ", 3, 0, "xxab<>xx", 0},
    {"left half alone before an occupied cell", "xxxxxxxx", "abあ", 3, 0, "xxab<xxx", 0},
    {"skip on a trail byte after a single-byte cell", "xxxxxxxx", "あb", 2, 1, "xx.bxxxx", 0},
    {"skip on a trail byte completes the left neighbour", "x<xxxxxx", "あb", 2, 1, "x<>bxxxx", 0},
    {"skip on a lead byte", "xxxxxxxx", "aいb", 3, 1, "xx[]bxxx", 0},
    {"lone lead byte before the NUL is one cell", "xxxxxxxx", "a\x82", 4, 0, "xxa\x82xxxx", 2},
    {"skip beyond the NUL writes nothing", "xxxxxxxx", "ab", 3, 5, "xxxxxxxx", 3},
    {"blanks", "xxxxxxxx", nullptr, 3, 0, "xx   xxx", 0},
    // A right half whose left half the write replaced would show half a character.
    {"orphaned right half after the run is blanked", "xx[]xxxx", "a", 1, 0, "xxa xxxx", 0},
    {"orphaned right half after blanks is blanked", "xxx[]xxx", nullptr, 2, 0, "xx   xxx", 0},
    {"orphaned right half where the text ends is blanked", "xx[]xxxx", "a", 4, 0, "xxa xxxx", 3},
    {"orphaned right half takes the new right half", "xxxx[]xx", "abあ", 3, 0, "xxab<>xx", 0},
    {"a right half still matching its left half stays", "xx[]xxxx", "い", 1, 0, "xx[]xxxx", 0},
};

TEST_F(ScreenWriterTest, WriteCellsProducesCellWords) {
  for (const WriteCase& c : writeCases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint16_t> before = rowOf(c.before);
    ASSERT_EQ(before.size(), 8u);
    // All the cases use the same row, so its eight cells are set again each time.
    for (uint16_t column = 0; column < 8; ++column) setCharacter(column, 3, before[column]);
    setWritePosition(2, 3);
    const uint16_t unwritten =
        writeCells(0x07, c.count, c.text == nullptr ? nullptr : textBytes(c.text), c.skip);
    EXPECT_EQ(unwritten, c.unwritten);
    EXPECT_EQ(rowWords(3, 8), rowOf(c.after));
    // The position counts cells of the run only. After "abあ" it is column 5 even when the right
    // half was stored there, so the next write would start on that half.
    EXPECT_EQ(screenWriter.writePosition, cellIndexAt(2, 3) + c.count - c.unwritten);
  }
}

TEST_F(ScreenWriterTest, WrittenCellsGetTheColourAndTheRestKeepTheirs) {
  setWritePosition(10, 5);
  writeCells(0x17, 4, nullptr, 0);  // old colour: blue on background 1
  setWritePosition(10, 5);
  EXPECT_EQ(writeCells(0x42, 4, textBytes("ab"), 0), 2);
  EXPECT_EQ(attribute(10, 5), 0x8441);
  EXPECT_EQ(attribute(11, 5), 0x8441);
  // The text filled two of the four cells, so this one keeps the first write's colour: 17h gives
  // 8000h + 0100h + (7 << 5) + 1 = 81E1h.
  EXPECT_EQ(attribute(12, 5), 0x81E1);
  EXPECT_EQ(character(12, 5), 0x20);
  // The next write continues where the text ended.
  EXPECT_EQ(writeCells(0x42, 2, nullptr, 0), 0);
  // Two blanks from column 12 reach column 13; had the position moved on by the full count of 4,
  // they would have started at 14 and missed it.
  EXPECT_EQ(attribute(13, 5), 0x8441);
}

TEST_F(ScreenWriterTest, RightHalfPlacedBeyondTheRunGetsNoAttribute) {
  setWritePosition(0, 2);
  writeCells(0x07, 4, nullptr, 0);
  // The empty cell is what lets the right half be stored at column 1, although a count of 1 covers
  // column 0 only.
  setCharacter(1, 2, 0x0000);
  setWritePosition(0, 2);
  writeCells(0x02, 1, textBytes("あ"), 0);
  EXPECT_EQ(character(1, 2), A_RIGHT);
  EXPECT_EQ(attribute(1, 2), attributeWord(0x07));
}

TEST_F(ScreenWriterTest, CountZeroChangesNothing) {
  setWritePosition(4, 4);
  const std::vector<uint16_t> before = rowWords(4, 10);
  // The result is the part of the run left over, not of the text, so it is 0 here with "abc"
  // unused.
  EXPECT_EQ(writeCells(0x07, 0, textBytes("abc"), 0), 0);
  EXPECT_EQ(rowWords(4, 10), before);
  EXPECT_EQ(screenWriter.writePosition, cellIndexAt(4, 4));
  EXPECT_TRUE(shown().empty());
}

TEST_F(ScreenWriterTest, EachWriteIsOneShowRequest) {
  struct Case {
    const char* name;
    const char* text;
    uint16_t skip;
    uint16_t before5;  // word of column 5 before the write
    // Column, row, width, height. The run is columns 2 to 4. The rectangle takes in column 5 when
    // that cell changes too, and with a skip it covers both neighbours, columns 1 to 5.
    pc98::CellRect expected;
  } cases[] = {
      {"plain run", "abc", 0, X, {2, 7, 3, 1}},
      {"skip: the neighbours too", "あbcd", 1, X, {1, 7, 5, 1}},
      {"right half placed after the run", "abあ", 0, 0x0000, {2, 7, 4, 1}},
      {"orphan blanked after the run", "abc", 0, I_RIGHT, {2, 7, 4, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setWritePosition(0, 7);
    writeCells(0x07, 8, nullptr, 0);
    // The run's last cell replaces this left half, which turns the I_RIGHT of the last case into
    // an orphan.
    setCharacter(4, 7, I_LEFT);
    setCharacter(5, 7, c.before5);
    shown().clear();
    setWritePosition(2, 7);
    writeCells(0x07, 3, textBytes(c.text), c.skip);
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(shown()[0], c.expected);
  }
}

TEST_F(ScreenWriterTest, SkipInTheFirstColumnStaysInItsRow) {
  setWritePosition(79, 8);
  writeCells(0x07, 1, textBytes("あ"), 0);  // a lone left half at the end of the row above
  setWritePosition(0, 9);
  shown().clear();
  writeCells(0x07, 2, textBytes("あb"), 1);
  // In the plane, the cell before this one is column 79 of the row above, which holds the left
  // half of あ. Pairing with it would put A_RIGHT here.
  EXPECT_EQ(character(0, 9), 0x0000);
  EXPECT_EQ(character(1, 9), 'b');
  ASSERT_EQ(shown().size(), 1u);
  // Two written cells and the right neighbour. A left neighbour, as a skip at column 2 includes,
  // would lie in row 8.
  EXPECT_EQ(shown()[0], (pc98::CellRect{0, 9, 3, 1}));
}

TEST_F(ScreenWriterTest, FillRectangleBlanksInOneRequest) {
  setWritePosition(0, 10);
  writeCells(0x07, 20, textBytes("0123456789abcdefghij"), 0);
  setWritePosition(0, 11);
  writeCells(0x07, 20, textBytes("0123456789abcdefghij"), 0);
  shown().clear();
  fillRectangle(3, 10, 4, 2, 0x70);
  for (uint16_t row = 10; row <= 11; ++row) {
    EXPECT_EQ(character(2, row), '2');
    for (uint16_t column = 3; column < 7; ++column) {
      EXPECT_EQ(character(column, row), 0x20);
      EXPECT_EQ(attribute(column, row), attributeWord(0x70));
    }
    EXPECT_EQ(character(7, row), '7');
    EXPECT_EQ(attribute(7, row), attributeWord(0x07));
  }
  // The position is left after the last cell of the bottom row: column 3 + 4 = 7, row 11.
  EXPECT_EQ(screenWriter.writePosition, cellIndexAt(7, 11));
  ASSERT_EQ(shown().size(), 1u);
  EXPECT_EQ(shown()[0], (pc98::CellRect{3, 10, 4, 2}));
}

TEST_F(ScreenWriterTest, MoveBlockIsOneDriverMoveInEachDirection) {
  struct Case {
    const char* name;
    // Three of these moves overlap their source: up shares row 6, left shares columns 12 and 13,
    // right shares column 13. Cells copied in the wrong order would be overwritten before they are
    // read.
    uint16_t sourceColumn, sourceRow, destinationColumn, destinationRow;
  } cases[] = {
      {"up", 10, 6, 10, 4},
      {"down", 10, 4, 10, 7},
      {"left", 12, 5, 9, 5},
      {"right", 9, 5, 13, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Blanks what the previous case left, which could otherwise pass for a correct move.
    fillRectangle(0, 0, 80, 24, 0x07);
    for (uint16_t r = 0; r < 3; ++r) {
      setWritePosition(c.sourceColumn, static_cast<uint16_t>(c.sourceRow + r));
      // The digit in the middle names the row, so rows that arrive in the wrong order are noticed.
      const std::string text = std::string("ab") + static_cast<char>('0' + r) + "de";
      writeCells(0x07, 5, textBytes(text.c_str()), 0);
    }
    machine.backend.moves.clear();
    shown().clear();
    moveBlock(c.sourceColumn, c.sourceRow, 5, 3, c.destinationColumn, c.destinationRow);
    ASSERT_EQ(machine.backend.moves.size(), 1u);
    EXPECT_EQ(machine.backend.moves[0].area, (pc98::CellRect{c.sourceColumn, c.sourceRow, 5, 3}));
    // Distances are signed, destination less source: up is 4 - 6 = -2 rows, left is 9 - 12 = -3
    // columns.
    EXPECT_EQ(machine.backend.moves[0].rows, c.destinationRow - c.sourceRow);
    EXPECT_EQ(machine.backend.moves[0].columns, c.destinationColumn - c.sourceColumn);
    for (uint16_t r = 0; r < 3; ++r) {
      const auto row = static_cast<uint16_t>(c.destinationRow + r);
      EXPECT_EQ(character(c.destinationColumn, row), 'a');
      EXPECT_EQ(character(c.destinationColumn + 2, row), '0' + r);
      EXPECT_EQ(character(c.destinationColumn + 4, row), 'e');
    }
  }
}

TEST_F(ScreenWriterTest, ToggleReverseTwiceRestoresTheCells) {
  setWritePosition(5, 12);
  writeCells(0x47, 3, textBytes("abc"), 0);
  shown().clear();
  toggleReverse(5, 12, 2);
  // Bit 2 is reverse video and bit 15 the changed bit; both flip. 47h is 84E1h as written, 04E5h
  // after one toggle and 84E1h again after the second.
  EXPECT_EQ(attribute(5, 12), attributeWord(0x47) ^ 0x8004);
  EXPECT_EQ(attribute(6, 12), attributeWord(0x47) ^ 0x8004);
  EXPECT_EQ(attribute(7, 12), attributeWord(0x47));
  toggleReverse(5, 12, 2);
  EXPECT_EQ(attribute(5, 12), attributeWord(0x47));
  EXPECT_EQ(attribute(6, 12), attributeWord(0x47));
  EXPECT_EQ(shown(), (std::vector<pc98::CellRect>{{5, 12, 2, 1}, {5, 12, 2, 1}}));
  // A width of zero must not add a request to the two already recorded.
  toggleReverse(5, 12, 0);
  EXPECT_EQ(shown().size(), 2u);
}

// Distinct words in every cell so that a misplaced restore shows.
void paintScreen(uint8_t seed) {
  // The remainder stays below 90, so the bytes run from '!' to 'z': each fills one cell and none
  // ends the text early. Each row starts three characters further on than the one above, which
  // exposes a restore that is a row off.
  for (uint16_t row = 0; row < 25; ++row) {
    char line[81];
    for (int c = 0; c < 80; ++c) line[c] = static_cast<char>('!' + (row * 3 + c + seed) % 90);
    line[80] = 0;
    setWritePosition(0, row);
    writeCells(static_cast<uint8_t>(seed + row), 80, textBytes(line), 0);
  }
}

TEST_F(ScreenWriterTest, SavedRectanglesComeBackLastInFirstOut) {
  paintScreen(0);
  setWritePosition(30, 8);
  writeCells(0x52, 2, textBytes("あ"), 0);
  std::vector<std::vector<uint16_t>> original;
  for (uint16_t row = 0; row < 25; ++row) original.push_back(rowWords(row, 80));
  const uint16_t originalAttribute = attribute(30, 8);

  EXPECT_EQ(saveRectangle(28, 6, 10, 5), 0);
  // A record takes four bytes a cell, character and attribute word, and 8 more: 208 for 10 × 5
  // cells.
  EXPECT_EQ(lumenState.saveStack.offset, 4 * 10 * 5 + 8);
  fillRectangle(28, 6, 10, 5, 0xD0);
  // This rectangle lies inside the first one, so it saves the D0h blanks. Restoring in the wrong
  // order would leave them on the screen.
  EXPECT_EQ(saveRectangle(30, 7, 4, 2), 0);
  fillRectangle(30, 7, 4, 2, 0x70);

  shown().clear();
  restoreRectangle();
  EXPECT_EQ(character(30, 7), 0x20);
  EXPECT_EQ(attribute(30, 7), attributeWord(0xD0));
  EXPECT_EQ(shown(), (std::vector<pc98::CellRect>{{30, 7, 4, 2}}));
  restoreRectangle();
  for (uint16_t row = 0; row < 25; ++row) EXPECT_EQ(rowWords(row, 80), original[row]) << row;
  // A restored cell comes back marked as changed, whatever its bit 15 was when saved.
  EXPECT_EQ(attribute(30, 8), originalAttribute | 0x8000);
  EXPECT_EQ(lumenState.saveStack.offset, 0);
  // An empty stack restores nothing.
  shown().clear();
  restoreRectangle();
  EXPECT_TRUE(shown().empty());
}

TEST_F(ScreenWriterTest, RecordsThatDoNotFitAreRefusedWithoutTouchingMemory) {
  // Whatever follows the SaveStack's block must stay as it is.
  const uint8_t* after =
      farPtr(static_cast<uint16_t>(lumenState.saveStack.segment + SAVE_STACK_PARAGRAPHS), 0);
  const std::vector<uint8_t> afterBefore(after, after + 64);

  struct Push {
    uint16_t width, height;
    int16_t result;
    // A full screen takes 80 × 25 × 4 + 8 = 8008 bytes. Four reach 32032 and a fifth would pass
    // 32768, so only its 8-byte empty record is added. The 15 × 12 record needs 728 bytes, exactly
    // what is left above 32040.
    uint16_t topAfter;
  } pushes[] = {
      {80, 25, 0, 8008},  {80, 25, 0, 16016},  {80, 25, 0, 24024},
      {80, 25, 0, 32032}, {80, 25, -1, 32040},  // refused: an empty record stands for it
      {15, 12, 0, 32768},                       // fills the stack exactly
      {1, 1, -1, 32768},                        // refused with no room even for an empty record
  };
  std::vector<std::vector<uint16_t>> screens;
  uint8_t seed = 1;
  for (const Push& p : pushes) {
    paintScreen(seed++);
    // Kept for refused saves too, so that the index matches the push: 0 to 3 are the stored full
    // screens, 5 is the 15 × 12 one.
    screens.push_back(rowWords(3, 80));
    EXPECT_EQ(saveRectangle(0, 0, p.width, p.height), p.result) << p.width << "x" << p.height;
    EXPECT_EQ(lumenState.saveStack.offset, p.topAfter);
  }
  EXPECT_EQ(std::vector<uint8_t>(after, after + 64), afterBefore);

  // Each restore answers its own save, newest first; refused ones change nothing.
  paintScreen(99);
  // Seed 99 gives the same characters as seed 9, which differ from those of seeds 1 to 7 used for
  // the saves.
  const std::vector<uint16_t> unsaved = rowWords(3, 80);
  // This save had no room even for an empty record, yet its restore must not use up the 15 × 12
  // one beneath.
  restoreRectangle();  // 1x1, refused
  EXPECT_EQ(rowWords(3, 80), unsaved);
  restoreRectangle();  // 15x12
  const std::vector<uint16_t> restored = rowWords(3, 80);
  EXPECT_TRUE(std::equal(restored.begin(), restored.begin() + 15, screens[5].begin()));
  EXPECT_TRUE(std::equal(restored.begin() + 15, restored.end(), unsaved.begin() + 15));
  // The last restore changed the first 15 columns, so the pattern is painted again before checking
  // that the refused record alters nothing.
  paintScreen(99);
  restoreRectangle();  // full screen, refused
  EXPECT_EQ(rowWords(3, 80), unsaved);
  for (int i = 3; i >= 0; --i) {
    restoreRectangle();
    EXPECT_EQ(rowWords(3, 80), screens[i]) << i;
  }
  EXPECT_EQ(lumenState.saveStack.offset, 0);
}

TEST_F(ScreenWriterTest, CursorShapeUnderTheDriverRoundTrips) {
  ASSERT_NE(lumenState.modeWord, 0);
  uint8_t first = 0, last = 0;
  lumenGetCursorValues(cursorShape.scanLines, first, last);
  ASSERT_EQ(cursorShape.scanLines, 16);
  const uint16_t previous = setCursorShape(CURSOR_SHAPE_INSERT);
  EXPECT_EQ(previous, 15);
  EXPECT_EQ(screen().cursor().firstLine, 7);
  EXPECT_EQ(screen().cursor().lastLine, 15);
  EXPECT_EQ(setCursorShape(CURSOR_SHAPE_IN_BOX), 7);
  EXPECT_EQ(setCursorShape(previous), 7);
  EXPECT_EQ(screen().cursor().firstLine, 0);
  EXPECT_EQ(screen().cursor().lastLine, 15);
  // A taller cell: the lower half starts at (h - 1) / 2.
  cursorShape.scanLines = 20;
  // Still 15, the value remembered under the old height; the next call returns 20 - 1 = 19.
  EXPECT_EQ(setCursorShape(CURSOR_SHAPE_FULL), 15);
  EXPECT_EQ(setCursorShape(CURSOR_SHAPE_INSERT), 19);
  EXPECT_EQ(cursorShape.remembered, 9);
}

TEST_F(ScreenWriterTest, CursorShapeWithoutTheDriverGoesToTheDisplayController) {
  // A zero modeWord selects the path without the driver; what is remembered and returned works the
  // same there.
  lumenState.modeWord = 0;
  pc98::Ports& ports = machine.machine->ports();
  ports.clearWrites();
  EXPECT_EQ(setCursorShape(CURSOR_SHAPE_INSERT), 15);
  // The order matters: the command goes to port 62h first, then its three parameters to 60h.
  EXPECT_EQ(ports.writes(),
            (std::vector<pc98::PortWrite>{{0x62, 0x4B}, {0x60, 0x8F}, {0x60, 0x08}, {0x60, 0x7B}}));
  cursorShape.formPattern = CURSOR_FORM_RECORDING;
  ports.clearWrites();
  EXPECT_EQ(setCursorShape(CURSOR_SHAPE_FULL), 7);
  // Index 2 is the second parameter, counted from the clearWrites just before this call.
  EXPECT_EQ(ports.writes()[2], (pc98::PortWrite{0x60, 0x20}));
}

TEST_F(ScreenWriterTest, PlaceCursorShowsOrHidesTheCursor) {
  placeCursor(12, 4, 1);
  EXPECT_EQ(screen().cursor().column, 12);
  EXPECT_EQ(screen().cursor().row, 4);
  EXPECT_TRUE(screen().cursorOnScreen());
  placeCursor(12, 4, 0);
  // Hiding parks the cursor at column 80, one past the last column, 79.
  EXPECT_EQ(screen().cursor().column, 80);
  EXPECT_EQ(screen().cursor().row, 24);
  EXPECT_FALSE(screen().cursorOnScreen());
}

}  // namespace
