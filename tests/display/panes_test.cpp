/*
 * Checks how two texts share the screen: one above the other or side by side, with the split moved
 * in steps and one pane swapped for the other. The tests put the split into EditorSettings, call
 * splitPanes, resizeSplit or switchPane, then read back the pane boxes, the drawn cells and the
 * rectangles the backend recorded. splitPanes reads those settings, so they have to be written
 * before it runs, and resizeSplit stores the new position back in them.
 */
#include "display/panes.h"
#include "display/pane_layout.h"

#include <gtest/gtest.h>

#include "support/editor_fixture.h"

using namespace testing_support;
using PaneTest = EditorTest;

namespace {

struct PaneBox {
  int16_t column, row, width, height;
  friend bool operator==(const PaneBox&, const PaneBox&) = default;
};
PaneBox boxOf(TextId t) {
  return {panes[t].originColumn, panes[t].originRow, panes[t].paneWidth, panes[t].paneHeight};
}
// gtest finds this operator through the argument's namespace, so a failed comparison prints a box
// as (0,12 80x12) rather than as raw bytes.
std::ostream& operator<<(std::ostream& out, const PaneBox& b) {
  return out << "(" << b.column << "," << b.row << " " << b.width << "x" << b.height << ")";
}

// Both texts open, text 0 shown alone (as after start-up with two files named).
class SplitTest : public PaneTest {
 protected:
  // Text 0 is opened last because the tests start from text 0 on screen and text 1 hidden.
  void SetUp() override {
    PaneTest::SetUp();
    open(1, numberedLines(40));
    open(0, numberedLines(40));
  }
  // True when the status lines of both panes were drawn since the records were cleared.
  bool bothStatusLinesDrawn() {
    bool drawn[2] = {false, false};
    for (const auto& rect : backend().shown) {
      for (TextId t = 0; t < 2; ++t) {
        // A rectangle counts only if it starts at the pane's present origin, so this has to be
        // called after the layout change whose drawing it checks.
        if (rect.row == panes[t].originRow && rect.column == panes[t].originColumn) drawn[t] = true;
      }
    }
    return drawn[0] && drawn[1];
  }
  // Both panes are checked even while one text is hidden, since a hidden pane must stay consistent
  // for when it is shown again.
  void expectSound() {
    EXPECT_PANE_SOUND(0);
    EXPECT_PANE_SOUND(1);
  }
};

TEST_F(SplitTest, SplitOneAboveTheOtherAndSideBySide) {
  EXPECT_EQ(textState[1].visibility, TEXT_NOT_SHOWN);
  splitPanes(0);
  EXPECT_EQ(boxOf(0), (PaneBox{0, 0, 80, 12}));
  EXPECT_EQ(boxOf(1), (PaneBox{0, 12, 80, 12}));
  EXPECT_EQ(textRows(0), 10);
  EXPECT_EQ(textState[1].visibility, TEXT_SHOWN);
  EXPECT_EQ(cells(0, 12, 4), "[2] ");
  EXPECT_EQ(cells(0, 14, 5), "00001");
  expectSound();

  EditorSettings.splitSideBySide = 1;
  splitPanes(1);  // text 1 on the left now
  EXPECT_EQ(boxOf(1), (PaneBox{0, 0, 40, 24}));
  EXPECT_EQ(boxOf(0), (PaneBox{40, 0, 40, 24}));
  // Six of the pane's 40 columns are not text, which leaves 34.
  EXPECT_EQ(textColumns(0), 34);
  EXPECT_EQ(cells(40, 0, 4), "[1] ");
  EXPECT_EQ(colour(39, 5), EditorSettings.AttributeTable.attrShadow);  // left pane's separator
  expectSound();
}

TEST_F(SplitTest, ResizeStopsAtTheLimitsAndAlwaysRedrawsBoth) {
  // Rows move by 1 between 6 and 24 - 6 = 18, columns by 2 between 12 and 80 - 12 = 68. The step
  // counts exceed what is needed (6 rows, 14 column steps), so the surplus steps prove that the
  // split stays at its limit. A direction across the split leaves it where it was.
  struct Case {
    const char* name;
    int16_t sideBySide, direction, steps, expected;
  } cases[] = {
      {"up to the limit", 0, SPLIT_UP, 20, 6},
      {"down to the limit", 0, SPLIT_DOWN, 20, 18},
      {"right to the limit", 1, SPLIT_RIGHT, 30, 68},
      {"left to the limit", 1, SPLIT_LEFT, 30, 12},
      {"across, one above the other", 0, SPLIT_RIGHT, 1, 12},
      {"across, side by side", 1, SPLIT_DOWN, 1, 40},
  };
  for (const Case& c : cases) {
    EditorSettings.splitSideBySide = c.sideBySide;
    EditorSettings.splitRow = 12;
    EditorSettings.splitColumn = 40;
    splitPanes(0);
    for (int i = 0; i < c.steps; ++i) {
      // Clearing inside the loop makes every step prove its own redraw, including those that
      // cannot move the split any further.
      clearRecords();
      resizeSplit(c.direction);
      EXPECT_TRUE(bothStatusLinesDrawn()) << c.name << " step " << i;
      expectSound();
    }
    const int16_t split = c.sideBySide ? EditorSettings.splitColumn : EditorSettings.splitRow;
    EXPECT_EQ(split, c.expected) << c.name;
    // Pane 1 takes what the split leaves over: a column split at 68 gives it 12 columns, a row
    // split at 6 gives it 18 rows.
    const PaneBox other = c.sideBySide ? PaneBox{split, 0, int16_t(80 - split), 24}
                                       : PaneBox{0, split, 80, int16_t(24 - split)};
    EXPECT_EQ(boxOf(1), other) << c.name;
  }
  // Side by side from 40 the right steps are 42, 44, ...
  EditorSettings.splitSideBySide = 1;
  EditorSettings.splitColumn = 40;
  splitPanes(0);
  resizeSplit(SPLIT_RIGHT);
  EXPECT_EQ(EditorSettings.splitColumn, 42);
}

// Side by side on screens of other widths, some with an odd half: the split walks to the last
// position where both panes keep 12 columns and stays there.
class SplitWidthTest : public PaneTest, public ::testing::WithParamInterface<int> {
 protected:
  // Static because it runs while the base class is still to be constructed, when no member of this
  // object may be used.
  static pc98::MachineSettings screenOf(int columns) {
    pc98::MachineSettings settings;
    settings.screenColumns = static_cast<uint16_t>(columns);
    return settings;
  }
  SplitWidthTest() : PaneTest(screenOf(GetParam())) {}
  void SetUp() override {
    PaneTest::SetUp();
    open(1, numberedLines(5));
    open(0, numberedLines(5));
    EditorSettings.splitSideBySide = 1;
  }
};

TEST_P(SplitWidthTest, SideBySideSplitStopsWhereBothPanesKeepTwelveColumns) {
  const int columns = GetParam();
  const int half = columns / 2;
  // Steps of 2 keep the parity of the starting column. From 45 on a 90-column screen, the left
  // walk ends at 13, and the right walk at 45 + 33 / 2 * 2 = 77, leaving 13 columns for the other
  // pane.
  struct Case {
    int16_t direction;
    int last;
  } cases[] = {
      {SPLIT_LEFT, half % 2 == 0 ? 12 : 13},
      {SPLIT_RIGHT, half + (columns - 12 - half) / 2 * 2},
  };
  for (const Case& c : cases) {
    EditorSettings.splitColumn = static_cast<int16_t>(half);
    splitPanes(0);
    int previous = half, wentBackAt = -1;
    // A split outside its limits would be put back in the middle, so a step that overshoots shows
    // up as movement in the wrong direction. The loop stops at the first such step; otherwise it
    // runs far longer than the walk needs.
    for (int step = 0; step < columns && wentBackAt < 0; ++step) {
      resizeSplit(c.direction);
      const int split = EditorSettings.splitColumn;
      if (c.direction == SPLIT_LEFT ? split > previous : split < previous) wentBackAt = step;
      previous = split;
    }
    EXPECT_EQ(wentBackAt, -1) << "the split went back towards the middle";
    EXPECT_EQ(EditorSettings.splitColumn, c.last);
    EXPECT_GE(panes[0].paneWidth, SPLIT_MIN_COLUMNS);
    EXPECT_GE(panes[1].paneWidth, SPLIT_MIN_COLUMNS);
    EXPECT_PANE_SOUND(0);
    EXPECT_PANE_SOUND(1);
  }
}

// 81 is odd but has an even half (40), while 90 and 255 have the odd halves 45 and 127.
INSTANTIATE_TEST_SUITE_P(ScreenWidths, SplitWidthTest, ::testing::Values(80, 81, 90, 255),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::to_string(info.param) + "Columns";
                         });

