// The Lumen driver's interrupt 18h requests: registers, effect on the planes, what the backend
// is told.
#include <gtest/gtest.h>

#include "machine/bios.h"
#include "machine/text_screen.h"
#include "support/test_machine.h"

using pc98::CellRect;
using pc98::Registers;
using testing_support::TestMachine;

namespace {

// The registers come in by value, so a caller can send the same set again or alter one field
// between calls. What the handler left behind is seen only in the returned copy.
Registers request(TestMachine& t, Registers regs) {
  t.machine->interrupt(0x18, regs);
  return regs;
}

Registers withAx(uint16_t ax) {
  Registers regs;
  regs.ax = ax;
  return regs;
}

// Every cell's character word made unique: row × 256 + column + 1.
void numberCells(pc98::TextScreen& screen) {
  for (uint16_t row = 0; row < screen.rows(); ++row) {
    for (uint16_t column = 0; column < screen.columns(); ++column) {
      screen.setCharacterAt(uint32_t{row} * screen.columns() + column,
                            static_cast<uint16_t>(row * 256 + column + 1));
    }
  }
}

// The same formula as numberCells, so a test can name the word a cell started with from its
// position alone. Row 5, column 10 gives 5 × 256 + 10 + 1 = 1291. Columns stay below 256, which
// keeps the words of different rows apart.
uint16_t numbered(int column, int row) {
  return static_cast<uint16_t>(row * 256 + column + 1);
}

// The right and bottom edges are exclusive, so a moved block and the strip beside it can adjoin
// without sharing a cell.
bool inside(const CellRect& r, int column, int row) {
  return column >= r.column && column < r.column + r.width && row >= r.row &&
         row < r.row + r.height;
}

}  // namespace

TEST(Lumen, QueryModeAndTextMemory) {
  TestMachine t;
  Registers query = request(t, withAx(0x25FF));
  EXPECT_EQ(query.al(), 80);
  EXPECT_EQ(query.ah(), 25);  // the function-key line counts
  EXPECT_EQ(request(t, withAx(0x25F2)).ax, pc98::LUMEN_MODE_WORD);

  Registers memory = request(t, withAx(0x2501));
  EXPECT_EQ(memory.dx, 0xA000);
  // DX is the segment of the character plane and CX the byte distance from there to the
  // attributes. CX is turned into 16-byte paragraphs before it is added to the segment. The
  // largest screen, 255 × 100 cells of two bytes, needs 51000 bytes before the attributes may
  // start.
  const uint32_t attributeStart = (uint32_t{memory.dx} + memory.cx / 16u) * 16u;
  EXPECT_GE(attributeStart, 0xA0000u + 255u * 100u * 2u) << "the planes must not overlap";
  EXPECT_EQ(attributeStart / 16u, t.machine->screen().attributeSegment());

  Registers values = request(t, withAx(0x25F3));
  EXPECT_EQ(values.al(), 16);
  EXPECT_EQ(values.ch(), 0);
  EXPECT_EQ(values.cl(), 15);

  // This request swaps: it stores DX and hands back the previous setting in DX. The second call
  // therefore returns the 0101h that the first one stored.
  Registers setting = withAx(0x25F4);
  setting.dx = 0x0101;
  const uint16_t before = request(t, setting).dx;
  setting.dx = 0x0000;
  EXPECT_EQ(request(t, setting).dx, 0x0101);
  EXPECT_EQ(t.machine->bios().lumenSetting(), 0x0000);
  EXPECT_NE(before, 0x0101);
}

