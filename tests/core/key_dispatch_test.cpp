#include "core/key_dispatch.h"

#include <gtest/gtest.h>

#include "base/settings.h"
#include "core/editor_state.h"
#include "display/pane_fixture.h"

namespace {

constexpr ShiftState NONE = 0;
constexpr ShiftState S = SHIFT_KEY;
constexpr ShiftState G = GRPH_KEY;
constexpr ShiftState C = CTRL_KEY;

struct KeyCase {
  const char* name;
  KeyCode key;
  ShiftState shift;
  int16_t overwrite;
  KeyOperation cursor;  // what the cursor table does
  KeyOperation edit;    // what the editing table does when the cursor table hands it back
};

// A failing case is named in gtest's messages, not shown as its bytes.
void PrintTo(const KeyCase& testCase, std::ostream* out) {
  *out << testCase.name;
}

// Every key and variant of both tables, plus the neighbours that must fall through.
const KeyCase KEY_CASES[] = {
    {"ctrl_a", 0x01, C, 0, KEY_CURSOR_LINE_START, KEY_TYPE_CHAR},
    {"ctrl_b", 0x02, C, 0, KEY_JUMP_TO_LAST_LINE, KEY_TYPE_CHAR},
    {"roll_up", 0x03, NONE, 0, KEY_PAGE_DOWN_HALF, KEY_TYPE_CHAR},
    {"grph_right", 0x04, G, 0, KEY_SPLIT_LINE_RIGHT, KEY_TYPE_CHAR},
    {"shift_grph_right", 0x04, S | G, 0, KEY_SPLIT_LINE_RIGHT, KEY_TYPE_CHAR},
    {"shift_right", 0x04, S, 0, KEY_CURSOR_LINE_END, KEY_TYPE_CHAR},
    {"right", 0x04, NONE, 0, KEY_CURSOR_RIGHT, KEY_TYPE_CHAR},
    {"ctrl_d", 0x04, C, 0, KEY_CURSOR_RIGHT, KEY_TYPE_CHAR},
    {"grph_up", 0x05, G, 0, KEY_SPLIT_LINE_UP, KEY_TYPE_CHAR},
    {"shift_grph_up", 0x05, S | G, 0, KEY_SPLIT_LINE_UP, KEY_TYPE_CHAR},
    {"shift_up", 0x05, S, 0, KEY_PAGE_UP_THREE, KEY_TYPE_CHAR},
    {"up", 0x05, NONE, 0, KEY_CURSOR_UP, KEY_TYPE_CHAR},
    {"ctrl_f", 0x06, C, 0, KEY_CURSOR_LINE_END, KEY_TYPE_CHAR},
    {"tab_overwrite", 0x09, NONE, 1, KEY_CURSOR_TO_NEXT_TAB, KEY_TYPE_CHAR},
    {"tab_insert", 0x09, NONE, 0, KEY_HAND_BACK, KEY_TYPE_CHAR},
    {"ctrl_j", 0x0A, C, 0, KEY_JUMP_TO_MARK, KEY_TYPE_CHAR},
    {"line_feed_without_ctrl", 0x0A, NONE, 0, KEY_JUMP_TO_FIRST_LINE, KEY_TYPE_CHAR},
    {"ctrl_q", 0x11, C, 0, KEY_ASK_LINE_NUMBER, KEY_TYPE_CHAR},
    {"roll_down", 0x12, NONE, 0, KEY_PAGE_UP_HALF, KEY_TYPE_CHAR},
    {"grph_left", 0x13, G, 0, KEY_SPLIT_LINE_LEFT, KEY_TYPE_CHAR},
    {"shift_left", 0x13, S, 0, KEY_CURSOR_LINE_START, KEY_TYPE_CHAR},
    {"left", 0x13, NONE, 0, KEY_CURSOR_LEFT, KEY_TYPE_CHAR},
    {"ctrl_t", 0x14, C, 0, KEY_JUMP_TO_FIRST_LINE, KEY_TYPE_CHAR},
    {"ctrl_v", 0x16, C, 0, KEY_BEEP, KEY_TYPE_CHAR},
    {"ctrl_w", 0x17, C, 0, KEY_PAGE_UP_THREE, KEY_TYPE_CHAR},
    {"grph_down", 0x18, G, 0, KEY_SPLIT_LINE_DOWN, KEY_TYPE_CHAR},
    {"shift_down", 0x18, S, 0, KEY_PAGE_DOWN_THREE, KEY_TYPE_CHAR},
    {"down", 0x18, NONE, 0, KEY_CURSOR_DOWN, KEY_TYPE_CHAR},
    {"ctrl_z", 0x1A, C, 0, KEY_PAGE_DOWN_THREE, KEY_TYPE_CHAR},
    {"ctrl_caret", 0x1E, C, 0, KEY_MARK_SET, KEY_TYPE_CHAR},
    {"shift_del", 0x07, S, 0, KEY_HAND_BACK, KEY_DELETE_LINE},
    {"del", 0x07, NONE, 0, KEY_HAND_BACK, KEY_DELETE_CHAR},
    {"backspace", 0x08, NONE, 0, KEY_HAND_BACK, KEY_BACKSPACE},
    {"ctrl_k", 0x0B, C, 0, KEY_HAND_BACK, KEY_DELETE_TO_LINE_END},
    {"ctrl_l", 0x0C, C, 0, KEY_HAND_BACK, KEY_UNDELETE_LINE},
    {"shift_return", 0x0D, S, 0, KEY_HAND_BACK, KEY_TOGGLE_LINE_KIND},
    {"shift_return_overwrite", 0x0D, S, 1, KEY_HAND_BACK, KEY_TOGGLE_LINE_KIND},
    {"return_insert", 0x0D, NONE, 0, KEY_HAND_BACK, KEY_SPLIT_LINE},
    {"return_overwrite", 0x0D, NONE, 1, KEY_HAND_BACK, KEY_RETURN_OVERWRITE},
    {"ctrl_n", 0x0E, C, 0, KEY_HAND_BACK, KEY_HAND_BACK},
    {"shift_ins", 0x0F, S, 0, KEY_HAND_BACK, KEY_INSERT_EMPTY_LINE},
    {"ins", 0x0F, NONE, 0, KEY_HAND_BACK, KEY_TOGGLE_OVERWRITE},
    {"ctrl_p", 0x10, C, 0, KEY_HAND_BACK, KEY_HAND_BACK},
    {"ctrl_u", 0x15, C, 0, KEY_HAND_BACK, KEY_DELETE_TO_LINE_START},
    {"ctrl_y", 0x19, C, 0, KEY_HAND_BACK, KEY_DELETE_LINE},
    {"ctrl_esc", 0x1B, C, 0, KEY_HAND_BACK, KEY_UPPER_CASE_CHAR},
    {"esc", 0x1B, NONE, 0, KEY_HAND_BACK, KEY_HAND_BACK},
    {"ctrl_close_bracket", 0x1D, C, 0, KEY_HAND_BACK, KEY_LOWER_CASE_CHAR},
    {"letter", 'a', NONE, 0, KEY_HAND_BACK, KEY_TYPE_CHAR},
    {"shifted_letter", 'A', S, 0, KEY_HAND_BACK, KEY_TYPE_CHAR},
    {"grph_letter", 'a', G, 0, KEY_HAND_BACK, KEY_TYPE_CHAR},
    {"half_width_kana", 0xB1, NONE, 0, KEY_HAND_BACK, KEY_TYPE_CHAR},
    {"double_byte_a", 0x82A0, NONE, 0, KEY_HAND_BACK, KEY_TYPE_CHAR},
    {"double_byte_high_second_byte", 0x8107, NONE, 0, KEY_HAND_BACK, KEY_TYPE_CHAR},
};

class KeyTables : public ::testing::TestWithParam<KeyCase> {
 protected:
  void SetUp() override { resetEditorGlobals(); }
};

TEST_P(KeyTables, RowForKeyAndVariant) {
  const KeyCase& c = GetParam();
  EditorSettings.overwriteMode = c.overwrite;
  EXPECT_EQ(cursorKeyOperation(c.key, c.shift), c.cursor);
  if (c.cursor == KEY_HAND_BACK) {
    EXPECT_EQ(editKeyOperation(c.key, c.shift), c.edit);
  }
}

INSTANTIATE_TEST_SUITE_P(EveryKey, KeyTables, ::testing::ValuesIn(KEY_CASES),
                         [](const ::testing::TestParamInfo<KeyCase>& info) {
                           return std::string(info.param.name);
                         });

// The modified rule: every editing operation carried out sets the flag, except the mode toggle;
// a key handed back does not.
TEST(KeyTablesModified, EveryEditOperationButTheToggle) {
  for (int op = KEY_TYPE_CHAR; op < KEY_OPERATION_COUNT; ++op) {
    const KeyOperation operation = static_cast<KeyOperation>(op);
    EXPECT_EQ(editOperationSetsModified(operation), operation != KEY_TOGGLE_OVERWRITE) << op;
  }
  EXPECT_FALSE(editOperationSetsModified(KEY_HAND_BACK));
}

}  // namespace

