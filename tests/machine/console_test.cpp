// Console output drawn into the planes: characters, control codes, escapes, scrolling and the
// function-key line.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "machine/console.h"
#include "machine/keyboard.h"
#include "machine/text_screen.h"
#include "support/test_machine.h"

using pc98::CellRect;
using pc98::Registers;
using testing_support::TestMachine;

namespace {

// Colour 7 sits in bits 5 to 7 (7 << 5 is E0h) on top of 8001h, the word for black.
constexpr uint16_t WHITE = 0x80E1;

// Each byte is an interrupt of its own, so the console has to carry an unfinished escape or
// double-byte character over from one call to the next. The unsigned loop variable keeps bytes
// from 80h up from being sign-extended into AH.
void write(TestMachine& t, const std::string& bytes) {
  for (unsigned char byte : bytes) {
    Registers regs;
    regs.ax = byte;
    t.machine->interrupt(0x29, regs);
  }
}

// The single-byte characters of a row, up to its last non-blank cell ('?' for other words).
std::string rowText(TestMachine& t, uint16_t row) {
  const pc98::TextScreen& screen = t.machine->screen();
  std::string text;
  for (uint16_t column = 0; column < screen.columns(); ++column) {
    const uint16_t word = screen.characterWord(column, row);
    text += word < 0x100 ? static_cast<char>(word) : '?';
  }
  // On a blank row find_last_not_of returns npos, and npos + 1 wraps to 0, which gives the empty
  // string.
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

}  // namespace

TEST(Console, CharactersControlCodesAndCursor) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string row0;
    std::string row1;
    uint16_t column, row;
  };
  // Escape positions count from 1 and the expected cursor from 0: "2;3H" puts X at row 1, column
  // 2, and leaves the cursor on column 3. The tab after A goes to column 8, so B there leaves it
  // on 9.
  const Case cases[] = {
      {"text", "AB", "AB", "", 2, 0},
      {"CR LF", "AB\r\nC", "AB", "C", 1, 1},
      {"LF keeps the column", "AB\nC", "AB", "  C", 3, 1},
      {"BS moves back without erasing", "AB\bC", "AC", "", 2, 0},
      {"BS at the left edge", "\bA", "A", "", 1, 0},
      {"TAB to the next stop", "A\tB", "A       B", "", 9, 0},
      {"clear screen homes", "AB\r\nCD\x1B[2JE", "E", "", 1, 0},
      {"cursor position", "\x1B[2;3HX", "", "  X", 3, 1},
      {"erase to line end", "ABCD\x1B[1;2H\x1B[K", "A", "", 1, 0},
      {"unknown escape is dropped", "A\x1B[5zB", "AB", "", 2, 0},
      {"wrap at the row end", std::string(80, 'x') + "y", std::string(80, 'x'), "y", 1, 1},
  };
  for (const Case& c : cases) {
    TestMachine t;
    write(t, c.bytes);
    EXPECT_EQ(rowText(t, 0), c.row0) << c.name;
    EXPECT_EQ(rowText(t, 1), c.row1) << c.name;
    EXPECT_EQ(t.machine->screen().cursor().column, c.column) << c.name;
    EXPECT_EQ(t.machine->screen().cursor().row, c.row) << c.name;
  }
}

TEST(Console, OutputIsShownAsWrittenInOneRunPerCall) {
  TestMachine t;
  Registers regs;
  // The 15 bytes leave out the literal's closing zero: the string handed to function 09h ends at
  // the '$', and what follows it must not be printed.
  std::memcpy(t.machine->farPointer(0x1000, 0), "Hi\r\nyou$ignored", 15);
  regs.ax = 0x0900;
  regs.ds = 0x1000;
  t.machine->interrupt(0x21, regs);
  EXPECT_EQ(rowText(t, 0), "Hi");
  EXPECT_EQ(rowText(t, 1), "you");
  // A rectangle is column, row, width, height. CR LF breaks the text into one run for each row,
  // yet the cursor is reported once for the whole call.
  EXPECT_EQ(t.backend.shown, (std::vector<CellRect>{{0, 0, 2, 1}, {0, 1, 3, 1}}));
  EXPECT_EQ(t.backend.cursorChanges, 1);

  regs.ax = 0x0200;
  regs.dx = '!';
  t.machine->interrupt(0x21, regs);
  EXPECT_EQ(rowText(t, 1), "you!");
  regs.ax = 0x0600;
  regs.dx = '?';
  t.machine->interrupt(0x21, regs);
  EXPECT_EQ(rowText(t, 1), "you!?");
}