TEST(Lumen, OutOfModeAndRemoved) {
  TestMachine t;
  // Out of its mode the driver is still resident: the size query comes back with AX untouched, but
  // the mode query answers 0. Once the driver is removed, the mode query comes back untouched as
  // well, which is how the two states are told apart.
  t.machine->bios().leaveLumenMode();
  EXPECT_EQ(request(t, withAx(0x25FF)).ax, 0x25FF);
  EXPECT_EQ(request(t, withAx(0x25F2)).ax, 0x0000);

  // A wrong mode word is refused with FFFFh and must not switch the mode on, so the size query
  // after it still goes unanswered.
  Registers bad = withAx(0x25F0);
  bad.dx = 0x1234;
  EXPECT_EQ(request(t, bad).ax, 0xFFFF);
  EXPECT_EQ(request(t, withAx(0x25FF)).ax, 0x25FF);

  Registers back = withAx(0x25F0);
  back.dx = pc98::LUMEN_MODE_WORD;
  EXPECT_NE(request(t, back).ax, 0xFFFF);
  // 1950h is 19h = 25 rows in AH and 50h = 80 columns in AL.
  EXPECT_EQ(request(t, withAx(0x25FF)).ax, 0x1950);

  t.machine->bios().removeLumen();
  EXPECT_FALSE(t.machine->bios().lumenResident());
  EXPECT_EQ(request(t, withAx(0x25FF)).ax, 0x25FF);
  EXPECT_EQ(request(t, withAx(0x25F2)).ax, 0x25F2);
  EXPECT_EQ(request(t, withAx(0x2501)).dx, 0x0000);
}

TEST(Lumen, NotResidentFromSettings) {
  pc98::MachineSettings settings;
  settings.lumenResident = false;
  TestMachine t(settings);
  EXPECT_FALSE(t.machine->bios().lumenResident());
  EXPECT_EQ(request(t, withAx(0x25FF)).ax, 0x25FF);
}

// Columns are held to 80..255 and rows to 21..100, each on its own: 300 × 10 becomes 255 × 21.
// With that upper limit both counts fit the byte registers of the size query.
TEST(Lumen, ResizeClampsAndQueryFollows) {
  struct Case {
    uint16_t columns, rows, wantColumns, wantRows;
  };
  for (const Case& c : {Case{132, 50, 132, 50}, Case{300, 10, 255, 21}, Case{40, 120, 80, 100}}) {
    TestMachine t;
    t.machine->bios().resizeLumen(c.columns, c.rows);
    Registers query = request(t, withAx(0x25FF));
    EXPECT_EQ(query.al(), c.wantColumns & 0xFF) << c.columns << "x" << c.rows;
    EXPECT_EQ(query.ah(), c.wantRows) << c.columns << "x" << c.rows;
    EXPECT_EQ(t.backend.resizes, 1);
    // The last column of the top row lies beyond the old 80 columns in the wider cases, so this
    // also checks that new cells start blank.
    EXPECT_EQ(t.machine->screen().characterWord(c.wantColumns - 1, 0), 0x0020);
  }
}

TEST(Lumen, ShowRequestsReportTheirRegion) {
  struct Case {
    const char* name;
    Registers regs;
    std::vector<CellRect> shown;
  };
  // SI is a byte offset into the plane, two bytes to a cell: 2 × 85 is cell 85, which is row 1,
  // column 5 on 80 columns.
  auto regs = [](uint16_t ax, uint16_t si, uint16_t cx) {
    Registers r;
    r.ax = ax;
    r.si = si;
    r.cx = cx;
    r.dx = 0x8000;
    return r;
  };
  // FE00h takes a cell count in CX and splits the run at row ends: four cells from cell 78 become
  // two in row 0 and two in row 1. FF00h takes the rows in CH and one less than the width in CL,
  // so 0302h is three rows of three columns. Parts off the screen are cut away, and if nothing is
  // left the backend hears nothing.
  const Case cases[] = {
      {"run in one row", regs(0xFE00, 2 * 85, 3), {{5, 1, 3, 1}}},
      {"run over a row end", regs(0xFE00, 2 * 78, 4), {{78, 0, 2, 1}, {0, 1, 2, 1}}},
      {"run past the screen end", regs(0xFE00, 2 * 1999, 9), {{79, 24, 1, 1}}},
      {"empty run", regs(0xFE00, 0, 0), {}},
      {"rectangle", regs(0xFF00, 2 * 81, 0x0302), {{1, 1, 3, 3}}},
      {"rectangle clipped right", regs(0xFF00, 2 * 79, 0x0202), {{79, 0, 1, 2}}},
      {"rectangle outside", regs(0xFF00, 2 * 2000, 0x0101), {}},
  };
  for (const Case& c : cases) {
    TestMachine t;
    request(t, c.regs);
    EXPECT_EQ(t.backend.shown, c.shown) << c.name;
  }
}