namespace {

using pane_tests::Lines;
using pane_tests::numberedLines;

// The tables driving the real editing operations on a shown text.
class KeyDispatch : public pane_tests::PaneTest {
 protected:
  void SetUp() override {
    PaneTest::SetUp();
    openText(0, Lines{"\rabc", "\rdef", "\x1aghi"});
  }
  std::string currentLine() const { return reinterpret_cast<const char*>(lineText(0)); }
  int16_t cursorLine() const { return panes[0].topLineNumber + panes[0].cursorRow; }
};

TEST_F(KeyDispatch, InsertKeyTogglesTheModeWithoutModifying) {
  const uint16_t insertMark = character(73, 0);  // the mode in the status line's last cells
  EXPECT_EQ(editKeyDispatch(0, 0x0F, NONE), 0);
  EXPECT_EQ(EditorSettings.overwriteMode, 1);
  EXPECT_NE(character(73, 0), insertMark);
  EXPECT_EQ(textState[0].modified, 0);
  EXPECT_EQ(editKeyDispatch(0, 0x0F, NONE), 0);
  EXPECT_EQ(EditorSettings.overwriteMode, 0);
  EXPECT_EQ(textState[0].modified, 0);
  // SHIFT+INS inserts an empty line above the cursor line and marks the text.
  EXPECT_EQ(editKeyDispatch(0, 0x0F, S), 0);
  EXPECT_EQ(currentLine(), "\r");
  EXPECT_EQ(lineCount(0), 4);
  EXPECT_EQ(textState[0].modified, 1);
  EXPECT_PANE_SOUND(0);
}

TEST_F(KeyDispatch, BackspaceAtTheStartChangesNothingButMarksTheText) {
  EXPECT_EQ(editKeyDispatch(0, 0x08, NONE), 0);
  EXPECT_EQ(currentLine(), "\rabc");
  EXPECT_EQ(textState[0].modified, 1);
}

TEST_F(KeyDispatch, KeysHandedBackLeaveTheTextAlone) {
  EXPECT_EQ(editKeyDispatch(0, 0x0E, C), 0x0E);
  EXPECT_EQ(editKeyDispatch(0, 0x10, C), 0x10);
  EXPECT_EQ(editKeyDispatch(0, 0x1B, NONE), 0x1B);
  EXPECT_EQ(cursorKeyDispatch(0, 'a', NONE), 'a');
  EXPECT_EQ(cursorKeyDispatch(0, 0x18, NONE), 0);  // a cursor key: moved, not modified
  EXPECT_EQ(cursorLine(), 1);
  EXPECT_EQ(currentLine(), "\rdef");
  EXPECT_EQ(textState[0].modified, 0);
}

// CTRL+J swaps the current line and the mark: twice comes back to the start.
TEST_F(KeyDispatch, JumpToMarkTwiceReturns) {
  cursorKeyDispatch(0, 0x18, NONE);
  cursorKeyDispatch(0, 0x18, NONE);
  cursorKeyDispatch(0, 0x1E, C);  // the mark on line 2
  cursorKeyDispatch(0, 0x14, C);  // to line 0
  EXPECT_EQ(cursorLine(), 0);
  cursorKeyDispatch(0, 0x0A, C);
  EXPECT_EQ(cursorLine(), 2);
  cursorKeyDispatch(0, 0x0A, C);
  EXPECT_EQ(cursorLine(), 0);
  EXPECT_PANE_SOUND(0);
}

// RETURN in overwrite mode only moves to the start of the next line; on the last line it stays.
TEST_F(KeyDispatch, ReturnInOverwriteModeMovesWithoutBreaking) {
  EditorSettings.overwriteMode = 1;
  cursorKeyDispatch(0, 0x02, C);  // the last line
  cursorKeyDispatch(0, 0x04, NONE);
  EXPECT_EQ(editKeyDispatch(0, 0x0D, NONE), 0);
  EXPECT_EQ(cursorLine(), 2);
  EXPECT_EQ(textState[0].cursorByte, 1);
  EXPECT_EQ(lineCount(0), 3);
  EXPECT_EQ(textState[0].modified, 1);
}

// ROLL UP and ROLL DOWN move by half the pane's text rows (22 rows here): the view scrolls, the
// cursor keeps its row; on a text whose end is already shown the cursor walks instead.
TEST_F(KeyDispatch, RollKeysMoveByHalfThePane) {
  EXPECT_EQ(cursorKeyDispatch(0, 0x03, NONE), 0);
  EXPECT_EQ(panes[0].topLineNumber, 0);
  EXPECT_EQ(cursorLine(), 2);
  EXPECT_EQ(textState[0].modified, 0);

  textFreeLines(0);
  openText(0, numberedLines(60));
  EXPECT_EQ(cursorKeyDispatch(0, 0x03, NONE), 0);
  EXPECT_EQ(panes[0].topLineNumber, 11);
  EXPECT_EQ(panes[0].cursorRow, 0);
  EXPECT_EQ(currentLine(), "\rline 12");
  EXPECT_EQ(cursorKeyDispatch(0, 0x12, NONE), 0);
  EXPECT_EQ(panes[0].topLineNumber, 0);
  EXPECT_EQ(currentLine(), "\rline 1");
  EXPECT_PANE_SOUND(0);
}

}  // namespace