TEST(Console, ColoursAndReverseAsAttributeWords) {
  struct Case {
    const char* escape;
    uint16_t attribute;
  };
  // The escapes count red as 1, green as 2 and blue as 4, the attribute's colours blue as 1, red
  // as 2 and green as 4. Yellow, 33, is therefore 2 + 4 = 6, and 6 << 5 gives the C0h in 80C1h.
  // Reverse adds 4 to the word.
  const Case cases[] = {
      {"", WHITE},
      {"\x1B[31m", 0x8041},        // red: colour 2
      {"\x1B[32m", 0x8081},        // green: 4
      {"\x1B[33m", 0x80C1},        // yellow: 6
      {"\x1B[34m", 0x8021},        // blue: 1
      {"\x1B[35m", 0x8061},        // magenta: 3
      {"\x1B[36m", 0x80A1},        // cyan: 5
      {"\x1B[30m", 0x8001},        // black: 0
      {"\x1B[7m", 0x80E5},         // reverse
      {"\x1B[36;7m", 0x80A5},      // both in one escape
      {"\x1B[33m\x1B[0m", WHITE},  // reset
  };
  for (const Case& c : cases) {
    TestMachine t;
    write(t, std::string(c.escape) + "X");
    EXPECT_EQ(t.machine->screen().attributeWord(0, 0), c.attribute) << c.escape + 1;
    EXPECT_EQ(t.machine->screen().characterWord(0, 0), 'X') << c.escape + 1;
  }
}

TEST(Console, ShiftJisCharactersTakeTwoCells) {
  TestMachine t;
  write(t, "A\x82\xA0\x88\x9F");  // A あ 亜
  const pc98::TextScreen& screen = t.machine->screen();
  // 82A0h is JIS 2422h. The low byte of the word is the first JIS byte less 20h (04h), the high
  // byte is the second (22h), and the right half is the same word with 80h added.
  EXPECT_EQ(screen.characterWord(1, 0), 0x2204);
  EXPECT_EQ(screen.characterWord(2, 0), 0x2284);
  EXPECT_EQ(screen.characterWord(3, 0), 0x2110);
  EXPECT_EQ(screen.characterWord(4, 0), 0x2190);
  EXPECT_EQ(screen.cursor().column, 5);

  // A character that would straddle the row end goes to the next row whole.
  write(t, "\r" + std::string(79, 'x') + "\x82\xA0");
  EXPECT_EQ(screen.characterWord(78, 0), 'x');
  // The 79 x's fill columns 0 to 78. The single cell left cannot hold both halves, so it stays
  // blank.
  EXPECT_EQ(screen.characterWord(79, 0), ' ');
  EXPECT_EQ(screen.characterWord(0, 1), 0x2204);
  EXPECT_EQ(screen.characterWord(1, 1), 0x2284);

  // A lead byte with a byte that cannot follow it stands alone.
  write(t, "\r\n\x82\r");
  // The lead byte is held until the next byte arrives. CR cannot complete the pair, so 82h is
  // shown by itself and the CR still acts, which is why the column is 0 and not 1.
  EXPECT_EQ(screen.characterWord(0, 2), 0x0082);
  EXPECT_EQ(screen.cursor().column, 0);
}

TEST(Console, LineFeedAtTheBottomScrollsTheAreaAboveTheKeyLine) {
  TestMachine t;
  write(t, "top\x1B[24;1Hbottom");
  const std::string keyLine = rowText(t, 24);
  // Drawing the two words has already been recorded, so the logs are emptied to leave just what
  // the line feed causes.
  t.backend.moves.clear();
  t.backend.shown.clear();
  write(t, "\r\n");
  EXPECT_EQ(rowText(t, 22), "bottom");
  EXPECT_EQ(rowText(t, 23), "");
  EXPECT_EQ(rowText(t, 24), keyLine);
  ASSERT_EQ(t.backend.moves.size(), 1u);
  // Rows 1 to 23 move up by one, which drops row 0 and leaves row 23 as the only one to show
  // again. Row 24, the key line, is outside the area.
  EXPECT_EQ(t.backend.moves[0].area, (CellRect{0, 1, 80, 23}));
  EXPECT_EQ(t.backend.moves[0].rows, -1);
  EXPECT_EQ(t.backend.shown, (std::vector<CellRect>{{0, 23, 80, 1}}));
  EXPECT_EQ(t.machine->screen().cursor().row, 23);

  // With the key line off the console uses every row.
  write(t, "\x1B[>1h\x1B[25;1Hlast\r\n");
  // The text was written on row 24 and the line feed scrolled that row too, so it is now one row
  // higher while the cursor stays at the bottom.
  EXPECT_EQ(rowText(t, 23), "last");
  EXPECT_EQ(t.machine->screen().cursor().row, 24);
}

