/*
 * Drives pop-up menus and the one-line input dialog with queued keys, then checks what they
 * return, draw and leave in shared state. A menu test opens a box, queues keys, runs the menu and
 * closes the box itself, because running a menu leaves it on the screen. MenuSelection carries the
 * highlighted item between those calls, and InputLine holds the text being edited. The input tests
 * build on the menu fixture to read the function key labels.
 */
#include "ui/menus.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dialog_fixture.h"
#include "ui/dialogs.h"

namespace dialog_tests {
namespace {

using PK = PhysicalKey;

// Four items of width 6, two with the letter A.
constexpr char TEST_ITEMS[] = "A aaaaB bbbbA ccccD dddd";
constexpr uint16_t TEST_WIDTH = 6;
constexpr uint16_t TEST_COUNT = 4;

class MenuTest : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    // The size is that of the array, 24 bytes, one less than the literal, so no terminator follows
    // the last item.
    std::memcpy(items, TEST_ITEMS, sizeof items);
  }
  int16_t open(int16_t column = 10, int16_t row = 4) {
    return openMenu(column, row, TEST_WIDTH, TEST_COUNT, textBytes(" 題 "), items);
  }
  // The result is wider than a box number because a key code such as 0x8103 (33027) does not fit
  // in int16_t.
  int32_t run(int16_t box, KeyCode ownKey) {
    return runMenu(box, TEST_WIDTH, TEST_COUNT, items, ownKey);
  }
  std::string labels() {
    const uint8_t* bytes = farPtr(setKeyLabels({}));
    // Copied by length, so a set read earlier can still be compared after the labels change.
    return std::string(reinterpret_cast<const char*>(bytes), KEY_LABEL_SET_BYTES);
  }
  uint8_t items[TEST_WIDTH * TEST_COUNT];
};

TEST_F(MenuTest, OpenDrawsItemsTitleAndMenuLabelsAndClosesBackToTheScreen) {
  const ScreenPicture before = picture();
  const std::string labelsBefore = labels();
  // A stale value, so that the 0 expected below shows that openMenu resets the selection.
  MenuSelection = 3;
  const int16_t box = open();
  // Stops the test here, before BOX_REFUSED could be used as an index into DialogBoxes.
  ASSERT_NE(box, BOX_REFUSED);
  EXPECT_EQ(MenuSelection, 0);
  // One margin column on each side: a box at column 10 covers 10 to 17, with the item text in 11
  // to 16.
  EXPECT_EQ(DialogBoxes[box].width, TEST_WIDTH + 2);
  EXPECT_EQ(DialogBoxes[box].height, TEST_COUNT);
  const ScreenPicture p = picture();
  const uint16_t text = attributeWord(EditorSettings.AttributeTable.attrWindowText);
  // Item 2 on inside row 2 from inside column 1.
  EXPECT_EQ(p.characterAt(11, 6), 'A');
  EXPECT_EQ(p.characterAt(13, 6), 'c');
  EXPECT_EQ(p.attributeAt(13, 6), text);
  EXPECT_EQ(p.characterAt(10, 6), CELL_BLANK);
  // Three labels of 6 bytes (two per kanji, one per half-width kana) make 18, and 42 blanks fill
  // the set up to 60.
  EXPECT_EQ(labels(), std::string(" ﾌｧｲﾙ  環境  移動 ") + std::string(42, ' '));
  closeBox(box);
  EXPECT_SAME_SCREEN(picture(), before);
  EXPECT_EQ(labels(), labelsBefore);
}

TEST_F(MenuTest, MenuNearTheCornerIsMovedInsideTheScreen) {
  const int16_t box = open(99, 30);
  ASSERT_NE(box, BOX_REFUSED);
  // 100 × 31 screen (30 rows for the editor): frame, shadow and saved cells stay inside.
  EXPECT_EQ(DialogBoxes[box].column, 100 - 6 - (TEST_WIDTH + 2));
  // Row 23: the four items take rows 23 to 26 and leave three rows below them.
  EXPECT_EQ(DialogBoxes[box].row, 30 - 3 - TEST_COUNT);
  closeBox(box);
}

// The result is an item index, MENU_CANCELLED, or the key code of a menu to go to, such as 0x8102
// for F2.
struct KeyCase {
  const char* name;
  KeyCode ownKey;
  std::vector<KeyEvent> keys;
  int32_t result;
  // Checked apart from the result, since a cancelled menu keeps the item last highlighted: Down
  // then ESC leaves 1.
  uint16_t selection;
};

