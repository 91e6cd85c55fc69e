/*
 * Runs the cursor moves, paging, jumps, typing and deleting of a text pane on small texts and
 * checks where the lines and the cursor end up. A text is written as lines whose first letter is
 * the line's kind, so byte 0 holds the kind and byte 1 is column 0. The operations work on shared
 * globals such as textState, panes and EditorSettings, so a test that needs a short maximum line
 * length sets it before it opens the text. Table-driven tests build a fresh machine for each row,
 * and the memory tests fill text 1 so that an edit of text 0 runs short.
 */
#include "edit/cursor_editing.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "files/dos_layer.h"
#include "store/low_memory_warning.h"
#include "support/editor_fixture.h"

using namespace testing_support;

namespace {

// gtest constructs a new fixture object for each test, so m is built anew and no text or cursor
// carries over through it.
struct CursorEditingTest : ::testing::Test {
  // The cursor on byte index `byte` of line `line`, as a jump to its column puts it.
  void placeCursor(uint16_t line, uint16_t byte) {
    m.placeCursor(line, byte);
    m.expectSound();
  }
  // The byte counts the kind byte and the column does not: in a line of single-byte characters the
  // cursor at byte 4 is at column 3.
  void expectCursor(int line, int byte, int column) {
    EXPECT_EQ(m.lineNumber(), line);
    EXPECT_EQ(m.cursorByte(), byte);
    EXPECT_EQ(m.column(), column);
  }
  EditorMachine m;
};

// One step of a walk: the operation, its result where it has one, where the cursor ends.
struct Step {
  const char* name;
  std::function<CursorMove()> operation;
  // Operations without a result of their own return a constant here, so for them only the position
  // says anything.
  CursorMove result;
  int line, byte, column;
};

// The steps share one machine and each starts where the one before it ended. The checks do not
// stop the walk, so one wrong move usually makes the later steps fail too; the first trace name
// reported is the one to look at.
void walk(EditorMachine& m, const std::vector<Step>& steps) {
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    EXPECT_EQ(step.operation(), step.result);
    EXPECT_EQ(m.lineNumber(), step.line);
    EXPECT_EQ(m.cursorByte(), step.byte);
    EXPECT_EQ(m.column(), step.column);
    m.expectSound();
  }
}

std::function<CursorMove()> right() {
  return [] { return cursorRight(0); };
}
// The constant stands in for a result even when the cursor cannot move, as at the start of the
// text.
std::function<CursorMove()> left() {
  return [] {
    cursorLeft(0);
    return CURSOR_MOVED;
  };
}

TEST_F(CursorEditingTest, HorizontalMovesStepOverWholeCharactersAndWrapAtLineEnds) {
  // A double-byte character takes two bytes and two columns. In the first line あ is at byte 1, b
  // at 3, い at 4 and the line end at 6, which are columns 0, 2, 3 and 5.
  m.open(0, {"cあbい", "ez"});
  walk(m, {
              {"right onto b", right(), CURSOR_MOVED, 0, 3, 2},
              {"right onto い", right(), CURSOR_MOVED, 0, 4, 3},
              {"right to the end", right(), CURSOR_MOVED, 0, 6, 5},
              {"right wraps to the next line", right(), CURSOR_OVER_LINE_END, 1, 1, 0},
              {"right over z", right(), CURSOR_MOVED, 1, 2, 1},
              {"right at the end of the text stays", right(), CURSOR_OVER_LINE_END, 1, 2, 1},
              {"left over z", left(), CURSOR_MOVED, 1, 1, 0},
              {"left wraps to the end of the line above", left(), CURSOR_MOVED, 0, 6, 5},
              {"left onto the first byte of い", left(), CURSOR_MOVED, 0, 4, 3},
              {"left onto b", left(), CURSOR_MOVED, 0, 3, 2},
              {"left onto the first byte of あ", left(), CURSOR_MOVED, 0, 1, 0},
              {"left at the start of the text stays", left(), CURSOR_MOVED, 0, 1, 0},
          });
  EXPECT_EQ(textState[0].goalColumn, 0);
}

