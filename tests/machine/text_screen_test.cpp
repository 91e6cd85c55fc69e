#include "machine/text_screen.h"

#include <gtest/gtest.h>

#include <vector>

#include "machine/bios.h"
#include "machine/console.h"
#include "support/test_machine.h"

using testing_support::TestMachine;

TEST(TextScreen, ShiftJisToCellWords) {
  struct Case {
    uint16_t sjis, leftHalf;
  };
  const Case cases[] = {
      {0x8140, 0x2101},  // ideographic space, JIS 2121h
      {0x8180, 0x6001},  // trail byte above 7Fh: JIS 2160h
      {0x829F, 0x2104},  // JIS 2421h
      {0x82A0, 0x2204},  // あ
      {0x889F, 0x2110},  // JIS 3021h
      {0x9FFC, 0x7E3E},  // last code below the gap: JIS 5E7Eh
      {0xE040, 0x213F},  // first code after the gap: JIS 5F21h
      {0xEAA4, 0x2654},  // JIS 7426h
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pc98::leftHalfWord(uint8_t(c.sjis >> 8), uint8_t(c.sjis)), c.leftHalf)
        << std::hex << c.sjis;
  }
}

TEST(TextScreen, ResizeClearsThePlanesAndDrawsTheKeyLine) {
  TestMachine t;
  pc98::TextScreen& screen = t.machine->screen();
  screen.setCell(5, 'x', 0x8041);
  screen.setCursorPosition(3, 3);
  t.machine->bios().resizeLumen(132, 40);
  EXPECT_EQ(screen.columns(), 132);
  EXPECT_EQ(screen.rows(), 40);
  EXPECT_EQ(screen.characterWord(5, 0), pc98::BLANK_CHARACTER);
  EXPECT_EQ(screen.attributeWord(5, 0), pc98::DEFAULT_ATTRIBUTE);
  EXPECT_EQ(screen.attributeWord(pc98::keyLabelColumn(0), 39),
            pc98::DEFAULT_ATTRIBUTE | pc98::ATTR_REVERSE);
  EXPECT_EQ(screen.cursor().column, 0);
  EXPECT_EQ(t.backend.resizes, 1);
}

// Runs of cells filled and read back: only the cells of the run change, a run is cut at the
// grid's end, and reading past that end gives zero words.
TEST(TextScreen, FilledRunsReadBackCellForCellAndStopAtTheGridsEnd) {
  struct Case {
    uint32_t start, count;
  };
  const Case cases[] = {{0, 1}, {7, 3}, {80, 80}, {81, 1000}, {0, 2000}, {1990, 50}, {2000, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "run " << c.start << "+" << c.count);
    TestMachine t;
    pc98::TextScreen& screen = t.machine->screen();
    ASSERT_EQ(screen.cellCount(), 2000u);
    for (uint32_t cell = 0; cell < screen.cellCount(); ++cell) {
      screen.setCell(cell, static_cast<uint16_t>(cell), static_cast<uint16_t>(~cell));
    }
    screen.fillRun(c.start, c.count, 0x2A2A, 0x00E5);
    std::vector<uint16_t> characters(2010), attributes(2010);
    screen.readCells(0, 2010, characters.data(), attributes.data());
    for (uint32_t cell = 0; cell < 2010; ++cell) {
      const bool filled = cell >= c.start && cell < c.start + c.count;
      const uint16_t character = cell >= 2000 ? 0 : filled ? 0x2A2A : static_cast<uint16_t>(cell);
      const uint16_t attribute = cell >= 2000 ? 0 : filled ? 0x00E5 : static_cast<uint16_t>(~cell);
      ASSERT_EQ(characters[cell], character) << "cell " << cell;
      ASSERT_EQ(attributes[cell], attribute) << "cell " << cell;
    }
  }
}
