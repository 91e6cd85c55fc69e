/*
 * Checks the boxes, message boxes and one-line input field against the virtual screen, cell by
 * cell. A test queues keys in the backend and calls the code under test; at a wait the backend
 * first stores a picture of the screen, then hands over one key. The stored pictures show a box
 * while it was open, and a picture taken before opening shows what closing must bring back. A
 * queued key list has to end with a key that finishes the call, because a wait on an empty queue
 * throws ProgramExit. Boxes share one save stack, so they are closed newest first.
 */
#include "ui/dialogs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dialog_fixture.h"
#include "platform/far_data.h"
#include "store/low_memory_warning.h"
#include "ui/low_memory_box.h"

namespace dialog_tests {
namespace {

// Reads the first two bytes without a check, so the argument must begin with a double-byte
// character; what follows it is ignored.
uint16_t leftHalfOf(const char* character) {
  const uint8_t* bytes = textBytes(character);
  return pc98::leftHalfWord(bytes[0], bytes[1]);
}

using BoxTest = DialogTest;

// The position and size given to openBox describe the inside: columns 10 to 29 and rows 5 to 8.
// The frame lies one cell outside that, and the shadow is the frame's rectangle moved two columns
// right and one row down.
TEST_F(BoxTest, BoxDrawsInsideFrameAndShadow) {
  const int16_t slot = openBox(10, 5, 20, 4, 0xB0, 0x27);
  ASSERT_EQ(slot, 0);
  const ScreenPicture p = picture();
  const uint16_t shadow = attributeWord(EditorSettings.AttributeTable.attrShadow);
  struct Cell {
    uint16_t column, row, attribute;
  };
  // The frame covers columns 9 to 30 and rows 4 to 9, so the shadow shows in columns 31 and 32
  // from row 5 and in row 10 from column 11. The cells picked are opposite corners of the inside
  // and of the frame, then three places in the shadow.
  for (const Cell cell : {Cell{10, 5, attributeWord(0x27)}, Cell{29, 8, attributeWord(0x27)},
                          Cell{9, 4, attributeWord(0xB0)}, Cell{30, 9, attributeWord(0xB0)},
                          Cell{31, 5, shadow}, Cell{32, 10, shadow}, Cell{11, 10, shadow}}) {
    SCOPED_TRACE(std::to_string(cell.column) + "," + std::to_string(cell.row));
    EXPECT_EQ(p.characterAt(cell.column, cell.row), CELL_BLANK);
    EXPECT_EQ(p.attributeAt(cell.column, cell.row), cell.attribute);
  }
  // Outside the frame and shadow nothing changed: the top-right corner and the bottom-left.
  EXPECT_NE(p.attributeAt(31, 4), shadow);
  // The shadow's bottom row starts at 9 + 2 = 11, so column 10 still has its old attribute.
  EXPECT_NE(p.attributeAt(10, 10), shadow);
  EXPECT_FALSE(p.cursorShown);

  boxTitle(slot, textBytes(" 題名 "));
  boxWrite(slot, 0, 3, 7, 5, textBytes("ab"));  // a short text leaves the other cells
  const ScreenPicture q = picture();
  EXPECT_EQ(q.characterAt(13, 4), leftHalfOf("題"));
  EXPECT_EQ(q.attributeAt(13, 4), attributeWord(EditorSettings.AttributeTable.attrWindowTitle));
  // Box positions count from the inside's corner: column 0, row 3 is screen cell (10, 8), which
  // puts 'b' at column 11. Column 12 lies within the five cells given to the write but keeps the
  // box's 27h instead of taking 7.
  EXPECT_EQ(q.characterAt(11, 8), 'b');
  EXPECT_EQ(q.characterAt(12, 8), CELL_BLANK);
  EXPECT_EQ(q.attributeAt(12, 8), attributeWord(0x27));
  closeBox(slot);
}

// Opens three overlapping boxes, changes the older ones while newer ones cover them, and expects
// closing to undo it all, including the key labels and the cursor form.
TEST_F(BoxTest, ClosingNewestFirstRestoresScreenLabelsAndCursor) {
  const ScreenPicture before = picture();
  // An empty address makes setKeyLabels report the current label set without replacing it; the
  // later checks rely on that to read the labels twice in a row.
  const FarAddress labelsBefore = setKeyLabels({});
  const uint16_t cursorBefore = cursorShape.remembered;
  const pc98::CursorState formBefore = machine->screen().cursor();

  // The left edges cut double-byte characters in both column parities.
  const int16_t first = openBox(11, 3, 30, 10, 0xB0, 0x27);
  const int16_t second = openCentredBox(21, 5, 0x70, 0x07);
  const int16_t third = openBoxClamped(0, 0, 15, 3, 0xD0, 0x07);  // pulled to (2, 2)
  ASSERT_EQ(first, 0);
  ASSERT_EQ(second, 1);
  ASSERT_EQ(third, 2);
  EXPECT_EQ(DialogBoxes[third].column, 2);
  EXPECT_EQ(DialogBoxes[third].row, 2);
  EXPECT_EQ(setKeyLabels({}), blankLabelSet());  // a centred box blanks the labels
  // This row of the first box starts at screen cell (11, 3), under the third box, whose inside
  // spans columns 2 to 16 and rows 2 to 4. Closing the third therefore puts back older cells over
  // part of this text, and the background returns in full once the first box closes too.
  boxWrite(first, 0, 0, 7, 30, textBytes("いろはにほへと"));
  boxScroll(first, 1);
  boxClear(second, 0x47);

  closeBox(third);
  closeBox(second);
  // The labels come back with the centred box that blanked them, while the first box is still
  // open.
  EXPECT_EQ(setKeyLabels({}), labelsBefore);
  closeBox(first);
  EXPECT_SAME_SCREEN(picture(), before);
  EXPECT_EQ(setKeyLabels({}), labelsBefore);
  // Comparing two pictures looks at the character and attribute planes and leaves the cursor out,
  // so its remembered shape and its lines need checks of their own.
  EXPECT_EQ(cursorShape.remembered, cursorBefore);
  EXPECT_EQ(machine->screen().cursor().firstLine, formBefore.firstLine);
  EXPECT_EQ(machine->screen().cursor().lastLine, formBefore.lastLine);
  // A stack back at offset 0 shows that the three boxes released the space they had taken for
  // saved cells.
  EXPECT_EQ(lumenState.saveStack.offset, 0);
}

// Tries the reasons for a refusal one by one: no free slot, no room for the saved cells, and a
// position outside the screen. The screen and the save stack must be the same after the refusal as
// before it.
TEST_F(BoxTest, RefusedBoxChangesNothing) {
  struct Row {
    const char* name;
    // The sign picks the size: 5 opens five 8 × 2 boxes at columns 3, 7, 11, 15 and 19, while -3
    // opens three 90 × 25 boxes on the same spot.
    int boxesBefore;  // full-screen-sized boxes opened first
    int16_t column, row;
    uint16_t width, height;
  };
  // Three 90 × 25 boxes fill most of the 32 KB SaveStack; five small ones take every slot.
  const Row rows[] = {
      {"sixth box", 5, 20, 5, 10, 3},
      {"SaveStack full", -3, 4, 2, 90, 25},
      {"inside off the screen", 0, 100, 5, 10, 3},
      {"negative column", 0, -1, 5, 10, 3},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const ScreenPicture before = picture();
    std::vector<int16_t> open;
    for (int i = 0; i < (row.boxesBefore < 0 ? -row.boxesBefore : row.boxesBefore); ++i) {
      open.push_back(row.boxesBefore < 0
                         ? openBox(4, 2, 90, 25, 0xB0, 0x27)
                         : openBox(static_cast<int16_t>(3 + 4 * i), 3, 8, 2, 0xB0, 0x27));
      ASSERT_NE(open.back(), BOX_REFUSED);
    }
    const ScreenPicture stacked = picture();
    // The stack top is compared as well as the screen, since a refusal that kept space on the
    // stack would not show in a picture.
    const FarAddress stackTop = lumenState.saveStack;
    EXPECT_EQ(openBox(row.column, row.row, row.width, row.height, 0xD0, 0x07), BOX_REFUSED);
    EXPECT_SAME_SCREEN(picture(), stacked);
    EXPECT_EQ(lumenState.saveStack, stackTop);
    // The refused slot's operations do nothing, and the open boxes still close in order.
    boxWrite(BOX_REFUSED, 0, 0, 7, 10, textBytes("lost"));
    closeBox(BOX_REFUSED);
    EXPECT_SAME_SCREEN(picture(), stacked);
    // Walks the slots backwards because the saved cells form a stack and the boxes overlap;
    // another order would put back cells that belong to a box still open.
    for (auto slot = open.rbegin(); slot != open.rend(); ++slot) closeBox(*slot);
    EXPECT_SAME_SCREEN(picture(), before);
  }
}

// Places a 30 × 10 inside at column 97, row 29 of the 100 × 30 editing area, so that just three
// cells of its top row are on the screen. Writing, scrolling and closing must stay within them.
TEST_F(BoxTest, BoxesAtTheScreenEdgeAreClipped) {
  const ScreenPicture before = picture();
  const uint16_t right = static_cast<uint16_t>(lumenState.columns - 3);
  const uint16_t bottom = static_cast<uint16_t>(lumenState.rows - 1);
  const int16_t slot =
      openBox(static_cast<int16_t>(right), static_cast<int16_t>(bottom), 30, 10, 0xB0, 0x27);
  ASSERT_NE(slot, BOX_REFUSED);
  boxWrite(slot, 0, 0, 7, 30, textBytes("abcdefghijklmnopqrstuvwxyz"));
  boxScroll(slot, -1);
  // Column 97 + 5 = 102 is past the last column, 99.
  boxPlaceCursor(slot, 5, 0);  // off the screen: hidden
  const ScreenPicture inBox = picture();
  EXPECT_FALSE(inBox.cursorShown);
  // Of the 26 letters, 'a' to 'c' land in columns 97 to 99 and the rest are cut. With a single row
  // of the box visible, the scroll leaves them where they were.
  EXPECT_EQ(inBox.characterAt(right, bottom), 'a');
  EXPECT_EQ(inBox.characterAt(static_cast<uint16_t>(lumenState.columns - 1), bottom), 'c');
  // The function-key line below the editing area keeps its cells.
  for (uint16_t column = 0; column < lumenState.columns; ++column) {
    // lumenState.rows is one less than the driver's row count, so used as a row number it names
    // the line just below the editing area.
    EXPECT_EQ(inBox.characterAt(column, lumenState.rows),
              before.characterAt(column, lumenState.rows));
  }
  closeBox(slot);
  EXPECT_SAME_SCREEN(picture(), before);
}

using MessageTest = DialogTest;

// Queues three keys that must not close the box before the ESC that does. Four pictures then mean
// four separate waits.
TEST_F(MessageTest, MessageBoxWaitsForEscWithTheIdleCall) {
  const ScreenPicture before = picture();
  type({character('a'), key(PhysicalKey::Return), character(' '), key(PhysicalKey::Esc)});
  messageBox(FRAME_NOTICE, textBytes("abcd"));
  EXPECT_TRUE(backend.keys.empty());  // every key up to ESC was read, at a wait each
  ASSERT_EQ(backend.pictures.size(), 4u);
  EXPECT_EQ(backend.bells, 1);  // the beep

  // An 18 × 2 inside, centred on the 100 × 30 screen: at (41, 14).
  const ScreenPicture& shown = backend.pictures.front();
  // (100 - 18) / 2 = 41 and (30 - 2) / 2 = 14 give the inside's corner, with the frame one cell
  // further out at 40 and 59. The four letters are centred in 18 cells, hence the offset (18 - 4)
  // / 2 = 7.
  EXPECT_EQ(shown.attributeAt(40, 13), attributeWord(FRAME_NOTICE));
  EXPECT_EQ(shown.attributeAt(41, 14), attributeWord(7));
  EXPECT_EQ(shown.attributeAt(58, 15), attributeWord(7));
  EXPECT_EQ(shown.attributeAt(59, 15), attributeWord(FRAME_NOTICE));
  EXPECT_EQ(shown.characterAt(41 + 7, 14), 'a');
  EXPECT_EQ(shown.characterAt(41 + 10, 14), 'd');
  EXPECT_EQ(shown.characterAt(41 + 1, 15), leftHalfOf("確"));
  EXPECT_EQ(shown.attributeAt(41 + 1, 15), attributeWord(2));
  EXPECT_FALSE(shown.cursorShown);
  EXPECT_SAME_SCREEN(picture(), before);
}

TEST_F(MessageTest, LongMessageIsCutAtTheScreensWidth) {
  const ScreenPicture before = picture();
  std::string text(300, 'm');
  type({key(PhysicalKey::Esc)});
  messageBox(FRAME_WARNING, textBytes(text.c_str()));
  const ScreenPicture& shown = backend.pictures.front();
  // The widest centred inside: 94 columns from column 3; the frame stays whole.
  EXPECT_EQ(shown.characterAt(3, 14), 'm');
  EXPECT_EQ(shown.characterAt(96, 14), 'm');
  // The text fills columns 3 to 96 and the frame stands in column 97, which leaves columns 98 and
  // 99 for the two-column shadow.
  EXPECT_EQ(shown.attributeAt(97, 14), attributeWord(FRAME_WARNING));
  EXPECT_SAME_SCREEN(picture(), before);
}

// Keys that are no answer must be read and dropped, with the box staying open. A row whose last
// key were not accepted would run into the empty queue and end by exception instead of returning a
// wrong answer.
TEST_F(MessageTest, AskYesNoAnswersOnlyItsKeys) {
  struct Row {
    const char* name;
    std::vector<KeyEvent> keys;
    int16_t answer;
  };
  const Row rows[] = {
      {"y", {character('y')}, ANSWER_YES},
      {"Y", {character('Y')}, ANSWER_YES},
      {"RET", {key(PhysicalKey::Return)}, ANSWER_YES},
      {"n", {character('n')}, ANSWER_NO},
      {"N", {character('N')}, ANSWER_NO},
      {"ESC", {key(PhysicalKey::Esc)}, ANSWER_NO},
      {"others ignored",
       {character('x'), character('a'), character(' '), character('y')},
       ANSWER_YES},
  };
  const ScreenPicture before = picture();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    backend.keys = row.keys;
    EXPECT_EQ(askYesNo(FRAME_NOTICE, textBytes("保存しますか？")), row.answer);
    EXPECT_TRUE(backend.keys.empty());
    EXPECT_SAME_SCREEN(picture(), before);
  }
}

// Checks which text a device word and code select, and that R answers 1 and A answers 21 in either
// case. Code 2 appears with two device words: 0000h gives the not-ready text, 8000h the general
// one, so the code alone does not decide.
TEST_F(MessageTest, AskAbortRetryShowsTheErrorAndAnswers) {
  struct Row {
    uint16_t deviceWord, code;
    std::vector<KeyEvent> keys;
    int16_t answer;
    const char* text;
  };
  const Row rows[] = {
      {0x0000, 2, {character('r')}, 1, "ドライブの準備ができていません"},
      {0x0100, 0, {character('x'), character('A')}, 21, "ディスクがライトプロテクトされています"},
      {0x8000, 2, {character('a')}, 21, "デバイスエラー"},
      {0x0000, 14, {character('R')}, 1, "デバイスエラー"},
      {0x0000, 15, {character('A')}, 21, "デバイスエラー"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    backend.keys = row.keys;
    // Pictures pile up across calls, so they are dropped here to make the front one belong to this
    // row's box.
    backend.pictures.clear();
    EXPECT_EQ(askAbortRetry(row.deviceWord, row.code), row.answer);
    const ScreenPicture& shown = backend.pictures.front();
    // Inside max(n, 29) + 2 wide, centred; the text centred in its first row.
    const uint16_t length = textLength(textBytes(row.text));
    // For a text of seven double-byte characters, 14 cells, the minimum applies: width 29 + 2 =
    // 31, column (100 - 31) / 2 = 34, and the text starts at 34 + (31 - 14) / 2 = 42. The
    // divisions round down, so an odd spare cell goes to the right.
    const uint16_t width = static_cast<uint16_t>((length > 29 ? length : 29) + 2);
    const uint16_t column = static_cast<uint16_t>((100 - width) / 2);
    EXPECT_EQ(shown.attributeAt(static_cast<uint16_t>(column - 1), 14), attributeWord(0xD0));
    EXPECT_EQ(shown.attributeAt(static_cast<uint16_t>(column + width - 1), 14), attributeWord(7));
    EXPECT_EQ(shown.attributeAt(static_cast<uint16_t>(column + width), 14), attributeWord(0xD0));
    const uint8_t* text = textBytes(row.text);
    EXPECT_EQ(shown.characterAt(static_cast<uint16_t>(column + (width - length) / 2), 14),
              pc98::leftHalfWord(text[0], text[1]));
  }
}

// Uses no fixture, as the messages are looked up without a machine.
TEST(LowMemoryBox, MessagesNameTheirLevels) {
  EXPECT_STREQ(lowMemoryMessage(LOW_MEMORY_32KB), "注意！メモリーが不足し始めています(32KB)");
  EXPECT_STREQ(lowMemoryMessage(LOW_MEMORY_16KB),
               "警告！メモリー不足です．早急に編集を中止してください(16KB)");
  EXPECT_STREQ(lowMemoryMessage(LOW_MEMORY_8KB),
               "危険！メモリー不足で以後の動作は保証できません(8KB)");
}

// The 'y' must leave the box open, which the second picture proves: this box waits for ESC and
// takes no yes or no.
TEST_F(MessageTest, LowMemoryWarningIsAWarningBoxUntilEsc) {
  const ScreenPicture before = picture();
  type({character('y'), key(PhysicalKey::Esc)});
  showLowMemoryBox(LOW_MEMORY_16KB);
  ASSERT_EQ(backend.pictures.size(), 2u);
  const uint8_t* text = textBytes(lowMemoryMessage(LOW_MEMORY_16KB));
  const uint16_t length = textLength(text);
  // The inside is the message plus one blank cell on either side. The 58-cell text gives width 60
  // and column 20, with the frame at 19 and the text from 21.
  const auto column = static_cast<uint16_t>((100 - (length + 2)) / 2);
  const ScreenPicture& shown = backend.pictures.front();
  EXPECT_EQ(shown.attributeAt(static_cast<uint16_t>(column - 1), 14), attributeWord(FRAME_WARNING));
  EXPECT_EQ(shown.characterAt(static_cast<uint16_t>(column + 1), 14),
            pc98::leftHalfWord(text[0], text[1]));
  EXPECT_SAME_SCREEN(picture(), before);
}

using LineInputTest = DialogTest;

// Feeds one key per call to a 20-cell field. Text may fill 19 cells, which keeps the last one for
// the cursor. A key treated as text returns INPUT_KEY_TAKEN even when there was no room for it;
// other keys return their code, also when they edited the field, as BS and 7Fh do.
TEST_F(LineInputTest, EditingKeysOverShiftJisText) {
  struct Row {
    const char* name;
    std::string before;
    KeyEvent key;
    int32_t result;
    std::string after;
  };
  const std::string nineteen(19, 'a'), eighteen(18, 'a'), long25(25, 'b');
  // At 18 cells a single byte still fits, making 19, but a double-byte character would make 20 and
  // is dropped whole. BS on 25 bytes counts from the 20 cells shown and removes the last of them,
  // leaving 19.
  const Row rows[] = {
      {"single byte appended", "ab", character('c'), INPUT_KEY_TAKEN, "abc"},
      {"double byte appended", "ab", character(0x82A0), INPUT_KEY_TAKEN, "abあ"},
      {"no room after 19 cells", nineteen, character('x'), INPUT_KEY_TAKEN, nineteen},
      {"double byte needs two cells", eighteen, character(0x82A0), INPUT_KEY_TAKEN, eighteen},
      {"single byte fits after 18", eighteen, character('x'), INPUT_KEY_TAKEN, eighteen + "x"},
      {"BS removes a double-byte character", "abあ", key(PhysicalKey::Backspace), 0x08, "ab"},
      {"BS removes a single byte", "あいb", key(PhysicalKey::Backspace), 0x08, "あい"},
      {"BS on an empty field", "", key(PhysicalKey::Backspace), 0x08, ""},
      {"BS cuts a long text after the shown cells", long25, key(PhysicalKey::Backspace), 0x08,
       std::string(19, 'b')},
      {"7Fh empties the field", "abあ", character(0x7F), 0x7F, ""},
      {"F1 comes back", "ab", key(PhysicalKey::F1), 0x8101, "ab"},
      {"RET comes back", "ab", key(PhysicalKey::Return), 0x0D, "ab"},
      {"ESC comes back", "ab", key(PhysicalKey::Esc), 0x1B, "ab"},
      {"CTRL+A comes back", "ab", character(0x01, pc98::MOD_CTRL), 0x01, "ab"},
      {"SHIFT+CTRL+A is text", "ab", character(0x01, pc98::MOD_CTRL | pc98::MOD_SHIFT),
       INPUT_KEY_TAKEN, "ab\x01"},
      {"TAB is text", "ab", key(PhysicalKey::Tab), INPUT_KEY_TAKEN, "ab\t"},
  };
  const int16_t slot = openBox(10, 5, 20, 1, 0xB0, 0x07);
  ASSERT_NE(slot, BOX_REFUSED);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The field is edited in place, so each row starts from a fresh zeroed buffer; the copy takes
    // the terminating zero along.
    uint8_t buffer[64] = {};
    std::memcpy(buffer, row.before.c_str(), row.before.size() + 1);
    backend.keys = {row.key};
    backend.pictures.clear();
    EXPECT_EQ(lineInputStep(slot, 0x07, buffer), row.result);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer)), row.after);
    // While waiting the field showed the text with the block cursor after it.
    const ScreenPicture& shown = backend.pictures.front();
    // Bytes serve as cells here, since a double-byte character takes two of both. For the 25-byte
    // text the cursor stops at column 10 + 20 = 30, which is the frame, so the blank-cell check is
    // skipped.
    const auto used = static_cast<uint16_t>(row.before.size() < 20 ? row.before.size() : 20);
    EXPECT_TRUE(shown.cursorShown);
    EXPECT_EQ(shown.cursor.column, 10 + used);
    EXPECT_EQ(shown.cursor.row, 5);
    if (used < 20) {
      EXPECT_EQ(shown.characterAt(static_cast<uint16_t>(10 + used), 5), CELL_BLANK);
    }
    EXPECT_FALSE(picture().cursorShown);
  }
  closeBox(slot);
}

// A refused box gives the same result as ESC, so a caller that handles cancelling handles this
// too; the buffer keeps its text.
TEST_F(LineInputTest, RefusedBoxCancelsTheInput) {
  uint8_t buffer[8] = "ab";
  EXPECT_EQ(lineInputStep(BOX_REFUSED, 0x07, buffer), 0x1B);
  EXPECT_STREQ(reinterpret_cast<char*>(buffer), "ab");
  EXPECT_TRUE(backend.pictures.empty());  // no key was read
}

}  // namespace
}  // namespace dialog_tests