TEST_F(CursorEditingTest, AFailedRightMoveAtTheEndOfTheTextStillClearsTheGoalColumn) {
  m.open(0, {"eabc"});
  placeCursor(0, 4);
  // Set by hand to a value other than 0, since the placement alone need not leave one and the
  // clearing would not show.
  textState[0].goalColumn = 3;
  EXPECT_EQ(cursorRight(0), CURSOR_OVER_LINE_END);
  expectCursor(0, 4, 3);
  EXPECT_EQ(textState[0].goalColumn, 0);
}

TEST_F(CursorEditingTest, VerticalMovesKeepTheGoalColumn) {
  // The long lines have room for column 20 while the short one ends at column 5, so the cursor can
  // only return to column 20 if the goal outlives the stop on the short line.
  m.open(0, {"c" + std::string(30, 'x'), "c12345", "c" + std::string(30, 'y'), "c\tab", "cabcあ",
             "e"});
  placeCursor(0, 21);
  // The two ends of the text differ: up on the first line still reports CURSOR_MOVED, while down
  // on the last line reports CURSOR_STAYED.
  walk(m, {
              {"down to the short line's end", [] { return cursorDown(0); }, CURSOR_MOVED, 1, 6, 5},
              {"down to column 20 again", [] { return cursorDown(0); }, CURSOR_MOVED, 2, 21, 20},
              {"up through the short line", [] { return cursorUp(0); }, CURSOR_MOVED, 1, 6, 5},
              {"up to column 20", [] { return cursorUp(0); }, CURSOR_MOVED, 0, 21, 20},
              {"up on the first line stays", [] { return cursorUp(0); }, CURSOR_MOVED, 0, 21, 20},
          });
  placeCursor(2, 5);
  walk(m, {
              {"a goal inside a TAB lands on the TAB", [] { return cursorDown(0); }, CURSOR_MOVED,
               3, 1, 0},
              {"a goal inside あ lands on its first byte", [] { return cursorDown(0); },
               CURSOR_MOVED, 4, 4, 3},
              {"down to the last line", [] { return cursorDown(0); }, CURSOR_MOVED, 5, 1, 0},
              {"down on the last line fails", [] { return cursorDown(0); }, CURSOR_STAYED, 5, 1, 0},
          });
  EXPECT_EQ(textState[0].goalColumn, 4);
}

TEST_F(CursorEditingTest, LineEndAndLineStart) {
  // The a is column 0, the TAB fills columns 1 to 7 and あ takes 8 and 9, so the end is column 10,
  // though only byte 5.
  m.open(0, {"ca\tあ", "e"});
  cursorLineEnd(0);
  expectCursor(0, 5, 10);
  // Going to the line end sets the goal to the column reached, unlike a move to the right, which
  // clears it.
  EXPECT_EQ(textState[0].goalColumn, 10);
  m.expectSound();
  cursorLineStart(0);
  expectCursor(0, 1, 0);
  EXPECT_EQ(textState[0].goalColumn, 0);
  m.expectSound();
}

Lines numbered(int count) {
  Lines lines;
  // Only the last line gets the kind "e", which ends a text. Line i holds the number i, so a row's
  // content tells which line it shows.
  for (int i = 0; i < count; ++i) lines.push_back((i + 1 == count ? "e" : "c") + std::to_string(i));
  return lines;
}

TEST_F(CursorEditingTest, PageMovesScrollFirstThenMoveTheCursor) {
  m.open(0, numbered(30));
  placeCursor(5, 1);
  pageDown(0, 3);
  EXPECT_EQ(panes[0].topLineNumber, 3);
  EXPECT_EQ(m.lineNumber(), 8);
  m.expectSound();
  pageDown(0, 11);  // the view can move 5 more lines; the cursor walks the other 6
  EXPECT_EQ(panes[0].topLineNumber, 8);
  EXPECT_EQ(m.lineNumber(), 19);
  m.expectSound();
  // With 30 lines and 22 rows the top line can be 8 at most and is already there, so only the
  // cursor walks, from 19 towards 30, and it stops at the last line, 29.
  pageDown(0, 11);
  EXPECT_EQ(m.lineNumber(), 29);
  m.expectSound();
  // The view goes back 8 lines, from 8 to 0, which takes the cursor from 29 to 21; it walks the
  // remaining 3 up to 18.
  pageUp(0, 11);
  EXPECT_EQ(panes[0].topLineNumber, 0);
  EXPECT_EQ(m.lineNumber(), 18);
  m.expectSound();
  pageUp(0, 11);
  EXPECT_EQ(m.lineNumber(), 7);
  pageUp(0, 11);
  EXPECT_EQ(m.lineNumber(), 0);
  m.expectSound();
}