TEST_F(SplitTest, SplitOutsideItsLimitsStartsInTheMiddle) {
  // Only the value for the chosen direction matters: row 19 is past 18 and gives 12, column 70 is
  // past 68 and gives 40.
  struct Case {
    int16_t sideBySide, row, column;
    PaneBox second;
  } cases[] = {
      {0, 0, 40, {0, 12, 80, 12}},
      {0, 19, 40, {0, 12, 80, 12}},
      {1, 12, 0, {40, 0, 40, 24}},
      {1, 12, 70, {40, 0, 40, 24}},
  };
  for (const Case& c : cases) {
    EditorSettings.splitSideBySide = c.sideBySide;
    EditorSettings.splitRow = c.row;
    EditorSettings.splitColumn = c.column;
    splitPanes(0);
    EXPECT_EQ(boxOf(1), c.second) << c.row << " " << c.column;
    expectSound();
  }
}

TEST_F(SplitTest, ResizeLaysOutFromThePaneAtTheOrigin) {
  splitPanes(1);  // text 1 on top
  // resizeSplit gets no text number, so it must find out from the panes which text is on top;
  // assuming text 0 would swap the two.
  resizeSplit(SPLIT_DOWN);
  EXPECT_EQ(boxOf(1), (PaneBox{0, 0, 80, 13}));
  EXPECT_EQ(boxOf(0), (PaneBox{0, 13, 80, 11}));
}

