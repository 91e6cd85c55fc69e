#include "core/key_dispatch.h"

#include <gtest/gtest.h>

#include "base/settings.h"
#include "core/editor_state.h"
#include "support/editor_fixture.h"

namespace {

constexpr ShiftState NONE = 0;
constexpr ShiftState S = SHIFT_KEY;
constexpr ShiftState G = GRPH_KEY;
constexpr ShiftState C = CTRL_KEY;

using testing_support::Lines;
using testing_support::numberedLines;

// The tables driving the real editing operations on a shown text.
class KeyDispatch : public testing_support::EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    open(0, Lines{"cabc", "cdef", "eghi"});
  }
  int16_t cursorLine() const { return panes[0].topLineNumber + panes[0].cursorRow; }
};

TEST_F(KeyDispatch, InsertKeyTogglesTheModeWithoutModifying) {
  const uint16_t insertMark = characterAt(73, 0);  // the mode in the status line's last cells
  EXPECT_EQ(editKeyDispatch(0, 0x0F, NONE), 0);
  EXPECT_EQ(EditorSettings.overwriteMode, 1);
  EXPECT_NE(characterAt(73, 0), insertMark);
  EXPECT_EQ(textState[0].modified, 0);
  EXPECT_EQ(editKeyDispatch(0, 0x0F, NONE), 0);
  EXPECT_EQ(EditorSettings.overwriteMode, 0);
  EXPECT_EQ(textState[0].modified, 0);
  // SHIFT+INS inserts an empty line above the cursor line and marks the text.
  EXPECT_EQ(editKeyDispatch(0, 0x0F, S), 0);
  EXPECT_EQ(currentLine(), "c");
  EXPECT_EQ(lineCount(0), 4);
  EXPECT_EQ(textState[0].modified, 1);
  EXPECT_PANE_SOUND(0);
}

TEST_F(KeyDispatch, BackspaceAtTheStartChangesNothingButMarksTheText) {
  EXPECT_EQ(editKeyDispatch(0, 0x08, NONE), 0);
  EXPECT_EQ(currentLine(), "cabc");
  EXPECT_EQ(textState[0].modified, 1);
}

TEST_F(KeyDispatch, KeysHandedBackLeaveTheTextAlone) {
  EXPECT_EQ(editKeyDispatch(0, 0x0E, C), 0x0E);
  EXPECT_EQ(editKeyDispatch(0, 0x10, C), 0x10);
  EXPECT_EQ(editKeyDispatch(0, 0x1B, NONE), 0x1B);
  EXPECT_EQ(cursorKeyDispatch(0, 'a', NONE), 'a');
  EXPECT_EQ(cursorKeyDispatch(0, 0x18, NONE), 0);  // a cursor key: moved, not modified
  EXPECT_EQ(cursorLine(), 1);
  EXPECT_EQ(currentLine(), "cdef");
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
  open(0, numberedLines(60));
  EXPECT_EQ(cursorKeyDispatch(0, 0x03, NONE), 0);
  EXPECT_EQ(panes[0].topLineNumber, 11);
  EXPECT_EQ(panes[0].cursorRow, 0);
  EXPECT_EQ(currentLine(), "cline 12");
  EXPECT_EQ(cursorKeyDispatch(0, 0x12, NONE), 0);
  EXPECT_EQ(panes[0].topLineNumber, 0);
  EXPECT_EQ(currentLine(), "cline 1");
  EXPECT_PANE_SOUND(0);
}

// What each key and variant does to a shown text of 40 lines "line N", pressed with the cursor
// on "line 6" (line 5) at column 2, as the main loop hands it on: first to the cursor table, then,
// when that hands it back, to the editing table.
struct KeyEffect {
  const char* name;
  KeyCode key;
  ShiftState shift;
  int16_t overwrite;
  bool handedBack;  // neither table carried it out
  int line;         // the cursor's line and display column afterwards
  int column;
  const char* currentLine;  // the current line afterwards
  int lines;                // the text's stored lines afterwards
  int16_t modified;
};