TEST_F(CursorEditingTest, CursorDownOnTheBottomRowScrollsByOneLine) {
  m.open(0, numbered(30));
  // Row 21 is the last of the 22 text rows, so these steps reach it without scrolling.
  for (int i = 0; i < 21; ++i) cursorDown(0);
  ASSERT_EQ(panes[0].cursorRow, 21);
  // Forgets the screen moves made so far, so that the count below belongs to the one scroll.
  m.test.backend.moves.clear();
  EXPECT_EQ(cursorDown(0), CURSOR_MOVED);
  EXPECT_EQ(panes[0].topLineNumber, 1);
  EXPECT_EQ(panes[0].cursorRow, 21);
  EXPECT_EQ(m.test.backend.moves.size(), 1u);
  EXPECT_EQ(m.rowText(21), "22\x1f");
  m.expectSound();
}

TEST_F(CursorEditingTest, NextTabStop) {
  m.open(0, {"c0123456789abc", "c0123", "e01"});
  // Byte 4 is column 3; the next stop is column 8, which is byte 9.
  placeCursor(0, 4);
  cursorToNextTab(0);
  expectCursor(0, 9, 8);
  m.expectSound();
  placeCursor(1, 4);
  cursorToNextTab(0);  // the line ends before the stop
  expectCursor(2, 1, 0);
  m.expectSound();
  cursorToNextTab(0);  // the last line ends first
  expectCursor(2, 3, 2);
  m.expectSound();
}

TEST_F(CursorEditingTest, JumpToLineRemembersWhereItCameFrom) {
  m.open(0, numbered(5));
  placeCursor(2, 1);
  // A number past the end stops at the last line, here 4, and the line left behind becomes the
  // mark.
  jumpToLine(0, 32767);
  EXPECT_EQ(m.lineNumber(), 4);
  EXPECT_EQ(markLineNumber(0), 2);
  m.expectSound();
  // The argument is read before the call replaces the mark, so cursor and mark change places: 4
  // and 2 become 2 and 4.
  jumpToLine(0, static_cast<int16_t>(markLineNumber(0)));
  EXPECT_EQ(m.lineNumber(), 2);
  EXPECT_EQ(markLineNumber(0), 4);
  // A negative number is refused before anything changes, the mark included.
  jumpToLine(0, -1);
  EXPECT_EQ(m.lineNumber(), 2);
  EXPECT_EQ(markLineNumber(0), 4);
  m.expectSound();
}

struct TypeCase {
  const char* name;
  const char* line;
  int byte;
  int16_t overwrite;
  const char* typed;
  const char* after;
  int byteAfter;
};

TEST_F(CursorEditingTest, TypingInsertsOrOverwritesWholeCharacters) {
  // Overwriting replaces columns, not bytes. In "caい" a double-byte character typed at byte 1
  // covers a and the first half of い; the half left over becomes a space, so the columns after it
  // do not shift.
  const TypeCase cases[] = {
      {"insert before a double-byte character", "cあい", 3, 0, "x", "cあxい", 4},
      {"insert a double-byte character", "cab", 2, 0, "う", "caうb", 4},
      {"insert at the end", "cab", 3, 0, "う", "cabう", 5},
      {"overwrite a single byte", "cabc", 2, 1, "x", "caxc", 3},
      {"a single byte over a double-byte character leaves a space", "cあい", 1, 1, "x", "cx い", 2},
      {"a double-byte character over a double-byte character", "cあい", 3, 1, "う", "cあう", 5},
      {"a double-byte character over two single bytes", "cabc", 1, 1, "う", "cうc", 3},
      {"a double-byte character over the last byte", "cab", 2, 1, "う", "caう", 4},
      {"a double-byte character half over another leaves a space", "caい", 1, 1, "う", "cう ", 3},
      {"overwrite mode inserts at the end of a line", "cab", 3, 1, "x", "cabx", 4},
  };
  for (const TypeCase& row : cases) {
    SCOPED_TRACE(row.name);
    EditorMachine fresh;
    fresh.open(0, {row.line, "e"});
    // jumpTo takes a column while the table gives a byte, so the byte is converted on the line the
    // cursor is on.
    jumpTo(0, 0, displayColumnAt(lineText(0), static_cast<uint16_t>(row.byte)));
    EditorSettings.overwriteMode = row.overwrite;
    typeChar(0, codeOf(row.typed));
    EXPECT_EQ(fresh.lines(), (Lines{row.after, "e"}));
    EXPECT_EQ(fresh.cursorByte(), row.byteAfter);
    EXPECT_EQ(fresh.column(), displayColumnAt(lineText(0), static_cast<uint16_t>(row.byteAfter)));
    fresh.expectSound();
  }
}