TEST(Console, FunctionKeyLineShowsTheProgrammedLabels) {
  TestMachine t;
  // PC-98 layout: 6-cell reverse slots at 4, 11, 18, 25, 32 and 42, 49, 56, 63, 70.
  EXPECT_EQ(rowText(t, 24).substr(0, 11), "     C1    ");
  // The first slot covers columns 4 to 9, so column 10 is already back to plain white.
  EXPECT_EQ(t.machine->screen().attributeWord(4, 24), 0x80E5);
  EXPECT_EQ(t.machine->screen().attributeWord(10, 24), WHITE);
  EXPECT_EQ(t.machine->screen().attributeWord(1, 24), WHITE) << "column 1 stays free";

  write(t, "\x1B[>1h");
  EXPECT_FALSE(t.machine->console().keyLineShown());
  EXPECT_EQ(rowText(t, 24), "");
  EXPECT_EQ(t.machine->screen().attributeWord(4, 24), WHITE);

  // Labels from a written table, a double-byte one included, appear when the line is on.
  pc98::FunctionKeyTable table = pc98::FunctionKeyTable::defaults();
  // An entry is 16 bytes long and its label is read from byte 1. The leading blank lands on column
  // 4, the start of the slot, and the first kanji on 5 and 6. F10 is the tenth entry, hence 9 *
  // 16.
  std::memcpy(&table.bytes[1], " \x8C\x9F\x8D\xF5", 5);  // " 検索" for F1
  std::memcpy(&table.bytes[9 * 16 + 1], "abcde", 5);     // F10
  std::memcpy(t.machine->farPointer(0x1000, 0), table.bytes.data(), table.bytes.size());
  Registers regs;
  regs.cx = 0x000D;
  regs.ds = 0x1000;
  t.machine->interrupt(0xDC, regs);
  // With the line off, the new table is kept but nothing is drawn; the labels appear at the escape
  // below.
  EXPECT_EQ(rowText(t, 24), "");
  t.backend.shown.clear();
  write(t, "\x1B[>1l");
  const pc98::TextScreen& screen = t.machine->screen();
  EXPECT_EQ(screen.characterWord(5, 24), 0x2118);  // 検, JIS 3821h
  EXPECT_EQ(screen.characterWord(6, 24), 0x2198);
  EXPECT_EQ(rowText(t, 24).substr(70), "abcde");
  EXPECT_EQ(screen.attributeWord(75, 24), 0x80E5);
  EXPECT_EQ(t.backend.shown, (std::vector<CellRect>{{0, 24, 80, 1}}));

  // Writing the table again redraws the line at once.
  std::memcpy(t.machine->farPointer(0x1000, 9 * 16 + 1), "vwxyz", 5);
  // No escape follows this time: the line is on, so the call itself has to redraw it.
  t.machine->interrupt(0xDC, regs);
  EXPECT_EQ(rowText(t, 24).substr(70), "vwxyz");
}

TEST(Console, CursorEscapesServiceAndBell) {
  TestMachine t;
  write(t, "\x1B[>5h");
  EXPECT_FALSE(t.machine->screen().cursorOnScreen());
  write(t, "\x1B[>5l");
  EXPECT_TRUE(t.machine->screen().cursorOnScreen());

  Registers regs;
  regs.cx = 0x0010;
  regs.ax = 0x0300;
  regs.dx = 0x0A05;  // row 10, column 5
  // The escapes above may have been counted already, so the check is on the difference.
  const int changes = t.backend.cursorChanges;
  t.machine->interrupt(0xDC, regs);
  EXPECT_EQ(t.machine->screen().cursor().column, 5);
  EXPECT_EQ(t.machine->screen().cursor().row, 10);
  EXPECT_EQ(t.backend.cursorChanges, changes + 1);
  // CX stays 0010h and AH picks the operation: 03h placed the cursor from DX, 00h writes the
  // character in DL at that place.
  regs.ax = 0x0000;
  regs.dx = 'Z';
  t.machine->interrupt(0xDC, regs);
  EXPECT_EQ(t.machine->screen().characterWord(5, 10), 'Z');

  // Placed beyond the grid the cursor is out of sight; output there starts a new line.
  regs.ax = 0x0300;
  regs.dx = 0x1850;  // column 80, row 24
  t.machine->interrupt(0xDC, regs);
  EXPECT_FALSE(t.machine->screen().cursorOnScreen());

  write(t, "\a");
  EXPECT_EQ(t.backend.bells, 1);
}