TEST(Lumen, OneCellWritesAndShowsTheCharacter) {
  TestMachine t;
  // Kept to show that the request changes the character and leaves the cell's attribute as it was.
  const uint16_t before = t.machine->screen().attributeWord(1, 24);
  Registers regs = withAx(0x28E1);
  regs.bx = static_cast<uint16_t>((24 * 80 + 1) * 2);  // column 1 of the function-key line
  regs.dx = 0x8000 | '*';
  request(t, regs);
  EXPECT_EQ(t.machine->screen().characterWord(1, 24), '*');
  EXPECT_EQ(t.machine->screen().attributeWord(1, 24), before);
  EXPECT_EQ(t.backend.shown, (std::vector<CellRect>{{1, 24, 1, 1}}));
}

// Block moves as the screen writer issues them: vertical (AL=01h) and horizontal (AL=02h), forward
// from the top-left cell (up, left) or backward from the bottom-right cell (down, right).
TEST(Lumen, BlockMovesBothWaysLeaveTheStripBlank) {
  struct Case {
    const char* name;
    uint8_t al;
    bool backward;
    uint16_t distance;
    int rows, columns;  // the shift expected
    CellRect strip;
  };
  const CellRect source{10, 5, 3, 4};
  // The strip is the part of the source that the moved block no longer covers. For "up 3", rows 5
  // to 8 land on rows 2 to 5, which leaves rows 6 to 8 blank. A distance beyond the height blanks
  // the whole source and no more, hence four rows for a move of six.
  const Case cases[] = {
      {"up 1", 0x01, false, 1, -1, 0, {10, 8, 3, 1}},
      {"up 3", 0x01, false, 3, -3, 0, {10, 6, 3, 3}},
      {"down 2", 0x01, true, 2, 2, 0, {10, 5, 3, 2}},
      {"down past the height", 0x01, true, 6, 6, 0, {10, 5, 3, 4}},
      {"left 2", 0x02, false, 2, 0, -2, {11, 5, 2, 4}},
      {"right 1", 0x02, true, 1, 0, 1, {10, 5, 1, 4}},
  };
  for (const Case& c : cases) {
    TestMachine t;
    pc98::TextScreen& screen = t.machine->screen();
    numberCells(screen);
    Registers regs = withAx(static_cast<uint16_t>(0x2700 | c.al));
    regs.cx = static_cast<uint16_t>(source.height << 8 | source.width);
    regs.bx = c.distance;
    regs.dx = 0x0120;
    regs.direction = c.backward;
    // SI must name the corner where the copy starts. Forward that is row 5, column 10, cell 410;
    // backward it is row 8, column 12, cell 652.
    const int first = c.backward
                          ? (source.row + source.height - 1) * 80 + source.column + source.width - 1
                          : source.row * 80 + source.column;
    regs.si = static_cast<uint16_t>(2 * first);
    request(t, regs);

    const CellRect destination{static_cast<uint16_t>(source.column + c.columns),
                               static_cast<uint16_t>(source.row + c.rows), source.width,
                               source.height};
    // The whole screen is compared, so a stray write outside the block and its strip fails too.
    for (int row = 0; row < 25; ++row) {
      for (int column = 0; column < 80; ++column) {
        uint16_t want = numbered(column, row);
        if (inside(destination, column, row)) {
          want = numbered(column - c.columns, row - c.rows);
        } else if (inside(c.strip, column, row)) {
          want = 0x0020;
        }
        ASSERT_EQ(screen.characterWord(uint16_t(column), uint16_t(row)), want)
            << c.name << " at " << column << "," << row;
      }
    }
    // Checked with ASSERT because the next lines index the first move.
    ASSERT_EQ(t.backend.moves.size(), 1u) << c.name;
    EXPECT_EQ(t.backend.moves[0].area, source) << c.name;
    EXPECT_EQ(t.backend.moves[0].rows, c.rows) << c.name;
    EXPECT_EQ(t.backend.moves[0].columns, c.columns) << c.name;
    // The moved cells are reported as a move; only the blanked strip is reported as shown.
    EXPECT_EQ(t.backend.shown, (std::vector<CellRect>{c.strip})) << c.name;
  }
}