TEST_F(CursorEditingTest, ACodeWithANulByteIsRefused) {
  m.open(0, {"cab", "e"});
  typeChar(0, 0);
  // The high byte is valid but the low byte is 0. Stored lines end at a NUL, so such a pair would
  // cut the line short.
  typeChar(0, 0x8100);
  EXPECT_EQ(m.lines(), (Lines{"cab", "e"}));
  EXPECT_EQ(m.cursorByte(), 1);
  m.expectSound();
}

struct DeleteCase {
  const char* name;
  Lines before;
  // Both the starting cursor and the expected one: deleting leaves the cursor where it was, even
  // when lines join or text is pulled up.
  int line, byte;
  Lines after;
};

TEST_F(CursorEditingTest, DeleteCharRemovesWholeCharactersAndJoinsLines) {
  const DeleteCase cases[] = {
      {"a double-byte character", {"cあいう", "e"}, 0, 3, {"cあう", "e"}},
      {"a single byte after a double-byte character", {"cあxい", "e"}, 0, 3, {"cあい", "e"}},
      {"the end of a line joins the next", {"cab", "ccd", "e"}, 0, 3, {"cabcd", "e"}},
      {"the end of the text does nothing", {"cab", "ecd"}, 1, 3, {"cab", "ecd"}},
      {"the end of a full continued line deletes nothing",
       {"n0123456789", "eab"},
       0,
       11,
       {"n0123456789", "eab"}},
      {"inside a continued line pulls text up",
       {"n0123456789", "eabc"},
       0,
       1,
       {"n123456789a", "ebc"}},
  };
  EditorSettings.maxLineLength = 10;
  for (const DeleteCase& row : cases) {
    SCOPED_TRACE(row.name);
    EditorMachine fresh;
    EditorSettings.maxLineLength = 10;
    fresh.open(0, row.before);
    // Makes the target line current first, because lineText in the next call measures whichever
    // line is current.
    jumpTo(0, static_cast<uint16_t>(row.line), 0);
    jumpTo(0, static_cast<uint16_t>(row.line),
           displayColumnAt(lineText(0), static_cast<uint16_t>(row.byte)));
    deleteChar(0);
    EXPECT_EQ(fresh.lines(), row.after);
    EXPECT_EQ(fresh.lineNumber(), row.line);
    EXPECT_EQ(fresh.cursorByte(), row.byte);
    fresh.expectSound();
  }
}

TEST_F(CursorEditingTest, DeleteCharAimsTheNextVerticalMoveAtTheCursorColumn) {
  m.open(0, {"c" + std::string(20, 'a'), "cbb", "c" + std::string(20, 'c'),
             "c" + std::string(20, 'd'), "e"});
  // Byte 16 is column 15, the goal that the delete below has to replace.
  placeCursor(0, 16);
  cursorDown(0);  // to the end of "bb", the goal still 15
  expectCursor(1, 3, 2);
  deleteChar(0);  // joins the c line
  EXPECT_EQ(textState[0].goalColumn, 2);
  cursorDown(0);
  expectCursor(2, 3, 2);
  m.expectSound();
}

// Backspace as the key dispatch does it.
void backspace(TextId t) {
  // The order matters: at a line start the left move wraps to the end of the line above, and only
  // there does the delete join the two lines.
  cursorLeft(t);
  deleteChar(t);
}

