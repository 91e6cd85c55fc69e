/*
 * Draws panes into the test machine's text screen, then checks them by reading back characters,
 * colours, reverse video and pane fields. Most tests put lines in a text slot, show its pane, call
 * one drawing, scrolling or cursor function, and compare cells worked out by hand. Scrolls and
 * sideways shifts are also checked against the backend's records of block moves and drawn
 * rectangles, and their result against a full redraw, so a partial update may not leave stale
 * cells. Several case tables run on one pane without resetting it, so each row starts from the
 * view the row before it left.
 */
#include "display/pane_rendering.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/line_buffer.h"
#include "base/sjis_strings.h"
#include "support/editor_fixture.h"

using namespace testing_support;
using PaneTest = EditorTest;

namespace {

// Returns a reference to the live settings table, so the expected colours are the ones the drawing
// code is set up with, not values fixed in the tests.
const AttributeCodes& colours() {
  return EditorSettings.AttributeTable;
}

// The tab stands at column 1 and runs to the stop at column 8, so it fills 7 cells: one 09h and
// six 80h with marks on, seven blanks with marks off. The width is 1 + 7 + 1 = 9 cells; the kind
// byte is not counted, so the empty line gives 0. The tab literal is split because a hex escape
// would otherwise take the following b as another digit.
TEST_F(PaneTest, ExpandLineShowsTabsAndWideSpacesOnlyWithMarks) {
  struct Case {
    const char* name;
    const char* line;
    int16_t marks;
    std::string expanded;  // after the kind byte
    uint16_t width;
  } cases[] = {
      {"tab with marks", "ca\tb", 1,
       "a\x09\x80\x80\x80\x80\x80\x80"
       "b",
       9},
      {"tab without marks", "ca\tb", 0, "a       b", 9},
      {"wide space with marks", "c\x81\x40x", 1,
       "\x81\xAC"
       "x",
       3},
      {"wide space without marks", "c\x81\x40x", 0,
       "\x81\x40"
       "x",
       3},
      {"empty line", "e", 1, "", 0},
  };
  for (const Case& c : cases) {
    EditorSettings.showTabsAndWideSpaces = c.marks;
    const std::string line = stored(c.line);
    EXPECT_EQ(expandLine(textBytes(line.c_str())), c.width) << c.name;
    // The kind byte goes through unexpanded, so the cells of the line begin at LineBuffer + 1.
    EXPECT_EQ(LineBuffer[0], static_cast<uint8_t>(line[0])) << c.name;
    // Reading the buffer as a C string also checks that a zero byte follows the last expanded
    // cell.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(LineBuffer + 1)), c.expanded) << c.name;
  }
}

// The widths add up to 80 columns: 5 for the line number, 74 for text and 1 for the separator. The
// 24 rows are the status line, the gauge and 22 text rows.
TEST_F(PaneTest, SinglePaneShowsStatusGaugeLineNumbersMarksAndBlankRows) {
  // The path is stored before the text is opened, because opening draws the status line checked
  // below.
  std::strcpy(reinterpret_cast<char*>(PathBuffer[0]), "A:\\NOTES.TXT");
  open(0, {"cabc", "c", "exyz"});
  EXPECT_PANE_SOUND(0);
  EXPECT_EQ(textColumns(0), 74);
  EXPECT_EQ(textRows(0), 22);

  // Status line: text number, path, blanks, the mode at the right end before the separator.
  EXPECT_EQ(cells(0, 0, 16), "[1] A:\\NOTES.TXT");
  // Path and mode leave a gap of 55 cells: 16 + 55 = 71, the column where the mode begins.
  EXPECT_EQ(cells(16, 0, 55), std::string(55, ' '));
  EXPECT_NE(characterAt(71, 0), 0x20);  // "［挿入］" in columns 71-78
  EXPECT_EQ(colour(0, 0), colours().attrPaneTitle);
  EXPECT_EQ(colour(78, 0), colours().attrPaneTitle);
  // Gauge row: the column indicator, then the gauge from position 1.
  EXPECT_EQ(cells(0, 1, 25), "[001]----+----1----+----2");
  EXPECT_EQ(colour(0, 1), colours().attrGauge);
  EXPECT_EQ(colour(TEXT_LEFT + 73, 1), colours().attrGauge);
  // Separator: the last column, all rows, blank in attrShadow.
  for (int row = 0; row < 24; ++row) {
    EXPECT_EQ(characterAt(79, row), 0x20) << row;
    EXPECT_EQ(colour(79, row), colours().attrShadow) << row;
  }

  // Rows: line number, text, line-end mark, blanks.
  EXPECT_EQ(cells(0, TEXT_TOP, 9), "00001abc\x1f");
  EXPECT_EQ(colour(0, TEXT_TOP), colours().attrLineNumber);
  EXPECT_EQ(colour(TEXT_LEFT, TEXT_TOP), colours().attrText);
  EXPECT_EQ(colour(TEXT_LEFT + 3, TEXT_TOP), colours().attrLineEndMark);
  EXPECT_EQ(colour(TEXT_LEFT + 4, TEXT_TOP), colours().attrTextFill);
  EXPECT_EQ(cells(TEXT_LEFT + 4, TEXT_TOP, 70), std::string(70, ' '));
  EXPECT_EQ(cells(0, TEXT_TOP + 1, 6), "00002\x1f");
  // The last line without a line end shows the end-of-text mark.
  EXPECT_EQ(cells(0, TEXT_TOP + 2, 9), "00003xyz\x1d");
  EXPECT_EQ(colour(TEXT_LEFT + 3, TEXT_TOP + 2), colours().attrEofMark);
  // Rows after the end: blank line-number field and blank text.
  for (int row = TEXT_TOP + 3; row < 24; ++row) {
    EXPECT_EQ(cells(0, row, 79), std::string(79, ' ')) << row;
    EXPECT_EQ(colour(0, row), colours().attrLineNumber) << row;
    EXPECT_EQ(colour(TEXT_LEFT, row), colours().attrTextFill) << row;
  }
}

// Slots count from 0 but the status line counts from 1, so slot 1 shows as [2]. The path and the
// mode are set before the text is opened, so the first drawing already has them.
TEST_F(PaneTest, StatusLineNamesTheTextAndTheMode) {
  std::strcpy(reinterpret_cast<char*>(PathBuffer[1]), "B:\\X.C");
  EditorSettings.overwriteMode = 1;
  open(1, {"e"});
  EXPECT_EQ(cells(0, 0, 10), "[2] B:\\X.C");
  // "［上書］" as double-byte cells: ［ is 8169h, JIS 214Eh.
  EXPECT_EQ(characterAt(71, 0), pc98::leftHalfWord(0x81, 0x6D));
}

// A line of 74 columns fills the text area and gets no mark; one of 73 leaves column 73 free, and
// the mark goes there.
TEST_F(PaneTest, LineEndMarkNeedsACellOfItsOwn) {
  const std::string full(74, 'f'), shorter(73, 's');
  open(0, {"c" + full, "c" + shorter, "e"});
  EXPECT_EQ(cells(TEXT_LEFT, TEXT_TOP, 74), full);
  EXPECT_EQ(cells(TEXT_LEFT, TEXT_TOP + 1, 74), shorter + "\x1f");
  EXPECT_EQ(colour(TEXT_LEFT + 73, TEXT_TOP + 1), colours().attrLineEndMark);
}

TEST_F(PaneTest, ContinuedLinesShowTheirOwnMark) {
  open(0, {"nhead", "etail"});
  EXPECT_EQ(cells(TEXT_LEFT, TEXT_TOP, 5), "head\x1c");
  EXPECT_EQ(cells(TEXT_LEFT, TEXT_TOP + 1, 5), "tail\x1d");
}

// Both ends of the range belong to it and count from 0: 1..2 colours the second and third lines.
// An end below the start, as in 0..-1, marks nothing.
TEST_F(PaneTest, MarkedRangeLinesUseTheRangeColours) {
  fill(0, numberedLines(5));
  struct Case {
    int16_t start, end;
    bool inRange[5];
  } cases[] = {
      {1, 2, {false, true, true, false, false}},
      {0, -1, {false, false, false, false, false}},
      {4, 4, {false, false, false, false, true}},
  };
  for (const Case& c : cases) {
    rangeStart = c.start;
    rangeEnd = c.end;
    // Showing the pane again redraws it with the new range; the text itself is filled once, before
    // the loop.
    showSinglePane(0);
    for (int line = 0; line < 5; ++line) {
      const int row = TEXT_TOP + line;
      const bool in = c.inRange[line];
      EXPECT_EQ(colour(TEXT_LEFT, row), in ? colours().attrRangeText : colours().attrText)
          << c.start << ".." << c.end << " line " << line;
      // The last line keeps the end-of-text colour on its mark even inside the range, as the 4..4
      // case shows; its text does take the range colour.
      const uint8_t mark = line == 4 ? colours().attrEofMark
                           : in      ? colours().attrRangeLineEndMark
                                     : colours().attrLineEndMark;
      // The text "line N" has 6 columns here, so its mark stands in the seventh cell.
      EXPECT_EQ(colour(TEXT_LEFT + 6, row), mark) << c.start << ".." << c.end << " line " << line;
    }
  }
}

TEST_F(PaneTest, LineNumbersAndColumnIndicatorFollowTheView) {
  fill(0, numberedLines(200));
  showSinglePane(0);
  jumpTo(0, 150, 120);
  EXPECT_PANE_SOUND(0);
  // Line 151 stands in the middle row; the cursor at column 120 is in the middle column.
  EXPECT_EQ(panes[0].topLineNumber, 150 - 11);
  EXPECT_EQ(cells(0, TEXT_TOP, 5), "00140");
  EXPECT_EQ(cells(0, TEXT_TOP + 11, 5), "00151");
  EXPECT_EQ(cells(0, 1, 5), "[121]");
  // The gauge starts at position hScroll + 1 = 84.
  EXPECT_EQ(panes[0].hScroll, 120 - 37);
  EXPECT_EQ(cells(TEXT_LEFT, 1, 7), "-+----9");
}

// The gauge text has 256 positions. With hScroll at 250 just 6 are left for 74 columns, so the
// rest of the row has to be filled with blanks instead of bytes from beyond the string.
TEST_F(PaneTest, GaugeNeverDrawsPastItsLastPosition) {
  open(0, {"e"});
  panes[0].hScroll = 250;
  panes[0].cursorColumn = 0;
  redrawPane(0);
  // Positions 251-256, then blanks.
  const std::string tail(reinterpret_cast<const char*>(EditorSettings.gaugeText) + 250);
  ASSERT_EQ(tail.size(), 6u);
  EXPECT_EQ(tail.back(), '<');
  EXPECT_EQ(cells(TEXT_LEFT, 1, 8), tail + "  ");
  EXPECT_EQ(colour(TEXT_LEFT + 7, 1), colours().attrGauge);
}

// The column shown is hScroll + cursorColumn + 1, here 1200 + 33 + 1 = 1234. The field is 5 cells
// wide, so the fourth digit takes the place of the opening bracket.
TEST_F(PaneTest, FourDigitColumnReplacesTheIndicatorsBracket) {
  open(0, {"e"});
  panes[0].hScroll = 1200;
  panes[0].cursorColumn = 33;
  drawColumnIndicator(0);
  EXPECT_EQ(cells(0, 1, 5), "1234]");
}

TEST_F(PaneTest, CursorMarkFlipsOneSetOfCellsAndRestoresThem) {
  open(0, numberedLines(30));
  panes[0].cursorRow = 4;
  panes[0].cursorColumn = 7;
  // Called for its effect, with its result dropped: cursorRow was set by hand, and the text's
  // current line has to follow it to the same row.
  lineAtRow(0, 4);
  const auto before = planes();
  markCursor(0, MARKS_SHOWN);
  markCursor(0, MARKS_SHOWN);  // the second call flips the first marks back before marking again
  for (int c = 0; c < 5; ++c) EXPECT_TRUE(reversed(c, TEXT_TOP + 4)) << c;
  EXPECT_FALSE(reversed(0, TEXT_TOP + 3));
  EXPECT_TRUE(reversed(TEXT_LEFT + 7, 1));
  EXPECT_FALSE(reversed(TEXT_LEFT + 6, 1));
  EXPECT_EQ(screen().cursor().column, TEXT_LEFT + 7);
  EXPECT_EQ(screen().cursor().row, TEXT_TOP + 4);
  EXPECT_TRUE(screen().cursorOnScreen());
  int reversedCells = 0;
  for (int row = 0; row < 24; ++row) {
    for (int c = 0; c < 80; ++c) reversedCells += reversed(c, row) ? 1 : 0;
  }
  // Five line-number cells and one gauge cell. A second marking that did not first take back the
  // earlier one would flip these cells to normal again and leave 0.
  EXPECT_EQ(reversedCells, 6);

  markCursor(0, MARKS_HIDDEN);
  EXPECT_EQ(planes(), before);
  EXPECT_FALSE(screen().cursorOnScreen());
  markCursor(0, MARKS_HIDDEN);  // taking away marks that are not shown changes nothing
  EXPECT_EQ(planes(), before);
}

// The marks are shown through pane 1 and hidden through pane 0, so hiding has to work from the
// place where they were drawn, not from the pane it is given.
TEST_F(PaneTest, CursorMarkIsTakenAwayWhereItWasShownAfterTheLayoutChanged) {
  fill(0, numberedLines(30));
  fill(1, numberedLines(30));
  showSinglePane(1);
  showSinglePane(0);
  EditorSettings.splitSideBySide = 1;
  splitPanes(0);
  const auto before = planes();
  markCursor(1, MARKS_SHOWN);  // in the right pane: line number at column 40
  EXPECT_TRUE(reversed(40, TEXT_TOP));
  markCursor(0, MARKS_HIDDEN);  // any pane's call takes them away where they are
  EXPECT_EQ(planes(), before);
}

// A text of 100 lines with the cursor on the bottom text row of a full pane.
class PaneScrollTest : public PaneTest {
 protected:
  void SetUp() override {
    PaneTest::SetUp();
    open(0, numberedLines(100));
    panes[0].cursorRow = 21;
    lineAtRow(0, 21);
    clearRecords();
  }
};

// The cases run on from each other and their order matters: the top line goes 0, 1, 4, 15, 14, 11,
// 0 and stays at 0. The returned count is the number of lines really scrolled, so the last case
// asks for 1 and gets 0.
TEST_F(PaneScrollTest, ScrollsMoveOneBlockAndDrawOnlyTheUncoveredRows) {
  struct Case {
    const char* name;
    bool forward;
    uint16_t n;
    uint16_t expected;
    int16_t topAfter;
  } cases[] = {
      {"forward 1", true, 1, 1, 1},          {"forward 3", true, 3, 3, 4},
      {"half page", true, 11, 11, 15},       {"back 1", false, 1, 1, 14},
      {"back 3", false, 3, 3, 11},           {"back half page", false, 11, 11, 0},
      {"back at the start", false, 1, 0, 0},
  };
  for (const Case& c : cases) {
    clearRecords();
    const uint16_t moved = c.forward ? scrollForward(0, c.n) : scrollBack(0, c.n);
    EXPECT_EQ(moved, c.expected) << c.name;
    EXPECT_EQ(panes[0].topLineNumber, c.topAfter) << c.name;
    EXPECT_EQ(panes[0].cursorRow, 21) << c.name;
    EXPECT_PANE_SOUND(0);
    if (c.expected == 0) {
      EXPECT_TRUE(backend().moves.empty()) << c.name;
      EXPECT_TRUE(backend().shown.empty()) << c.name;
      continue;
    }
    // One block move of the text rows by the lines scrolled...
    ASSERT_EQ(backend().moves.size(), 1u) << c.name;
    const auto& move = backend().moves[0];
    // A negative row count moves the block up, which is what scrolling forward needs.
    EXPECT_EQ(move.rows, c.forward ? -int(moved) : int(moved)) << c.name;
    EXPECT_EQ(move.columns, 0) << c.name;
    EXPECT_EQ(move.area.width, 79) << c.name;
    // Rows that stay in view are moved and the others redrawn: a scroll by 3 moves 19 rows and
    // leaves 3 to draw. Forward, those are screen rows 21-23.
    EXPECT_EQ(move.area.height, 22 - moved) << c.name;
    // ...and drawing only in the uncovered rows.
    const int firstDrawn = c.forward ? TEXT_TOP + 22 - moved : TEXT_TOP;
    for (const auto& rect : backend().shown) {
      EXPECT_GE(rect.row, firstDrawn) << c.name;
      EXPECT_LE(rect.row + rect.height, firstDrawn + moved) << c.name;
    }
    // The screen is what a full redraw shows.
    expectAsFullRedraw(c.name);
  }
}

TEST_F(PaneScrollTest, ScrollingOneLineDrawsOneRow) {
  scrollForward(0, 1);
  ASSERT_EQ(backend().moves.size(), 1u);
  ASSERT_FALSE(backend().shown.empty());
  for (const auto& rect : backend().shown) {
    EXPECT_EQ(rect.row, TEXT_TOP + 21);
    EXPECT_EQ(rect.height, 1);
  }
  EXPECT_EQ(cells(0, TEXT_TOP + 21, 13), "00023line 23\x1f");
}

// Scrolling forward ends when the last line reaches the bottom row. A jump may leave blank rows
// under the text, and from there a forward scroll does nothing.
TEST_F(PaneScrollTest, ForwardStopsAtTheEndOfTheText) {
  jumpTo(0, 90, 0);  // lines 79-99 fill rows 0-20, row 21 is past the end
  EXPECT_EQ(panes[0].topLineNumber, 90 - 11);
  clearRecords();
  EXPECT_EQ(scrollForward(0, 3), 0);
  EXPECT_TRUE(backend().moves.empty());
  EXPECT_PANE_SOUND(0);

  jumpTo(0, 88, 0);  // lines 77-98 fill the rows; the last line is one row below the bottom
  // A request for 3 is cut to the 1 line still below the view.
  EXPECT_EQ(scrollForward(0, 3), 1);
  EXPECT_EQ(panes[0].topLineNumber, 78);
  EXPECT_EQ(scrollForward(0, 3), 0);
  EXPECT_EQ(panes[0].topLineNumber, 78);
  EXPECT_PANE_SOUND(0);
}

TEST_F(PaneScrollTest, ScrollKeepsTheGoalColumnAndShiftsWhenItLeavesTheArea) {
  // Lines 1-21 short, line 22 long: scrolling brings each under the cursor's row.
  Lines lines = numberedLines(40);
  // Index 22 is the line numbered 23, the first one below a view that starts at the top, so the
  // first scroll brings it under the cursor.
  lines[22] = "c" + std::string(150, 'L');
  lines[23] = "cab";
  fill(0, lines);
  showSinglePane(0);
  panes[0].cursorRow = 21;
  // The goal column is set apart from the cursor column, which stays 0 until the first scroll
  // places the cursor by the goal.
  textState[0].goalColumn = 100;
  panes[0].cursorColumn = 0;
  lineAtRow(0, 21);
  // Line 23 (150 columns) comes under the cursor: column 100 lies right of the text area.
  EXPECT_EQ(scrollForward(0, 1), 1);
  EXPECT_EQ(panes[0].cursorColumn, 73);
  EXPECT_EQ(panes[0].hScroll, 100 - 73);
  // Byte 0 of a stored line is its kind byte, so column 100 of a line of single-byte characters is
  // byte 101.
  EXPECT_EQ(textState[0].cursorByte, 101);
  EXPECT_PANE_SOUND(0);
  // Line 24 ("ab") comes under it: the cursor goes to its end, left of hScroll.
  EXPECT_EQ(scrollForward(0, 1), 1);
  EXPECT_EQ(panes[0].hScroll, 2);
  EXPECT_EQ(panes[0].cursorColumn, 0);
  EXPECT_EQ(textState[0].cursorByte, 3);
  // The short line pulls the cursor to column 2 but must not overwrite the goal, or the cursor
  // could not return to column 100 on a later long line.
  EXPECT_EQ(textState[0].goalColumn, 100);
  EXPECT_PANE_SOUND(0);
  expectAsFullRedraw();
}

// With drawing suspended the pane fields still follow each call and the scroll still returns its
// count; the screen and the backend's records stay as they were.
TEST_F(PaneScrollTest, SuspendedDrawingMovesTheViewButNotTheCells) {
  const auto before = planes();
  drawingSuspended = -1;
  EXPECT_EQ(scrollForward(0, 3), 3);
  shiftViewRight(0, 5);
  jumpTo(0, 60, 0);
  EXPECT_TRUE(backend().moves.empty());
  EXPECT_TRUE(backend().shown.empty());
  EXPECT_EQ(planes(), before);
  EXPECT_EQ(panes[0].topLineNumber, 60 - 11);
  EXPECT_PANE_SOUND(0);
}

// Lines of 200 columns: "0123456789" repeated.
class PaneShiftTest : public PaneTest {
 protected:
  // Two lines of 200 columns leave text on both sides of most shifts, and the short line between
  // them checks rows that run out of text.
  void SetUp() override {
    PaneTest::SetUp();
    std::string digits;
    for (int i = 0; i < 20; ++i) digits += "0123456789";
    open(0, {"c" + digits, "cshort", "e" + digits});
    clearRecords();
  }
};

// The cases run on from each other: hScroll goes 0, 10, 11, 84, 64, 138, 38, 0. A block move needs
// at least one column that stays in view, so 73 still moves a block one column wide, while 74 and
// more redraw the area.
TEST_F(PaneShiftTest, SidewaysShiftsMoveOneBlockOrRedraw) {
  struct Case {
    const char* name;
    bool right;
    uint16_t n;
    int16_t hScrollAfter;
    bool moves;
  } cases[] = {
      {"right 10", true, 10, 10, true},   {"right 1", true, 1, 11, true},
      {"right 73", true, 73, 84, true},   {"left 20", false, 20, 64, true},
      {"right 74", true, 74, 138, false}, {"left 100", false, 100, 38, false},
      {"left 38", false, 38, 0, true},
  };
  for (const Case& c : cases) {
    clearRecords();
    if (c.right) {
      shiftViewRight(0, c.n);
    } else {
      shiftViewLeft(0, c.n);
    }
    EXPECT_EQ(panes[0].hScroll, c.hScrollAfter) << c.name;
    EXPECT_PANE_SOUND(0);
    if (c.moves) {
      ASSERT_EQ(backend().moves.size(), 1u) << c.name;
      const auto& move = backend().moves[0];
      EXPECT_EQ(move.columns, c.right ? -int(c.n) : int(c.n)) << c.name;
      EXPECT_EQ(move.area.width, 74 - c.n) << c.name;
      // The block starts at the gauge row and covers it with the 22 text rows, 23 in all; the
      // status line does not scroll sideways.
      EXPECT_EQ(move.area.row, 1) << c.name;
      EXPECT_EQ(move.area.height, 23) << c.name;
      // Only the n uncovered columns of the gauge and text rows are drawn.
      const int first = c.right ? TEXT_LEFT + 74 - c.n : TEXT_LEFT;
      for (const auto& rect : backend().shown) {
        // The moved block is itself among the shown rectangles, so it is left out before the check
        // on drawn columns.
        if (rect == move.area) continue;
        EXPECT_GE(rect.column + 1, first) << c.name;  // a write may show its left neighbour
        // The limits are one column wider on each side. For right 10 the uncovered columns are
        // 69-78, and a rectangle may reach from 68 to 79.
        EXPECT_LE(rect.column + rect.width, first + c.n + 1) << c.name;
      }
    } else {
      EXPECT_TRUE(backend().moves.empty()) << c.name;
    }
    expectAsFullRedraw(c.name);
  }
}

// The view shifts just far enough to hold the column, and the cases run on from each other. Column
// 80 needs hScroll 80 - 73 = 7 and column 150 needs 77; column 100 is then already in view, at 100
// - 77 = 23, and nothing shifts. Column 20 lies to the left, so it becomes the first column shown.
TEST_F(PaneShiftTest, MovingTheCursorOutsideTheAreaShiftsTheView) {
  struct Case {
    uint16_t column;
    int16_t hScroll, cursorColumn;
  } cases[] = {{10, 0, 10}, {80, 7, 73}, {150, 77, 73}, {100, 77, 23}, {20, 20, 0}, {0, 0, 0}};
  for (const Case& c : cases) {
    moveCursorToColumn(0, c.column);
    EXPECT_EQ(panes[0].hScroll, c.hScroll) << c.column;
    EXPECT_EQ(panes[0].cursorColumn, c.cursorColumn) << c.column;
    EXPECT_PANE_SOUND(0);
  }
  expectAsFullRedraw();
}

TEST_F(PaneTest, JumpToPlacesTheLineInTheMiddleOrAsLowAsTheStartAllows) {
  struct Case {
    const char* name;
    int lines;
    uint16_t line, column;
    int16_t top, row, hScroll, cursorColumn;
  } cases[] = {
      {"beyond a short text", 3, 10, 0, 0, 2, 0, 0},
      {"far beyond a short text", 3, 100, 0, 0, 2, 0, 0},
      {"line 100 of a long text", 300, 100, 0, 100 - 11, 11, 0, 0},
      {"near the start", 300, 11, 0, 0, 11, 0, 0},
      {"just past the middle", 300, 12, 0, 1, 11, 0, 0},
      {"the last line", 300, 32767, 0, 299 - 11, 11, 0, 0},
      {"far column", 300, 5, 100, 0, 5, 100 - 37, 37},
      {"middle column", 300, 5, 37, 0, 5, 0, 37},
  };
  for (const Case& c : cases) {
    fill(0, numberedLines(c.lines));
    showSinglePane(0);
    jumpTo(0, c.line, c.column);
    EXPECT_EQ(panes[0].topLineNumber, c.top) << c.name;
    EXPECT_EQ(panes[0].cursorRow, c.row) << c.name;
    EXPECT_EQ(panes[0].hScroll, c.hScroll) << c.name;
    EXPECT_EQ(panes[0].cursorColumn, c.cursorColumn) << c.name;
    EXPECT_EQ(textState[0].goalColumn, c.column) << c.name;
    EXPECT_PANE_SOUND(0);
    // Frees this case's lines before the next case fills the same slot with a text of another
    // length.
    textFreeLines(0);
  }
}

// A goal inside a wide character falls back to the column where that character starts: 3 lies in
// the tab and gives column 1, 9 lies in the second half of the double-byte character and gives 8.
// A goal past the end gives the end, column 11. Byte positions count the kind byte, so the tab is
// byte 2 and the end is byte 6.
TEST_F(PaneTest, CursorColumnFromGoalLandsOnCharacterStarts) {
  // a, TAB (columns 1-7), あ (8-9), b (10)
  open(0, {"e"
           "a\t\x82\xA0"
           "b"});
  struct Case {
    uint16_t goal, column, byte;
  } cases[] = {{0, 0, 1}, {3, 1, 2}, {8, 8, 3}, {9, 8, 3}, {10, 10, 5}, {40, 11, 6}};
  for (const Case& c : cases) {
    textState[0].goalColumn = c.goal;
    EXPECT_EQ(cursorColumnFromGoal(0), c.column) << c.goal;
    EXPECT_EQ(textState[0].cursorByte, c.byte) << c.goal;
    // Looking up the column must leave the goal alone, since the same goal is applied again on
    // other lines.
    EXPECT_EQ(textState[0].goalColumn, c.goal);
  }
}

// The two halves carry the same character code; the right half differs by having bit 80h set. The
// x after them is in the third cell, so the character takes exactly two.
TEST_F(PaneTest, DoubleByteCharactersAreDrawnInTwoCells) {
  open(0, {"e\x82\xA0x"});
  EXPECT_EQ(characterAt(TEXT_LEFT, TEXT_TOP) | 0x80, characterAt(TEXT_LEFT + 1, TEXT_TOP));
  EXPECT_EQ(characterAt(TEXT_LEFT + 2, TEXT_TOP), 'x');
  EXPECT_EQ(characterAt(TEXT_LEFT + 3, TEXT_TOP), 0x1D);
}

}  // namespace

// A shift can cut a double-byte character at the edge of the view. Characters start on even
// columns in the first and third lines and on odd ones in the second, so every hScroll reached
// here except 0 cuts one at the left edge. The steps add up to hScroll 1, 2, 5, 15, 14, 11 and 0.
TEST_F(PaneTest, SidewaysShiftsThroughDoubleByteTextMatchAFullRedraw) {
  // The second line puts the characters on odd columns.
  std::string kana;
  for (int i = 0; i < 100; ++i) kana += "\x82\xA0";
  open(0, {"c" + kana, "cx" + kana, "e" + kana});
  const struct {
    bool right;
    uint16_t n;
  } steps[] = {{true, 1}, {true, 1}, {true, 3}, {true, 10}, {false, 1}, {false, 3}, {false, 11}};
  for (const auto& step : steps) {
    if (step.right) {
      shiftViewRight(0, step.n);
    } else {
      shiftViewLeft(0, step.n);
    }
    // The name carries the hScroll reached, because two steps are alike and the size of the shift
    // alone would not tell which one failed.
    const std::string name = (step.right ? "right " : "left ") + std::to_string(step.n) +
                             " to hScroll " + std::to_string(panes[0].hScroll);
    expectAsFullRedraw(name.c_str());
  }
}
