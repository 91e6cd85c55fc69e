#include "core/main_loop.h"

#include <gtest/gtest.h>

#include <string>

#include "support/editor_fixture.h"

namespace {

using testing_support::Lines;

// markRange works on the current text: text 0, which the fixture opens.
class RangeMarking : public testing_support::CutBufferTest {
 protected:
  void SetUp() override {
    CutBufferTest::SetUp();
    currentText = 0;
  }
};

// F7 and F8 outside a marking take the cursor line alone.
TEST_F(RangeMarking, CutAndCopyOfTheCursorLine) {
  openAt(5, 0, 2);
  EXPECT_EQ(markRange(keyF(8), 0), 0);
  EXPECT_EQ(lines(CUT_BUFFER), (Lines{"cline 3", "e"}));
  EXPECT_EQ(lines(0).size(), 5u);
  EXPECT_EQ(textState[0].modified, 0);
  EXPECT_EQ(currentLine(), "cline 3");

  EXPECT_EQ(markRange(keyF(7), 0), 0);
  EXPECT_EQ(lines(CUT_BUFFER), (Lines{"cline 3", "e"}));
  EXPECT_EQ(lines(0), (Lines{"cline 1", "cline 2", "cline 4", "eline 5"}));
  EXPECT_EQ(currentLine(), "cline 4");
  EXPECT_EQ(panes[0].cursorRow, 2);
  EXPECT_EQ(textState[0].modified, 1);
  EXPECT_EQ(rangeEnd, -1);
  EXPECT_EQ(drawingSuspended, 0);
  EXPECT_PANE_SOUND(0);
}

}  // namespace