TEST_F(CursorEditingTest, BackspaceJoinsAtALineStartButNotAtAContinuationStart) {
  EditorSettings.maxLineLength = 10;
  m.open(0, {"cab", "ccd", "n0123456789", "eXY"});
  placeCursor(1, 1);
  backspace(0);
  EXPECT_EQ(m.lines(), (Lines{"cabcd", "n0123456789", "eXY"}));
  expectCursor(0, 3, 2);
  m.expectSound();
  placeCursor(2, 1);
  backspace(0);  // at the start of the continuation of a full line nothing goes
  EXPECT_EQ(m.lines(), (Lines{"cabcd", "n0123456789", "eXY"}));
  expectCursor(1, 11, 10);
  m.expectSound();
  placeCursor(1, 1);
  // The cursor wraps to the end of "abcd" and the break goes. The 16 characters abcd, 0123456789
  // and XY are cut again at 10, giving lines of 10 and 6, and the last one keeps the kind "e".
  backspace(0);  // a line joined to a run re-cuts the run
  EXPECT_EQ(m.lines(), (Lines{"nabcd012345", "e6789XY"}));
  expectCursor(0, 5, 4);
  m.expectSound();
}

struct RecutCase {
  const char* name;
  Lines before;
  int line, byte;
  const char* typed;
  Lines after;
  // The line can differ from the starting one, since the cursor follows the typed character when
  // that lands on the next line.
  int lineAfter, byteAfter;
};

TEST_F(CursorEditingTest, TypingIntoAFullLineRecutsItsRun) {
  // A run is a series of "n" lines together with the first line of another kind after them; that
  // kind stays on the run's last line however the run is cut. In the push through the whole run
  // the first line passes on 9, the second j and the third J, which needs a new line.
  const RecutCase cases[] = {
      {"the last character moves to a new continuation line",
       {"c0123456789", "e"},
       0,
       1,
       "X",
       {"nX012345678", "c9", "e"},
       0,
       2},
      {"the last character joins the existing continuation",
       {"n0123456789", "cabc", "e"},
       0,
       1,
       "X",
       {"nX012345678", "c9abc", "e"},
       0,
       2},
      {"typing at the end of a full line goes on the next line",
       {"c0123456789", "e"},
       0,
       11,
       "X",
       {"n0123456789", "cX", "e"},
       1,
       2},
      {"the overflow is pushed through the whole run",
       {"n0123456789", "nabcdefghij", "eABCDEFGHIJ"},
       0,
       1,
       "X",
       {"nX012345678", "n9abcdefghi", "njABCDEFGHI", "eJ"},
       0,
       2},
      {"a double-byte character with one column left moves whole",
       {"c012345678", "e"},
       0,
       10,
       "あ",
       {"n012345678", "cあ", "e"},
       1,
       3},
      {"a double-byte character at the last column moves with what follows",
       {"c0123456789", "e"},
       0,
       10,
       "あ",
       {"n012345678", "cあ9", "e"},
       1,
       3},
      {"a double-byte character is never cut by the push",
       {"n012345678あ", "eabcdefghi"},
       0,
       1,
       "X",
       {"nX012345678", "nあabcdefgh", "ei"},
       0,
       2},
      {"the run keeps the kind of its last line",
       {"c0123456789", "eabc"},
       1,
       1,
       "X",
       {"c0123456789", "eXabc"},
       1,
       2},
      {"the last line of the text overflows into a new last line",
       {"e0123456789"},
       0,
       5,
       "X",
       {"n0123X45678", "e9"},
       0,
       6},
  };
  for (const RecutCase& row : cases) {
    SCOPED_TRACE(row.name);
    EditorMachine fresh;
    EditorSettings.maxLineLength = 10;
    fresh.open(0, row.before);
    jumpTo(0, static_cast<uint16_t>(row.line), 0);
    jumpTo(0, static_cast<uint16_t>(row.line),
           displayColumnAt(lineText(0), static_cast<uint16_t>(row.byte)));
    typeChar(0, codeOf(row.typed));
    EXPECT_EQ(fresh.lines(), row.after);
    EXPECT_EQ(fresh.lineNumber(), row.lineAfter);
    EXPECT_EQ(fresh.cursorByte(), row.byteAfter);
    fresh.expectSound();
  }
}

