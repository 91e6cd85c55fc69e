/*
 * Runs the editor's line operations on a whole editor and checks the stored lines, the cursor and
 * the drawn rows afterwards. Each listed line begins with a kind letter: c for a line ended by CR
 * LF, n for one continued on the next, e for the last. The letter stands for a stored byte, so
 * cursor byte 1 is the first character. The operations work on global state for a text number, and
 * expectSound follows the edits to catch damage that the list of lines would not show.
 */
#include "edit/line_operations.h"

#include <gtest/gtest.h>

#include <string>

#include "edit/cursor_editing.h"
#include "support/editor_fixture.h"

using namespace testing_support;

namespace {

struct LineOperationsTest : ::testing::Test {
  EditorMachine m;
};

TEST_F(LineOperationsTest, DeletedLinesComeBackAsOftenAsAsked) {
  m.open(0, {"ca", "cb", "ec"});
  undeleteLine(0);  // before any delete: an empty line
  EXPECT_EQ(m.lines(), (Lines{"c", "ca", "cb", "ec"}));
  EXPECT_EQ(m.lineNumber(), 0);
  m.expectSound();
  // The first delete takes the empty line, the second "ca". The later one replaces the earlier as
  // the line to bring back, so both undeletes below give "ca".
  deleteLine(0);
  deleteLine(0);
  EXPECT_EQ(m.lines(), (Lines{"cb", "ec"}));
  EXPECT_EQ(m.currentLine(), "cb");
  m.expectSound();
  undeleteLine(0);
  undeleteLine(0);  // the line deleted last, twice
  EXPECT_EQ(m.lines(), (Lines{"ca", "ca", "cb", "ec"}));
  EXPECT_EQ(m.lineNumber(), 0);
  m.expectSound();
}

TEST_F(LineOperationsTest, TheLastLineIsEmptiedAndComesBackAsAnOrdinaryLine) {
  m.open(0, {"ca", "exyz"});
  m.placeCursor(1, 3);
  // A text has to end in an e line, so deleting that line takes only its characters. They come
  // back as a c line above it; with the old kind there would be two last lines.
  deleteLine(0);
  EXPECT_EQ(m.lines(), (Lines{"ca", "e"}));
  EXPECT_EQ(m.cursorByte(), 1);
  m.expectSound();
  undeleteLine(0);
  EXPECT_EQ(m.lines(), (Lines{"ca", "cxyz", "e"}));
  EXPECT_EQ(m.lineNumber(), 1);
  EXPECT_EQ(m.cursorByte(), 3);  // the goal column carries over
  m.expectSound();
}

TEST_F(LineOperationsTest, AContinuedFragmentComesBackContinued) {
  m.open(0, {"nab", "ccd", "e"});
  deleteLine(0);
  // Stepping down to "e" first puts the fragment back between "ccd" and the last line, where its
  // kind makes "e" its continuation.
  cursorDown(0);
  undeleteLine(0);
  EXPECT_EQ(m.lines(), (Lines{"ccd", "nab", "e"}));
  m.expectSound();
}

TEST_F(LineOperationsTest, InsertLineKeepsTheGoalColumnAndShiftsTheRowsDown) {
  m.open(0, {"cabc", "e"});
  m.placeCursor(0, 3);
  // A line is passed in its stored form: kind byte, text, NUL.
  const uint8_t line[] = {LINE_CRLF, 'x', 'y', 'z', 'w', 0};
  insertLine(0, line);
  EXPECT_EQ(m.lines(), (Lines{"cxyzw", "cabc", "e"}));
  // Byte 3 of "cabc" is column 2, and the same column in the inserted line is its 'z', again byte
  // 3.
  EXPECT_EQ(m.cursorByte(), 3);
  EXPECT_EQ(m.rowText(0), "xyzw\x1f");
  EXPECT_EQ(m.rowText(1), "abc\x1f");
  m.expectSound();
}

struct SplitCase {
  const char* name;
  Lines before;
  // The kind letter counts as byte 0, so byte 3 of "cabcd" is the character after "ab" and the
  // split gives "cab" and "ccd".
  int line, byte;
  Lines after;
  int lineAfter;
};

// The first part becomes a CR LF line and the second takes over the kind of the line that was
// split. With "nabcd" and "cefgh" cut at byte 3, the tail "cd" is still continued, so it is filled
// from the next line and ends as "ccdefgh".
TEST_F(LineOperationsTest, SplitLineBreaksAtTheCursor) {
  const SplitCase cases[] = {
      {"in the middle", {"cabcd", "e"}, 0, 3, {"cab", "ccd", "e"}, 1},
      {"at the start an empty line goes above", {"cabcd", "e"}, 0, 1, {"c", "cabcd", "e"}, 1},
      {"at the end an empty line of the same kind goes below",
       {"cabcd", "e"},
       0,
       5,
       {"cabcd", "c", "e"},
       1},
      {"the last line keeps its kind on the second part", {"eabあcd"}, 0, 3, {"cab", "eあcd"}, 1},
      {"a continued tail pulls up its continuation",
       {"nabcd", "cefgh", "e"},
       0,
       3,
       {"cab", "ccdefgh", "e"},
       1},
  };
  for (const SplitCase& row : cases) {
    SCOPED_TRACE(row.name);
    EditorMachine fresh;
    fresh.open(0, row.before);
    // This jump makes the line current. The next one needs that, because lineText(0) reads the
    // current line to turn the byte into a column.
    jumpTo(0, static_cast<uint16_t>(row.line), 0);
    jumpTo(0, static_cast<uint16_t>(row.line),
           displayColumnAt(lineText(0), static_cast<uint16_t>(row.byte)));
    splitLine(0);
    EXPECT_EQ(fresh.lines(), row.after);
    EXPECT_EQ(fresh.lineNumber(), row.lineAfter);
    EXPECT_EQ(fresh.cursorByte(), 1);
    fresh.expectSound();
  }
}

TEST_F(LineOperationsTest, SplittingOnTheBottomRowScrolls) {
  Lines lines;
  for (int i = 0; i < 30; ++i) lines.push_back("cline" + std::to_string(i));
  lines.push_back("e");
  m.open(0, lines);
  for (int i = 0; i < 21; ++i) cursorDown(0);
  // Four steps right stand behind "line" in "cline21".
  for (int i = 0; i < 4; ++i) cursorRight(0);
  ASSERT_EQ(panes[0].cursorRow, 21);
  splitLine(0);
  // One line scrolls off the top, so the cursor keeps row 21 although its line number goes from 21
  // to 22.
  EXPECT_EQ(panes[0].topLineNumber, 1);
  EXPECT_EQ(panes[0].cursorRow, 21);
  EXPECT_EQ(m.currentLine(), "c21");
  EXPECT_EQ(m.rowText(20), "line\x1f");
  EXPECT_EQ(m.rowText(21), "21\x1f");
  m.expectSound();
}

TEST_F(LineOperationsTest, DeletingToTheLineEndOrStartKeepsTheKind) {
  m.open(0, {"nabcd", "cefgh", "e"});
  // Emptying a continued line does not pull up its continuation: "n" stays a line of its own.
  deleteToLineEnd(0);
  EXPECT_EQ(m.lines(), (Lines{"n", "cefgh", "e"}));
  m.expectSound();
  m.placeCursor(1, 3);
  deleteToLineEnd(0);
  EXPECT_EQ(m.lines(), (Lines{"n", "cef", "e"}));
  EXPECT_EQ(m.cursorByte(), 3);
  m.expectSound();
  deleteToLineStart(0);
  EXPECT_EQ(m.lines(), (Lines{"n", "c", "e"}));
  EXPECT_EQ(m.cursorByte(), 1);
  m.expectSound();
}

TEST_F(LineOperationsTest, DeleteToLineStartFromTheMiddle) {
  m.open(0, {"cあいう", "e"});
  // These characters take two bytes each, so byte 5 is the start of う, which stays and moves to
  // column 0.
  m.placeCursor(0, 5);
  deleteToLineStart(0);
  EXPECT_EQ(m.lines(), (Lines{"cう", "e"}));
  EXPECT_EQ(m.cursorByte(), 1);
  EXPECT_EQ(m.column(), 0);
  m.expectSound();
}

TEST_F(LineOperationsTest, ToggleLineKindChangesOnlyTheCursorLine) {
  // Two empty lines stand together, to show that a change to the first does not reach the second.
  m.open(0, {"c", "c", "cab", "e"});
  toggleLineKind(0);  // an empty line gets a block of its own
  EXPECT_EQ(m.lines(), (Lines{"n", "c", "cab", "e"}));
  EXPECT_NE(lineNodeText(textState[0].current), NULL_BLOCK);
  // The mark behind the text shows the kind: \x1c for a continued line, \x1f for CR LF.
  EXPECT_EQ(m.rowText(0), "\x1c");
  EXPECT_EQ(m.rowText(1), "\x1f");
  m.expectSound();
  toggleLineKind(0);
  EXPECT_EQ(m.lines(), (Lines{"c", "c", "cab", "e"}));
  m.placeCursor(2, 2);
  toggleLineKind(0);
  EXPECT_EQ(m.lines(), (Lines{"c", "c", "nab", "e"}));
  EXPECT_EQ(m.rowText(2), "ab\x1c");
  m.expectSound();
  cursorDown(0);
  toggleLineKind(0);  // the last line stays as it is
  EXPECT_EQ(m.lines(), (Lines{"c", "c", "nab", "e"}));
  m.expectSound();
}

TEST_F(LineOperationsTest, ASplitWithoutMemoryLeavesTheLineAsItWas) {
  int unchanged = 0, split = 0;
  // Each round frees one line more. The test does not fix how many a split needs, only that it
  // happens completely or not at all.
  for (int freed = 0; freed <= 8; ++freed) {
    SCOPED_TRACE(freed);
    EditorMachine fresh(64, 0);
    fresh.open(0, {"c" + std::string(20, 'a') + std::string(20, 'b'), "e"});
    // Queued in advance, so that a wait for a key while memory is short finds one.
    for (int i = 0; i < 64; ++i) {
      fresh.test.backend.keys.push_back({pc98::PhysicalKey::Esc, 0, 0, false});
    }
    ASSERT_EQ(textInit(1), 0);
    const uint8_t empty[2] = {LINE_CRLF, 0};
    // Empty lines go into text 1 until an insert fails, which uses up the store without touching
    // text 0.
    while (lineInsertBefore(1, empty, RETRY_ONCE) == 0) {
    }
    for (int i = 0; i < freed; ++i) ASSERT_EQ(lineDelete(1), 0);
    // Column 20 is the border between the a's and the b's.
    jumpTo(0, 0, 20);
    splitLine(0);
    const Lines lines = fresh.lines();
    if (lines.size() == 2) {
      ++unchanged;
      EXPECT_EQ(lines, (Lines{"c" + std::string(20, 'a') + std::string(20, 'b'), "e"}));
      EXPECT_EQ(fresh.lineNumber(), 0);
    } else {
      ++split;
      EXPECT_EQ(lines, (Lines{"c" + std::string(20, 'a'), "c" + std::string(20, 'b'), "e"}));
      EXPECT_EQ(fresh.lineNumber(), 1);
    }
    EXPECT_STREQ(editInvariantFault(0), nullptr);
    EXPECT_STREQ(storeInvariantFault(), nullptr);
  }
  // Both outcomes must occur within the range of freed lines, or one branch above would never have
  // been checked.
  EXPECT_GT(unchanged, 0);
  EXPECT_GT(split, 0);
}

}  // namespace
