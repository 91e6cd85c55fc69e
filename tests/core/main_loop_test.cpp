#include "core/main_loop.h"

#include <gtest/gtest.h>

#include <string>

#include "display/pane_fixture.h"

namespace {

using pane_tests::Lines;
using pane_tests::numberedLines;

// Every line of slot t as stored, the kind byte first.
Lines slotLines(TextId t) {
  Lines lines;
  const FarAddress sentinel = textSentinel(t);
  for (FarAddress node = lineNodeNext(sentinel); node != sentinel; node = lineNodeNext(node)) {
    const BlockHandle text = lineNodeText(node);
    lines.push_back(text == NULL_BLOCK ? std::string("\r")
                                       : std::string(reinterpret_cast<char*>(blockMap(text))));
  }
  return lines;
}

class RangeCommands : public pane_tests::PaneTest {
 protected:
  void SetUp() override {
    PaneTest::SetUp();
    ASSERT_EQ(textInit(CUT_BUFFER), 0);
  }
  // Text 0 with `count` numbered lines, shown, with the view's top at `top` and the cursor in
  // `row`.
  void openAt(int count, int16_t top, int16_t row) {
    openText(0, numberedLines(count));
    panes[0].topLineNumber = top;
    viewGotoLine(0, static_cast<uint16_t>(top));
    panes[0].cursorRow = row;
    lineAtRow(0, static_cast<uint16_t>(row));
    currentText = 0;
  }
  std::string currentLine() const { return reinterpret_cast<const char*>(lineText(0)); }
};

// F7 and F8 outside a marking take the cursor line alone.
TEST_F(RangeCommands, CutAndCopyOfTheCursorLine) {
  openAt(5, 0, 2);
  EXPECT_EQ(markRange(keyF(8), 0), 0);
  EXPECT_EQ(slotLines(CUT_BUFFER), (Lines{"\rline 3", "\x1a"}));
  EXPECT_EQ(slotLines(0).size(), 5u);
  EXPECT_EQ(textState[0].modified, 0);
  EXPECT_EQ(currentLine(), "\rline 3");

  EXPECT_EQ(markRange(keyF(7), 0), 0);
  EXPECT_EQ(slotLines(CUT_BUFFER), (Lines{"\rline 3", "\x1a"}));
  EXPECT_EQ(slotLines(0), (Lines{"\rline 1", "\rline 2", "\rline 4", "\x1aline 5"}));
  EXPECT_EQ(currentLine(), "\rline 4");
  EXPECT_EQ(panes[0].cursorRow, 2);
  EXPECT_EQ(textState[0].modified, 1);
  EXPECT_EQ(rangeEnd, -1);
  EXPECT_EQ(drawingSuspended, 0);
  EXPECT_PANE_SOUND(0);
}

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
    {"cursor_above_anchor", 8, 0, 5, 0, 2, Lines{"\rline 1", "\rline 2", "\rline 7", "\x1aline 8"},
     Lines{"\rline 3", "\rline 4", "\rline 5", "\rline 6", "\x1a"}, 0, 2, "\rline 7"},
    // The cursor went down two lines: three lines go, the pane returns to the anchor's view.
    {"cursor_below_anchor", 8, 0, 1, 1, 2,
     Lines{"\rline 1", "\rline 5", "\rline 6", "\rline 7", "\x1aline 8"},
     Lines{"\rline 2", "\rline 3", "\rline 4", "\x1a"}, 0, 1, "\rline 5"},
    // The last line is in the range: it stays as an empty last line.
    {"range_with_last_line", 4, 0, 1, 0, 3, Lines{"\rline 1", "\x1a"},
     Lines{"\rline 2", "\rline 3", "\x1aline 4", "\x1a"}, 0, 1, "\x1a"},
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
  EXPECT_EQ(slotLines(0), c.textAfter);
  EXPECT_EQ(slotLines(CUT_BUFFER), c.cutBuffer);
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
  markRange(keyF(7), 0);  // "line 3", the last line, leaves an empty last line
  EXPECT_EQ(slotLines(0), (Lines{"\rline 1", "\rline 2", "\x1a"}));
  panes[0].cursorRow = 0;
  lineAtRow(0, 0);
  textState[0].modified = 0;
  pasteCutBuffer();
  pasteCutBuffer();
  EXPECT_EQ(slotLines(0), (Lines{"\rline 3", "\rline 3", "\rline 1", "\rline 2", "\x1a"}));
  EXPECT_EQ(slotLines(CUT_BUFFER), (Lines{"\x1aline 3", "\x1a"}));
  EXPECT_EQ(currentLine(), "\rline 3");
  EXPECT_EQ(textState[0].modified, 1);
  EXPECT_PANE_SOUND(0);
}

// A copied empty last line stands before the buffer's own end: the paste stops at it.
TEST_F(RangeCommands, PasteStopsAtACopiedEmptyLastLine) {
  openText(0, Lines{"\rone", "\x1a"});
  currentText = 0;
  rangeStart = 0;
  rangeEnd = 1;
  copyRange(0);
  EXPECT_EQ(slotLines(CUT_BUFFER), (Lines{"\rone", "\x1a", "\x1a"}));
  pasteCutBuffer();
  EXPECT_EQ(slotLines(0), (Lines{"\rone", "\rone", "\x1a"}));
}

TEST_F(RangeCommands, PasteOfAnEmptyCutBufferMarksTheTextModified) {
  openAt(2, 0, 0);
  pasteCutBuffer();
  EXPECT_EQ(slotLines(0).size(), 2u);
  EXPECT_EQ(textState[0].modified, 1);
}

}  // namespace