TEST_F(CursorEditingTest, TypingAndDeletingManyCharactersKeepsEveryLineWithinTheMaximum) {
  EditorSettings.maxLineLength = 12;
  m.open(0, {"cstart", "n0123456789ab", "ctail", "e"});
  // Mixes single-byte characters, double-byte ones, a TAB and a half-width kana, which is one byte
  // in Shift-JIS. One round of eight is 11 bytes, so the cuts at 12 keep falling in different
  // places.
  const char* typed[] = {"あ", "x", "\t", "い", "y", "ｶ", "う", "z"};
  placeCursor(0, 3);
  for (int i = 0; i < 40; ++i) {
    SCOPED_TRACE(i);
    typeChar(0, codeOf(typed[i % 8]));
    m.expectSound();
  }
  for (int i = 0; i < 40; ++i) {
    SCOPED_TRACE(i);
    backspace(0);
    m.expectSound();
  }
  // Typing began after "st". A backspace removes one character at most, and those that only cross
  // a continuation start remove none, so 40 of them cannot reach these two letters.
  EXPECT_EQ(m.lines().front().substr(1, 2), "st");
}

TEST_F(CursorEditingTest, TheScreenShowsTheRecutRun) {
  EditorSettings.maxLineLength = 10;
  m.open(0, {"n0123456789", "eabcdefghij"});
  // The two bytes push 8 and 9 to the second row and ij to a third. In the row text each half of a
  // double-byte character shows as #, and the last byte is the end mark, which differs between a
  // continued line and the last line of the text.
  typeChar(0, codeOf("あ"));
  EXPECT_EQ(m.rowText(0), "##01234567\x1c");
  EXPECT_EQ(m.rowText(1), "89abcdefgh\x1c");
  EXPECT_EQ(m.rowText(2), "ij\x1d");
  m.expectSound();
}

TEST_F(CursorEditingTest, UpperAndLowerCaseChangeOnlyAsciiLetters) {
  m.open(0, {"caあ", "c", "e"});
  upperCaseChar(0);
  EXPECT_EQ(m.currentLine(), "cAあ");
  cursorRight(0);
  upperCaseChar(0);  // the first byte of あ stays
  lowerCaseChar(0);
  EXPECT_EQ(m.currentLine(), "cAあ");
  cursorLineStart(0);
  lowerCaseChar(0);
  EXPECT_EQ(m.currentLine(), "caあ");
  EXPECT_EQ(m.cursorByte(), 1);
  cursorDown(0);
  upperCaseChar(0);  // the shared empty line is never written
  EXPECT_EQ(m.lines(), (Lines{"caあ", "c", "e"}));
  m.expectSound();
}

// Text 1 takes the memory: empty lines (a node each) until even the retries find no room; then
// the `freed` newest of them go again, leaving one hole of that many nodes.
void exhaustMemory(EditorMachine& m, int freed) {
  // Queued before the filling starts, so that a prompt waiting for a key on the way would find
  // one.
  for (int i = 0; i < 64; ++i) m.test.backend.keys.push_back({pc98::PhysicalKey::Esc, 0, 0, false});
  // A fatal assertion in a helper returns from the helper only; the calling test goes on.
  ASSERT_EQ(textInit(1), 0);
  const uint8_t empty[2] = {LINE_CRLF, 0};
  // Any result other than 0 means the insertion failed, and that ends the filling.
  while (lineInsertBefore(1, empty, RETRY_ONCE) == 0) {
  }
  for (int i = 0; i < freed; ++i) ASSERT_EQ(lineDelete(1), 0);
}

// Store blocks in use must be exactly those the lists (and the emergency block) hold.
void expectNoLeak() {
  uint32_t held = blockStore.emergencyBlock != NULL_BLOCK ? 1 : 0;
  for (TextId slot = 0; slot < TEXT_SLOTS; ++slot) {
    uint32_t blocks = 0;
    // Only a slot that passes the check adds its blocks, so blocks of a broken list show up below
    // as a difference.
    if (textInvariantFault(slot, &blocks) == nullptr) held += blocks;
  }
  EXPECT_EQ(storeCensus().blocksInUse, held);
}