const KeyEffect KEY_EFFECTS[] = {
    {"ctrl_a", 0x01, C, 0, false, 5, 0, "cline 6", 40, 0},
    {"ctrl_b", 0x02, C, 0, false, 39, 0, "eline 40", 40, 0},
    {"roll_up", 0x03, NONE, 0, false, 16, 2, "cline 17", 40, 0},
    {"grph_right_moves_no_cursor", 0x04, G, 0, false, 5, 2, "cline 6", 40, 0},
    {"shift_grph_right", 0x04, S | G, 0, false, 5, 2, "cline 6", 40, 0},
    {"shift_right", 0x04, S, 0, false, 5, 6, "cline 6", 40, 0},
    {"right", 0x04, NONE, 0, false, 5, 3, "cline 6", 40, 0},
    {"ctrl_d", 0x04, C, 0, false, 5, 3, "cline 6", 40, 0},
    {"grph_up_moves_no_cursor", 0x05, G, 0, false, 5, 2, "cline 6", 40, 0},
    {"shift_up", 0x05, S, 0, false, 2, 2, "cline 3", 40, 0},
    {"up", 0x05, NONE, 0, false, 4, 2, "cline 5", 40, 0},
    {"ctrl_f", 0x06, C, 0, false, 5, 6, "cline 6", 40, 0},
    {"tab_overwrite_past_the_end", 0x09, NONE, 1, false, 6, 0, "cline 7", 40, 0},
    {"tab_insert_types", 0x09, NONE, 0, false, 5, 8, "cli\tne 6", 40, 1},
    {"ctrl_j_to_the_mark", 0x0A, C, 0, false, 0, 0, "cline 1", 40, 0},
    {"line_feed_without_ctrl", 0x0A, NONE, 0, false, 0, 0, "cline 1", 40, 0},
    {"roll_down", 0x12, NONE, 0, false, 0, 2, "cline 1", 40, 0},
    {"grph_left_moves_no_cursor", 0x13, G, 0, false, 5, 2, "cline 6", 40, 0},
    {"shift_left", 0x13, S, 0, false, 5, 0, "cline 6", 40, 0},
    {"left", 0x13, NONE, 0, false, 5, 1, "cline 6", 40, 0},
    {"ctrl_t", 0x14, C, 0, false, 0, 0, "cline 1", 40, 0},
    {"ctrl_v_beeps", 0x16, C, 0, false, 5, 2, "cline 6", 40, 0},
    {"ctrl_w", 0x17, C, 0, false, 2, 2, "cline 3", 40, 0},
    {"grph_down_moves_no_cursor", 0x18, G, 0, false, 5, 2, "cline 6", 40, 0},
    {"shift_down", 0x18, S, 0, false, 8, 2, "cline 9", 40, 0},
    {"down", 0x18, NONE, 0, false, 6, 2, "cline 7", 40, 0},
    {"ctrl_z", 0x1A, C, 0, false, 8, 2, "cline 9", 40, 0},
    {"ctrl_caret_sets_the_mark", 0x1E, C, 0, false, 5, 2, "cline 6", 40, 0},
    {"shift_del", 0x07, S, 0, false, 5, 2, "cline 7", 39, 1},
    {"del", 0x07, NONE, 0, false, 5, 2, "clie 6", 40, 1},
    {"backspace", 0x08, NONE, 0, false, 5, 1, "clne 6", 40, 1},
    {"ctrl_k", 0x0B, C, 0, false, 5, 2, "cli", 40, 1},
    {"ctrl_l_with_nothing_deleted", 0x0C, C, 0, false, 5, 0, "c", 41, 1},
    {"shift_return", 0x0D, S, 0, false, 5, 2, "nline 6", 40, 1},
    {"shift_return_overwrite", 0x0D, S, 1, false, 5, 2, "nline 6", 40, 1},
    {"return_insert", 0x0D, NONE, 0, false, 6, 0, "cne 6", 41, 1},
    {"return_overwrite", 0x0D, NONE, 1, false, 6, 0, "cline 7", 40, 1},
    {"ctrl_n", 0x0E, C, 0, true, 5, 2, "cline 6", 40, 0},
    {"shift_ins", 0x0F, S, 0, false, 5, 0, "c", 41, 1},
    {"ins_toggles_without_modifying", 0x0F, NONE, 0, false, 5, 2, "cline 6", 40, 0},
    {"ctrl_p", 0x10, C, 0, true, 5, 2, "cline 6", 40, 0},
    {"ctrl_u", 0x15, C, 0, false, 5, 0, "cne 6", 40, 1},
    {"ctrl_y", 0x19, C, 0, false, 5, 2, "cline 7", 39, 1},
    {"ctrl_esc", 0x1B, C, 0, false, 5, 3, "cliNe 6", 40, 1},
    {"esc_is_the_file_menu", 0x1B, NONE, 0, true, 5, 2, "cline 6", 40, 0},
    {"ctrl_close_bracket", 0x1D, C, 0, false, 5, 3, "cline 6", 40, 1},
    {"letter", 'a', NONE, 0, false, 5, 3, "cliane 6", 40, 1},
    {"letter_overwrite", 'a', NONE, 1, false, 5, 3, "cliae 6", 40, 1},
    {"shifted_letter", 'A', S, 0, false, 5, 3, "cliAne 6", 40, 1},
    {"grph_letter", 'a', G, 0, false, 5, 3, "cliane 6", 40, 1},
    {"half_width_kana", 0xB1, NONE, 0, false, 5, 3, "cli\xB1ne 6", 40, 1},
    {"double_byte", 0x82A0, NONE, 0, false, 5, 4, "cli\x82\xA0ne 6", 40, 1},
    {"double_byte_high_second_byte", 0x8107, NONE, 0, false, 5, 4, "cli\x81\x07ne 6", 40, 1},
};

class KeyEffects : public testing_support::EditorTest,
                   public ::testing::WithParamInterface<KeyEffect> {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    open(0, numberedLines(40));
    markSet(0);  // the mark on the first line
    jumpTo(0, 5, 2);
  }
};

TEST_P(KeyEffects, KeyDoesWhatItsRowSays) {
  const KeyEffect& e = GetParam();
  EditorSettings.overwriteMode = e.overwrite;
  KeyCode rest = cursorKeyDispatch(0, e.key, e.shift);
  if (rest != 0) rest = editKeyDispatch(0, e.key, e.shift);
  EXPECT_EQ(rest != 0, e.handedBack);
  EXPECT_EQ(panes[0].topLineNumber + panes[0].cursorRow, e.line);
  EXPECT_EQ(panes[0].hScroll + panes[0].cursorColumn, e.column);
  EXPECT_EQ(currentLine(), e.currentLine);
  EXPECT_EQ(lineCount(0), e.lines);
  EXPECT_EQ(textState[0].modified, e.modified);
  EXPECT_PANE_SOUND(0);
}

INSTANTIATE_TEST_SUITE_P(EveryKey, KeyEffects, ::testing::ValuesIn(KEY_EFFECTS),
                         [](const ::testing::TestParamInfo<KeyEffect>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