TEST_F(MenuTest, KeysChooseMoveCancelOrLeadToTheNeighbour) {
  const std::vector<KeyCase> cases = {
      {"down down RET", KEY_F1, {key(PK::Down), key(PK::Down), key(PK::Return)}, 2, 2},
      {"ROLL UP moves down", KEY_F1, {key(PK::RollUp), key(PK::Return)}, 1, 1},
      {"up on the first is the last", KEY_F1, {key(PK::Up), key(PK::Return)}, 3, 3},
      {"ROLL DOWN moves up", KEY_F1, {key(PK::RollDown), key(PK::RollDown), key(PK::Return)}, 2, 2},
      {"down after the last is the first",
       KEY_F1,
       {key(PK::Up), key(PK::Down), key(PK::Return)},
       0,
       0},
      {"left in F1 does nothing", KEY_F1, {key(PK::Left), key(PK::Down), key(PK::Return)}, 1, 1},
      {"right in F1 is F2", KEY_F1, {key(PK::Right)}, 0x8102, 0},
      {"left in F2 is F1", keyF(2), {key(PK::Left)}, 0x8101, 0},
      {"right in F2 is F3", keyF(2), {key(PK::Right)}, 0x8103, 0},
      {"right in F3 does nothing", keyF(3), {key(PK::Right), key(PK::Return)}, 0, 0},
      {"left in F3 is F2", keyF(3), {key(PK::Left)}, 0x8102, 0},
      {"own key closes", KEY_F1, {key(PK::F1)}, 0x8101, 0},
      {"F3 from F1", KEY_F1, {key(PK::F3)}, 0x8103, 0},
      {"ESC", KEY_F1, {key(PK::Down), key(PK::Esc)}, MENU_CANCELLED, 1},
      {"letter", keyF(2), {character('D')}, 3, 3},
      {"lower-case letter", keyF(2), {character('b')}, 1, 1},
      {"two equal letters: the later", keyF(2), {character('a')}, 2, 2},
      {"unknown letter cancels", keyF(2), {key(PK::Down), character('Z')}, MENU_CANCELLED, 1},
      {"F4 cancels", keyF(2), {key(PK::F4)}, MENU_CANCELLED, 0},
      // 0x8A44: a kanji whose second byte is 'D'.
      {"double-byte key is no letter", keyF(2), {character(0x8A44)}, MENU_CANCELLED, 0},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new box for each case puts MenuSelection back to 0, the item from which the expected moves
    // are counted.
    const int16_t box = open();
    for (const KeyEvent& k : c.keys) backend.keys.push_back(k);
    EXPECT_EQ(run(box, c.ownKey), c.result);
    EXPECT_EQ(MenuSelection, c.selection);
    // An empty queue shows that the menu did not return before the last key, so keys that do
    // nothing were really read.
    EXPECT_TRUE(backend.keys.empty());
    closeBox(box);
    // Expectations do not end the loop, so keys left by a failed case must not reach the next one.
    backend.keys.clear();
  }
}

TEST_F(MenuTest, HighlightFollowsTheSelectionAndStaysOnTheChosenItem) {
  const uint16_t text = attributeWord(EditorSettings.AttributeTable.attrWindowText);
  const uint16_t selection = attributeWord(EditorSettings.AttributeTable.attrSelection);
  const int16_t box = open();
  // Two keys mean two waits, and the backend's pictures 0 and 1 show the screen before each key is
  // handled.
  type({key(PK::Down), character('D')});
  EXPECT_EQ(run(box, KEY_F1), 3);
  // At the first wait item 0 was highlighted with the cursor on its letter.
  const ScreenPicture& first = backend.pictures.at(0);
  EXPECT_EQ(first.attributeAt(11, 4), selection);
  EXPECT_EQ(first.attributeAt(12, 4), text);  // the blank after the letter keeps the body colour
  EXPECT_EQ(first.attributeAt(13, 4), selection);
  EXPECT_EQ(first.attributeAt(16, 4), selection);
  // Column 17 is the right margin, which the highlight leaves alone.
  EXPECT_EQ(first.attributeAt(17, 4), text);
  EXPECT_TRUE(first.cursorShown);
  EXPECT_EQ(first.cursor.column, 11);
  EXPECT_EQ(first.cursor.row, 4);
  // The second wait: item 1 highlighted, item 0 back in the body colour.
  const ScreenPicture& second = backend.pictures.at(1);
  EXPECT_EQ(second.attributeAt(11, 4), text);
  EXPECT_EQ(second.attributeAt(11, 5), selection);
  // The chosen item is shown highlighted when the menu returns, the cursor out of sight.
  const ScreenPicture after = picture();
  EXPECT_EQ(after.attributeAt(11, 7), selection);
  EXPECT_EQ(after.attributeAt(11, 5), text);
  EXPECT_FALSE(after.cursorShown);

  // A second run keeps the highlight.
  type({key(PK::Return)});
  // Return alone gives 3 because runMenu starts from the current MenuSelection; only opening
  // resets it.
  EXPECT_EQ(run(box, KEY_F1), 3);
  closeBox(box);
}

