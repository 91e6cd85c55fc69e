#include "platform/console_output.h"

#include <gtest/gtest.h>

#include <string>

#include "base/sjis_strings.h"
#include "core/editor_state.h"
#include "machine/console.h"
#include "machine/text_screen.h"
#include "support/test_machine.h"

namespace {

using testing_support::TestMachine;

class ConsoleWriteTest : public ::testing::Test {
 protected:
  void SetUp() override { resetEditorGlobals(); }
  const pc98::TextScreen& screen() { return machine.machine->screen(); }
  TestMachine machine;
};

TEST_F(ConsoleWriteTest, ClearColourAndNewLineEscapes) {
  consoleWrite(textBytes("old text"));
  consoleWrite(textBytes("$C$6X$L"));
  // ESC [ 2 J cleared the screen and went home, ESC [ 3 3 m made X yellow, CR LF went on.
  EXPECT_EQ(screen().characterWord(0, 0), 'X');
  EXPECT_EQ(screen().attributeWord(0, 0), pc98::consoleAttribute(6, false));
  EXPECT_EQ(screen().characterWord(1, 0), pc98::BLANK_CHARACTER);
  EXPECT_EQ(screen().cursor().column, 0);
  EXPECT_EQ(screen().cursor().row, 1);
}

TEST_F(ConsoleWriteTest, DigitEscapesSelectForegroundColours) {
  struct Row {
    const char* markup;
    uint8_t colour;  // PC-98 colour of the text that follows
  };
  // $3 and $6 are exchanged (ESC [ 3 6 m cyan, ESC [ 3 3 m yellow); the rest is ESC [ 3 d m.
  for (const Row row :
       {Row{"$3Y", 5}, Row{"$6Y", 6}, Row{"$7Y", 7}, Row{"$2Y", 4}, Row{"$5Y", 3}, Row{"$1Y", 2}}) {
    SCOPED_TRACE(row.markup);
    consoleWrite(textBytes("$C"));
    consoleWrite(textBytes(row.markup));
    EXPECT_EQ(screen().characterWord(0, 0), 'Y');
    EXPECT_EQ(screen().attributeWord(0, 0), pc98::consoleAttribute(row.colour, false));
  }
}

TEST_F(ConsoleWriteTest, LoneDollarAtTheEndIsWrittenAsItStands) {
  consoleWrite(textBytes("$C$7A$"));
  EXPECT_EQ(screen().characterWord(0, 0), 'A');
  EXPECT_EQ(screen().characterWord(1, 0), '$');
  EXPECT_EQ(screen().cursor().column, 2);
}

TEST_F(ConsoleWriteTest, ShiftJisTextPassesUnchanged) {
  consoleWrite(textBytes("$Cあ"));
  EXPECT_EQ(screen().characterWord(0, 0), pc98::leftHalfWord(0x82, 0xA0));
  EXPECT_EQ(screen().characterWord(1, 0), pc98::leftHalfWord(0x82, 0xA0) | 0x0080);
}

}  // namespace