TEST(Lumen, BlockMoveOffTheScreenChangesNothing) {
  struct Case {
    const char* name;
    uint8_t al;
    bool backward;
    uint16_t si, distance;
  };
  // Each block is two rows by three columns. The first would go from row 1 to row -1, the second
  // from column 79 to 80. The third ends in row 0, so its upper row would be -1, and cell 2000 is
  // one past the last cell of 80 × 25.
  const Case cases[] = {
      {"up beyond the top", 0x01, false, 2 * (1 * 80 + 10), 2},
      {"right beyond the edge", 0x02, true, 2 * (3 * 80 + 79), 1},
      {"block above the top row", 0x01, true, 2 * 10, 1},
      {"first cell beyond the screen", 0x01, false, 2 * 2000, 1},
  };
  for (const Case& c : cases) {
    TestMachine t;
    numberCells(t.machine->screen());
    Registers regs = withAx(static_cast<uint16_t>(0x2700 | c.al));
    regs.cx = 0x0203;
    regs.bx = c.distance;
    regs.si = c.si;
    regs.direction = c.backward;
    regs.dx = 0x0120;
    request(t, regs);
    EXPECT_TRUE(t.backend.moves.empty()) << c.name;
    EXPECT_TRUE(t.backend.shown.empty()) << c.name;
    EXPECT_EQ(t.machine->screen().characterWord(10, 1), numbered(10, 1)) << c.name;
  }
}

TEST(Lumen, TakeAndGiveBackTheScreen) {
  TestMachine t;
  pc98::TextScreen& screen = t.machine->screen();
  numberCells(screen);
  Registers take = withAx(0x2700);
  take.cx = 0x1850;  // 80 columns, 24 rows
  take.dx = 0x0120;
  request(t, take);
  EXPECT_EQ(screen.characterWord(79, 23), 0x0020);
  EXPECT_EQ(screen.characterWord(0, 24), numbered(0, 24)) << "the function-key line stays";
  EXPECT_EQ(t.backend.shown, (std::vector<CellRect>{{0, 0, 80, 24}}));

  // While the program holds the screen the driver keeps its size; it follows the host after.
  // The size query already tells the holder the size it will get (clamped like the screen).
  screen.followHostSize(300, 10);
  // 15FFh is 21 rows and 255 columns, the clamped form of 300 × 10.
  EXPECT_EQ(request(t, withAx(0x25FF)).ax, 0x15FF);
  screen.followHostSize(100, 40);
  EXPECT_EQ(screen.columns(), 80);
  EXPECT_EQ(request(t, withAx(0x25FF)).ax, 0x2864);
  // The same request gives the screen back when DX is 0020h instead of 0120h.
  Registers give = take;
  give.dx = 0x0020;
  request(t, give);
  EXPECT_EQ(screen.columns(), 100);
  EXPECT_EQ(screen.rows(), 40);
  // Two host sizes arrived while the screen was held, but only the last is applied, in a single
  // resize.
  EXPECT_EQ(t.backend.resizes, 1);
  screen.followHostSize(90, 30);
  EXPECT_EQ(screen.columns(), 90);
}

TEST(Lumen, CursorFormAndValues) {
  TestMachine t;
  Registers form;
  form.ax = 0x1E00;
  // DH is the first line of the cursor and DL the last; the values request returns them in CH and
  // CL.
  form.dx = 0x070F;
  request(t, form);
  EXPECT_EQ(t.backend.cursorChanges, 1);
  Registers values = request(t, withAx(0x25F3));
  EXPECT_EQ(values.ch(), 7);
  EXPECT_EQ(values.cl(), 15);
}
