#include "machine/text_screen.h"

#include <gtest/gtest.h>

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
