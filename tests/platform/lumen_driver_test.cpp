/*
 * Checks the calls through which the editor asks the resident screen driver for its mode, size,
 * text memory and cursor, and tells it which cells to show or move. Answers are compared with the
 * emulated machine's own state, requests with the rectangles the backend records. The driver's row
 * count includes the function-key line, while lumenState leaves it out, hence 25 rows in one test
 * and 24 in another.
 */
#include "platform/lumen_driver.h"

#include <gtest/gtest.h>

#include "core/editor_state.h"
#include "machine/bios.h"
#include "machine/text_screen.h"
#include "support/test_machine.h"

namespace {

using testing_support::TestMachine;

class LumenDriverTest : public ::testing::Test {
 protected:
  void SetUp() override { resetEditorGlobals(); }
  const pc98::TextScreen& screen() { return machine.machine->screen(); }
  TestMachine machine;
};

TEST_F(LumenDriverTest, StateStartsAtTheDefaultScreen) {
  // Spoils a field first, so that the reset itself has to bring 80 back.
  lumenState.columns = 132;
  resetEditorGlobals();
  EXPECT_EQ(lumenState.columns, 80);
  EXPECT_EQ(lumenState.rows, 24);
  EXPECT_EQ(lumenState.characterPlane, 0xA000);
  EXPECT_EQ(lumenState.attributePlane, 0xA200);
  EXPECT_TRUE(lumenState.saveStack.isNull());
  EXPECT_EQ(lumenState.modeWord, 0);
}

TEST_F(LumenDriverTest, SizeAnswersOnlyInTheDriversMode) {
  uint16_t columns = 0, rows = 0;
  ASSERT_TRUE(lumenQuerySize(columns, rows));
  EXPECT_EQ(columns, 80);
  EXPECT_EQ(rows, 25);
  EXPECT_EQ(lumenGetMode(), pc98::LUMEN_MODE_WORD);

  machine.machine->bios().leaveLumenMode();
  // 7 is a marker: a query that fails must leave the caller's columns as they were.
  columns = rows = 7;
  EXPECT_FALSE(lumenQuerySize(columns, rows));
  EXPECT_EQ(columns, 7);
  EXPECT_FALSE(lumenSetMode(0x1234));
  EXPECT_TRUE(lumenSetMode(pc98::LUMEN_MODE_WORD));
  EXPECT_TRUE(lumenQuerySize(columns, rows));
}

TEST_F(LumenDriverTest, AbsentDriverNeverAnswers) {
  // Built after the fixture's machine, this is the one the query below reaches.
  TestMachine absent([] {
    pc98::MachineSettings settings;
    settings.lumenResident = false;
    return settings;
  }());
  uint16_t columns = 0, rows = 0;
  EXPECT_FALSE(lumenQuerySize(columns, rows));
}

TEST_F(LumenDriverTest, ValuesTheDriverReports) {
  // Each call returns the setting it replaces: first the machine's starting value, then the 0 just
  // written.
  EXPECT_EQ(lumenExchangeSetting(0x0000), 0x0100);
  EXPECT_EQ(lumenExchangeSetting(0x0101), 0x0000);
  uint16_t segment = 0, planeBytes = 0;
  lumenGetTextMemory(segment, planeBytes);
  EXPECT_EQ(segment, screen().characterSegment());
  // A segment step is 16 bytes, so planeBytes / 16 is the distance between the two planes in
  // segments.
  EXPECT_EQ(segment + planeBytes / 16, screen().attributeSegment());
  uint8_t scanLines = 0, first = 0, last = 0;
  lumenSetCursorForm(3, 12);
  lumenGetCursorValues(scanLines, first, last);
  EXPECT_EQ(scanLines, pc98::CHARACTER_ROW_LINES);
  EXPECT_EQ(first, 3);
  EXPECT_EQ(last, 12);
}

TEST_F(LumenDriverTest, ShowRequestsReachTheBackend) {
  std::vector<pc98::CellRect>& shown = machine.backend.shown;
  lumenSetScreen(80, 24, true);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown.back(), (pc98::CellRect{0, 0, 80, 24}));
  // Cells are numbered row by row: 3 * 80 + 5 is column 5 of row 3.
  lumenShowRun(3 * 80 + 5, 10);
  EXPECT_EQ(shown.back(), (pc98::CellRect{5, 3, 10, 1}));
  // The second argument is one less than the width: 9 shows 10 columns.
  lumenShowRectangle(4 * 80 + 2, 9, 3);
  EXPECT_EQ(shown.back(), (pc98::CellRect{2, 4, 10, 3}));
  lumenShowCell(24 * 80 + 1, '*');
  EXPECT_EQ(shown.back(), (pc98::CellRect{1, 24, 1, 1}));
  EXPECT_EQ(screen().characterWord(1, 24), '*');
  EXPECT_EQ(shown.size(), 4u);
}

TEST_F(LumenDriverTest, BlockMovesNameTheirFirstCell) {
  std::vector<testing_support::RecordingBackend::Move>& moves = machine.backend.moves;
  // Two rows of 10 cells at (4, 6) down by 3: processed backwards from the bottom-right cell.
  lumenMoveBlock(LUMEN_MOVE_ROWS, 10, 2, 3, 7 * 80 + 13, true);
  ASSERT_EQ(moves.size(), 1u);
  // The named cell is turned back into the top-left one: column 13 - 10 + 1 = 4, row 7 - 2 + 1 =
  // 6.
  EXPECT_EQ(moves[0].area, (pc98::CellRect{4, 6, 10, 2}));
  EXPECT_EQ(moves[0].rows, 3);
  EXPECT_EQ(moves[0].columns, 0);
  // The same block left by 2 from its top-left cell.
  lumenMoveBlock(LUMEN_MOVE_COLUMNS, 10, 2, 2, 6 * 80 + 4, false);
  ASSERT_EQ(moves.size(), 2u);
  EXPECT_EQ(moves[1].area, (pc98::CellRect{4, 6, 10, 2}));
  EXPECT_EQ(moves[1].rows, 0);
  // The distance is passed without a sign; the last argument gives the direction, here false for
  // left.
  EXPECT_EQ(moves[1].columns, -2);
}

}  // namespace