TEST(SetOnOff, WritesThreeCharactersWithoutTerminator) {
  // The brackets guard both ends of the field: a terminator written after "ON " would replace the
  // ']' and cut the compared string short.
  char field[] = "[   ]x";
  setOnOff(reinterpret_cast<uint8_t*>(field) + 1, 1);
  EXPECT_STREQ(field, "[ON ]x");
  setOnOff(reinterpret_cast<uint8_t*>(field) + 1, 0);
  EXPECT_STREQ(field, "[OFF]x");
}

class InputDialogTest : public MenuTest {
 protected:
  KeyCode ask(uint8_t* destination, int16_t recall) {
    // Preset to the refused value, so a dialog that never stores its box number is noticed.
    int16_t box = BOX_REFUSED;
    const KeyCode answer = inputDialog(8, 5, textBytes(" 入力 "), destination, recall, &box);
    EXPECT_NE(box, BOX_REFUSED);
    // Read while the box is still open, because closing a box can bring back the earlier labels.
    shownLabels = labels();
    closeBox(box);
    return answer;
  }
  std::string shownLabels;
};

TEST_F(InputDialogTest, ReturnCopiesTheLineEscapeLeavesTheDestination) {
  uint8_t destination[INPUT_LINE_BYTES] = "old";
  // Text already in InputLine is the starting value, and typing goes on at its end: "ab" and 'c'
  // give "abc".
  std::strcpy(reinterpret_cast<char*>(InputLine), "ab");
  type({character('c'), key(PK::Return)});
  EXPECT_EQ(ask(destination, 0), INPUT_ACCEPTED);
  EXPECT_STREQ(reinterpret_cast<const char*>(destination), "abc");
  EXPECT_EQ(shownLabels, std::string(60, ' '));

  InputLine[0] = 0;
  type({character('x'), key(PK::Esc)});
  // ESC skips only the copy: the destination keeps "abc" while InputLine keeps the typed "x".
  EXPECT_EQ(ask(destination, 0), INPUT_CANCELLED);
  EXPECT_STREQ(reinterpret_cast<const char*>(destination), "abc");
  EXPECT_STREQ(reinterpret_cast<const char*>(InputLine), "x");
}

TEST_F(InputDialogTest, F10RecallsThePreviousValueOnlyWithRecall) {
  uint8_t destination[INPUT_LINE_BYTES] = "DIR /W";
  InputLine[0] = 0;
  // F10 brings the destination's old text into the line, so '!' is added to "DIR /W".
  type({key(PK::F10), character('!'), key(PK::Return)});
  EXPECT_EQ(ask(destination, 1), INPUT_ACCEPTED);
  EXPECT_STREQ(reinterpret_cast<const char*>(destination), "DIR /W!");
  // The recall label fills the last 6 of the 60 bytes; its leading blank is the 55th.
  EXPECT_EQ(shownLabels, std::string(55, ' ') + "履歴 ");

  InputLine[0] = 0;
  // Without recall neither F10 nor F1 puts anything into the line, so only 'y' replaces the old
  // destination.
  type({key(PK::F10), key(PK::F1), character('y'), key(PK::Return)});
  EXPECT_EQ(ask(destination, 0), INPUT_ACCEPTED);
  EXPECT_STREQ(reinterpret_cast<const char*>(destination), "y");
}

TEST_F(InputDialogTest, LineCanBeItsOwnDestination) {
  std::strcpy(reinterpret_cast<char*>(InputLine), "A:\\X.TXT");
  // Backspace removes the final 'T' and 'C' takes its place, and the result must survive being
  // accepted into the same buffer.
  type({key(PK::Backspace), character('C'), key(PK::Return)});
  EXPECT_EQ(ask(InputLine, 0), INPUT_ACCEPTED);
  EXPECT_STREQ(reinterpret_cast<const char*>(InputLine), "A:\\X.TXC");
}

}  // namespace
}  // namespace dialog_tests
