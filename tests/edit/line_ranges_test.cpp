#include "edit/line_ranges.h"

#include <gtest/gtest.h>

#include <string>

#include "display/pane_rendering.h"
#include "support/editor_fixture.h"

namespace {

using testing_support::Lines;

using RangeCommands = testing_support::CutBufferTest;

struct CutCase {
  const char* name;
  int lines;
  int16_t anchorTop, anchorRow;  // where the marking began
  int16_t cursorTop, cursorRow;  // where the cursor stands at F7
  Lines textAfter;
  Lines cutBuffer;
  int16_t topAfter, rowAfter;
  const char* currentAfter;
};

// A failing case is named in gtest's messages, not shown as its bytes.
void PrintTo(const CutCase& testCase, std::ostream* out) {
  *out << testCase.name;
}

const CutCase CUT_CASES[] = {
    // The cursor went up three lines from the anchor: four lines go, the cursor keeps its row.
    {"cursor_above_anchor", 8, 0, 5, 0, 2, Lines{"cline 1", "cline 2", "cline 7", "eline 8"},
     Lines{"cline 3", "cline 4", "cline 5", "cline 6", "e"}, 0, 2, "cline 7"},
    // The cursor went down two lines: three lines go, the pane returns to the anchor's view.
    {"cursor_below_anchor", 8, 0, 1, 1, 2,
     Lines{"cline 1", "cline 5", "cline 6", "cline 7", "eline 8"},
     Lines{"cline 2", "cline 3", "cline 4", "e"}, 0, 1, "cline 5"},
    // The last line is in the range: it stays as an empty last line.
    {"range_with_last_line", 4, 0, 1, 0, 3, Lines{"cline 1", "e"},
     Lines{"cline 2", "cline 3", "eline 4", "e"}, 0, 1, "e"},
};

class CutRange : public RangeCommands, public ::testing::WithParamInterface<CutCase> {};

TEST_P(CutRange, LinesMoveToTheCutBuffer) {
  const CutCase& c = GetParam();
  openAt(c.lines, c.cursorTop, c.cursorRow);
  const int16_t anchor = static_cast<int16_t>(c.anchorTop + c.anchorRow);
  const int16_t cursor = static_cast<int16_t>(c.cursorTop + c.cursorRow);
  rangeStart = anchor < cursor ? anchor : cursor;
  rangeEnd = anchor < cursor ? cursor : anchor;
  cutRange(0, c.anchorTop, c.anchorRow);
  EXPECT_EQ(lines(0), c.textAfter);
  EXPECT_EQ(lines(CUT_BUFFER), c.cutBuffer);
  EXPECT_EQ(panes[0].topLineNumber, c.topAfter);
  EXPECT_EQ(panes[0].cursorRow, c.rowAfter);
  EXPECT_EQ(currentLine(), c.currentAfter);
  EXPECT_EQ(textState[0].modified, 1);
  EXPECT_STREQ(textInvariantFault(0), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Ranges, CutRange, ::testing::ValuesIn(CUT_CASES),
                         [](const ::testing::TestParamInfo<CutCase>& info) {
                           return std::string(info.param.name);
                         });

// A text's last line cut into the buffer comes back as a complete line, any number of times.
TEST_F(RangeCommands, PasteTurnsACutLastLineIntoACompleteLine) {
  openAt(3, 0, 2);
  rangeStart = 2;  // "line 3", the last line, leaves an empty last line
  rangeEnd = 2;
  cutRange(0, 0, 2);
  EXPECT_EQ(lines(0), (Lines{"cline 1", "cline 2", "e"}));
  panes[0].cursorRow = 0;
  lineAtRow(0, 0);
  textState[0].modified = 0;
  pasteCutBuffer(0);
  pasteCutBuffer(0);
  EXPECT_EQ(lines(0), (Lines{"cline 3", "cline 3", "cline 1", "cline 2", "e"}));
  EXPECT_EQ(lines(CUT_BUFFER), (Lines{"eline 3", "e"}));
  EXPECT_EQ(currentLine(), "cline 3");
  EXPECT_EQ(textState[0].modified, 1);
  EXPECT_PANE_SOUND(0);
}

// A copied empty last line stands before the buffer's own end: the paste stops at it.
TEST_F(RangeCommands, PasteStopsAtACopiedEmptyLastLine) {
  open(0, Lines{"cone", "e"});
  rangeStart = 0;
  rangeEnd = 1;
  copyRange(0);
  EXPECT_EQ(lines(CUT_BUFFER), (Lines{"cone", "e", "e"}));
  pasteCutBuffer(0);
  EXPECT_EQ(lines(0), (Lines{"cone", "cone", "e"}));
}

TEST_F(RangeCommands, PasteOfAnEmptyCutBufferMarksTheTextModified) {
  openAt(2, 0, 0);
  pasteCutBuffer(0);
  EXPECT_EQ(lines(0).size(), 2u);
  EXPECT_EQ(textState[0].modified, 1);
}

}  // namespace