TEST_F(CursorEditingTest, ARecutWithoutMemoryChangesNothingAtAll) {
  const Lines before = {"n0123456789", "nabcdefghij", "eABCDEFGHIJ"};
  const Lines after = {"nX012345678", "n9abcdefghi", "njABCDEFGHI", "eJ"};
  int unchanged = 0, recut = 0;
  // Each round leaves one more node free, so memory runs out at different points of the recut.
  // Whatever the point, the text must be wholly old or wholly new.
  for (int freed = 0; freed <= 12; ++freed) {
    SCOPED_TRACE(freed);
    EditorMachine fresh(64, 0);
    EditorSettings.maxLineLength = 10;
    fresh.open(0, before);
    // Comes after the text is opened, which needs memory itself.
    exhaustMemory(fresh, freed);
    typeChar(0, 'X');
    const Lines lines = fresh.lines();
    if (lines == before) {
      ++unchanged;
      EXPECT_EQ(fresh.cursorByte(), 1);
    } else {
      ++recut;
      EXPECT_EQ(lines, after);
      // The cursor steps past X only if X went in.
      EXPECT_EQ(fresh.cursorByte(), 2);
    }
    EXPECT_STREQ(editInvariantFault(0), nullptr);
    EXPECT_STREQ(storeInvariantFault(), nullptr);
    expectNoLeak();
  }
  EXPECT_GT(unchanged, 0);  // the range covers both outcomes
  EXPECT_GT(recut, 0);
}

TEST_F(CursorEditingTest, AJoinWithoutMemoryKeepsBothLines) {
  int unchanged = 0, joined = 0;
  // The joined line needs 80 bytes of text in one piece where each old line has 40, so a small
  // hole is not enough for it.
  for (int freed = 0; freed <= 8; ++freed) {
    SCOPED_TRACE(freed);
    EditorMachine fresh(64, 0);
    fresh.open(0, {"c" + std::string(40, 'a'), "c" + std::string(40, 'b'), "e"});
    exhaustMemory(fresh, freed);
    cursorLineEnd(0);
    deleteChar(0);
    const Lines lines = fresh.lines();
    (lines.size() == 3 ? unchanged : joined)++;
    if (lines.size() == 3) {
      EXPECT_EQ(lines, (Lines{"c" + std::string(40, 'a'), "c" + std::string(40, 'b'), "e"}));
    } else {
      EXPECT_EQ(lines, (Lines{"c" + std::string(40, 'a') + std::string(40, 'b'), "e"}));
    }
    EXPECT_STREQ(editInvariantFault(0), nullptr);
    expectNoLeak();
  }
  EXPECT_GT(unchanged, 0);
  EXPECT_GT(joined, 0);
}

TEST_F(CursorEditingTest, AMarkOnARecutLineStaysAtItsPlaceInTheRun) {
  EditorSettings.maxLineLength = 10;
  m.open(0, {"n0123456789", "nabcdefghij", "eABCDEFGHIJ"});
  placeCursor(2, 1);
  markSet(0);
  placeCursor(0, 1);
  // X lengthens the run from three lines to four. The mark keeps its line number and does not
  // follow the character it was set on.
  typeChar(0, 'X');
  EXPECT_EQ(markLineNumber(0), 2);
  placeCursor(1, 1);
  markSet(0);
  placeCursor(0, 1);
  // The first delete takes X away and brings the run back from four lines to three; the second
  // takes the 0 and pulls one character up across each line break.
  deleteChar(0);  // the run shrinks by a line
  deleteChar(0);
  EXPECT_EQ(m.lines(), (Lines{"n123456789a", "nbcdefghijA", "eBCDEFGHIJ"}));
  EXPECT_EQ(markLineNumber(0), 1);
  m.expectSound();
}

TEST_F(CursorEditingTest, EditingBeyondTheRightEdgeShiftsTheView) {
  // 100 columns are more than the 80 of the screen, so the line end can only be shown with the
  // view shifted.
  m.open(0, {"c" + std::string(100, 'a'), "cab", "e"});
  cursorLineEnd(0);
  EXPECT_EQ(m.column(), 100);
  EXPECT_GT(panes[0].hScroll, 0);
  m.expectSound();
  typeChar(0, codeOf("あ"));
  EXPECT_EQ(m.column(), 102);
  m.expectSound();
  cursorDown(0);
  EXPECT_EQ(m.column(), 2);
  m.expectSound();
  // The goal of 102 survived the short line, so the cursor returns to the far end and the view has
  // to shift again.
  cursorUp(0);
  EXPECT_EQ(m.column(), 102);
  m.expectSound();
  cursorLineStart(0);
  EXPECT_EQ(panes[0].hScroll, 0);
  m.expectSound();
}

}  // namespace