TEST_F(SplitTest, ResizeWithOnePaneShownDoesNothing) {
  clearRecords();
  resizeSplit(SPLIT_UP);
  EXPECT_EQ(EditorSettings.splitRow, 12);
  EXPECT_EQ(boxOf(0), (PaneBox{0, 0, 80, 24}));
  EXPECT_TRUE(backend().shown.empty());
}

TEST_F(SplitTest, SwitchPane) {
  // Other text hidden: it is shown alone.
  EXPECT_EQ(switchPane(0), 1);
  EXPECT_EQ(textState[0].visibility, TEXT_NOT_SHOWN);
  EXPECT_EQ(textState[1].visibility, TEXT_SHOWN);
  EXPECT_EQ(boxOf(1), (PaneBox{0, 0, 80, 24}));
  EXPECT_EQ(cells(0, 0, 4), "[2] ");
  expectSound();

  // Both shown: the other is returned and nothing is drawn but the marks taken away.
  splitPanes(1);
  markCursor(1, MARKS_SHOWN);
  // This snapshot with the marks drawn is compared again after they are redrawn, which proves that
  // switching altered nothing else.
  const auto marked = planes();
  clearRecords();
  EXPECT_EQ(switchPane(1), 0);
  for (const auto& rect : backend().shown) EXPECT_EQ(rect.height, 1);
  // Text 1 is the upper pane, so its first text row is screen row 2.
  EXPECT_FALSE(reversed(0, 2));
  markCursor(1, MARKS_SHOWN);
  EXPECT_EQ(planes(), marked);

  // Other closed: nothing changes.
  showSinglePane(0);
  textFreeLines(1);
  textState[1].visibility = TEXT_CLOSED;
  clearRecords();
  EXPECT_EQ(switchPane(0), 0);
  EXPECT_TRUE(backend().shown.empty());
}

TEST_F(SplitTest, ShrinkingPaneKeepsTheCursorOnItsLine) {
  panes[0].cursorRow = 21;  // last text row of the full pane: line 22
  // The cursor row was set directly, so the text's current line has to be brought to that row too;
  // the checker treats a mismatch as a fault.
  lineAtRow(0, 21);
  splitPanes(0);  // 10 text rows
  EXPECT_EQ(panes[0].cursorRow, 9);
  EXPECT_EQ(panes[0].topLineNumber, 12);
  EXPECT_EQ(cells(0, 2 + 9, 12), "00022line 22");
  expectSound();
}

TEST_F(SplitTest, NarrowingPaneScrollsSidewaysUnderTheCursor) {
  panes[0].cursorColumn = 70;
  EditorSettings.splitSideBySide = 1;
  splitPanes(0);  // 34 text columns
  EXPECT_EQ(panes[0].cursorColumn, 33);
  // Scroll plus cursor column still gives the old position, 37 + 33 = 70, which the pane displays
  // counted from one as 071.
  EXPECT_EQ(panes[0].hScroll, 37);
  EXPECT_EQ(cells(0, 1, 5), "[071]");
  expectSound();
}

TEST_F(PaneTest, InvariantCheckerNamesTheFault) {
  open(0, numberedLines(30));
  EXPECT_PANE_SOUND(0);
  struct Case {
    const char* name;
    void (*spoil)();
  } cases[] = {
      {"cursorRow below the last text row", [] { panes[0].cursorRow = 22; }},
      {"cursorColumn right of the last text column", [] { panes[0].cursorColumn = 74; }},
      {"topLineNumber disagrees with the anchor", [] { panes[0].topLineNumber = 1; }},
      {"current line is not the line in the cursor row", [] { lineNext(0); }},
  };
  for (const Case& c : cases) {
    // Both structures are saved because a case may spoil either one; the check after restoring
    // proves that no fault leaks into the next case.
    const Pane saved = panes[0];
    const TextState state = textState[0];
    c.spoil();
    EXPECT_STREQ(paneInvariantFault(0), c.name);
    panes[0] = saved;
    textState[0] = state;
    EXPECT_PANE_SOUND(0);
  }
}

}  // namespace
