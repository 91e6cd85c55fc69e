// The terminal backend's screen on a pseudo-terminal: what it writes (scrolling through the
// terminal's scroll region, nothing of a cell as a control code), what it draws (double-byte
// glyphs, lone halves, colours, the cursor), and that the terminal shows the screen after any
// run of updates.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "host/glyph_table.h"
#include "host/terminal/terminal_backend.h"
#include "host/terminal_emulator.h"
#include "host/terminal_pty.h"
#include "machine/text_screen.h"
#include "support/test_machine.h"

namespace {

using pc98::KeyEvent;
using pc98::PhysicalKey;
using testing_support::Pty;
using testing_support::TerminalFixture;
using testing_support::TEXT_ATTRIBUTE;

TEST_F(TerminalFixture, ScrollingOneLineCostsAboutOneRow) {
  // Text, not runs of one letter, which a terminal that repeats would be sent in a few bytes.
  const auto text = [](int first, int length) {
    std::string letters;
    for (int i = 0; i < length; ++i) letters += static_cast<char>('a' + (first + i * 7) % 26);
    return letters;
  };
  for (uint16_t row = 0; row < 25; ++row)
    putText(0, row, "line " + std::to_string(row) + " " + text(row, 60));
  showAll();
  backend->flush();
  take();

  // The driver moves rows 1-23 up by one and shows the uncovered row (as the editor scrolls).
  const pc98::CellRect moved{0, 1, 80, 23};
  ASSERT_TRUE(screen().moveCells(moved, -1, 0, ' '));
  putText(0, 23, "a new line at the bottom" + text(25, 50));
  backend->moveBlock(moved, -1, 0);
  backend->showCells({0, 23, 80, 1});
  backend->flush();
  size_t scrollBytes = take().size();

  backend->screenResized();  // a full repaint of the same picture
  backend->flush();
  size_t repaintBytes = take().size();
  RecordProperty("scrollBytes", static_cast<int>(scrollBytes));
  RecordProperty("repaintBytes", static_cast<int>(repaintBytes));
  EXPECT_GT(repaintBytes, 1800u);
  EXPECT_LT(scrollBytes, 250u) << "a full repaint takes " << repaintBytes;
}

TEST_F(TerminalFixture, DoubleByteGlyphsAndLoneHalves) {
  const uint16_t a = pc98::leftHalfWord(0x82, 0xA0);  // あ
  put(0, 0, a);
  put(1, 0, a | 0x80);
  put(4, 0, a);  // a left half whose right half was overwritten
  put(5, 0, 'x');
  put(8, 0, a | 0x80);  // a right half alone
  put(10, 0, 0x1B);     // control codes show as visible symbols
  put(11, 0, 0x07);
  put(79, 1, a);  // a left half in the last column
  showAll();
  backend->flush();
  EXPECT_EQ(cellText(0, 0), L"あ");
  EXPECT_EQ(cellText(0, 4), L" ");
  EXPECT_EQ(cellText(0, 5), L"x");
  EXPECT_EQ(cellText(0, 8), L" ");
  EXPECT_EQ(cellText(1, 79), L" ");
  for (int column : {10, 11}) {
    std::wstring text = cellText(0, column);
    ASSERT_FALSE(text.empty());
    EXPECT_GE(text[0], 0x20) << column;
  }
  // Showing only the right half redraws the whole character.
  put(0, 0, pc98::leftHalfWord(0x8A, 0xBF));  // 漢
  put(1, 0, pc98::leftHalfWord(0x8A, 0xBF) | 0x80);
  backend->showCells({1, 0, 1, 1});
  backend->flush();
  EXPECT_EQ(cellText(0, 0), L"漢");
}

// Cells the program wrote but never showed stay blank, at the first paint and at every repaint,
// as in a dump.
TEST_F(TerminalFixture, RepaintsOnlyWhatWasShown) {
  putText(0, 0, "shown");
  backend->showCells({0, 0, 5, 1});
  putText(0, 1, "written only");
  backend->flush();
  EXPECT_EQ(cellText(0, 0), L"s");
  EXPECT_EQ(cellText(1, 0), L" ");
  setSize(100, 30);  // a window resize repaints everything
  backend->flush();
  EXPECT_EQ(cellText(0, 4), L"n");
  EXPECT_EQ(cellText(1, 0), L" ");
  backend->showCells({0, 1, 80, 1});
  backend->flush();
  EXPECT_EQ(cellText(1, 0), L"w");
}

TEST_F(TerminalFixture, CellBytesNeverReachTheTerminalAsControls) {
  // A file line that tries to set the window title, ring the bell and change colours.
  const std::string hostile = "\x1b]0;pwned\x07\x1b[31m\x1b[?1049l\x0e\x9b";
  uint16_t column = 0;
  for (char c : hostile) put(column++, 2, static_cast<uint8_t>(c));
  showAll();
  backend->flush();
  std::string output = take();
  EXPECT_EQ(output.find("\x1b]"), std::string::npos);
  EXPECT_EQ(output.find('\x07'), std::string::npos);
  EXPECT_EQ(output.find('\x0e'), std::string::npos);
  EXPECT_EQ(output.find("\x1b[?1049l"), std::string::npos);
}

// Every single-byte cell code and double-byte words around the edges of the JIS rows, each in
// every cell of a row: what the terminal receives holds no control byte but those of the
// backend's own CSI sequences and line moves, and no C1 control in UTF-8.
TEST_F(TerminalFixture, EveryCellCodeReachesTheTerminalAsAGlyph) {
  std::vector<uint16_t> codes;
  for (uint16_t code = 0; code < 256; ++code) codes.push_back(code);
  for (uint16_t low : {0x00, 0x01, 0x20, 0x7E, 0x7F, 0xFF}) {
    for (uint16_t high : {0x00, 0x01, 0x02, 0x08, 0x0F, 0x7E, 0x7F, 0x80, 0xFF}) {
      codes.push_back(static_cast<uint16_t>(high << 8 | low));
      codes.push_back(static_cast<uint16_t>(high << 8 | low | 0x80));
    }
  }
  const uint16_t columns = screen().columns();
  for (size_t i = 0; i < codes.size(); ++i) {
    put(static_cast<uint16_t>(i % columns), static_cast<uint16_t>(i / columns % 20), codes[i]);
  }
  showAll();
  backend->flush();
  const std::string output = take();
  EXPECT_GT(output.size(), codes.size());  // every cell was drawn
  for (size_t i = 0; i < output.size(); ++i) {
    const uint8_t byte = static_cast<uint8_t>(output[i]);
    if (byte == 0x1B) {
      // Only CSI (ESC [ parameters final byte) and the charset and keypad selections.
      ASSERT_LT(i + 1, output.size());
      const char next = output[i + 1];
      if (next == '[') {
        size_t end = i + 2;
        while (end < output.size() && static_cast<uint8_t>(output[end]) >= 0x20 &&
               static_cast<uint8_t>(output[end]) < 0x40) {
          ++end;
        }
        ASSERT_LT(end, output.size());
        EXPECT_GE(static_cast<uint8_t>(output[end]), 0x40) << "at " << i;
        i = end;
      } else {
        EXPECT_NE(std::string("()=>78").find(next), std::string::npos) << "ESC " << next;
        i += next == '(' || next == ')' ? 2 : 1;
      }
      continue;
    }
    EXPECT_TRUE(byte >= 0x20 || byte == '\r' || byte == '\n' || byte == '\b')
        << "control byte " << int{byte} << " at " << i;
    if (byte == 0xC2 && i + 1 < output.size()) {
      const uint8_t second = static_cast<uint8_t>(output[i + 1]);
      EXPECT_FALSE(second >= 0x80 && second <= 0x9F) << "C1 control at " << i;
    }
  }
}

// Scrolls of whole rows between two flushes: the terminal scrolls the rows into place and only
// those that differ from what it scrolled are drawn, a row that waited to be drawn, cells written
// and never shown (a scroll shows the cells it moves, not those beside it), scrolls that cancel
// out. Afterwards the terminal shows what a repaint draws, and where every cell was shown, the
// screen.
TEST_F(TerminalFixture, ScrolledRowsAreDrawnWhereTheyDiffer) {
  for (uint16_t row = 0; row < 25; ++row) {
    putText(0, row, "line " + std::to_string(row) + " of the text, " + std::to_string(row * 7));
  }
  showAll();
  backend->flush();
  take();
  int newLines = 0;
  // Rows [top, top + 22) of columns [0, width) move by one; the uncovered row gets a new line.
  const auto scroll = [&](uint16_t top, int rows, uint16_t width = 80) {
    const pc98::CellRect pane{0, top, width, 22};
    ASSERT_TRUE(screen().moveCells(pane, rows, 0, ' '));
    backend->moveBlock(pane, rows, 0);
    const auto uncovered = static_cast<uint16_t>(rows < 0 ? top + 21 : top);
    putText(0, uncovered, "new line " + std::to_string(++newLines));
    backend->showCells({0, uncovered, width, 1});
  };
  struct Case {
    const char* name;
    std::function<void()> change;
    bool allShown = true;
  };
  const Case cases[] = {
      {"a row shown, not yet drawn, then scrolled",
       [&] {
         putText(0, 10, "waited");
         backend->showCells({0, 10, 80, 1});
         scroll(2, -1);
       }},
      {"cells written and not shown, then scrolled",
       [&] {
         putText(0, 12, "never shown");
         scroll(2, -1);
       }},
      {"two scrolls up, one down",
       [&] {
         scroll(2, -1);
         scroll(2, -1);
         scroll(1, 1);
       }},
      {"a scroll up and one down: the terminal is not asked to scroll",
       [&] {
         scroll(2, -1);
         scroll(1, 1);
       }},
      {"cells beside the block, which the terminal scrolls too, one written and not shown",
       [&] {
         putText(79, 11, "Y");
         backend->showCells({79, 11, 1, 1});
         backend->flush();
         take();
         putText(79, 10, "Y");
         scroll(2, -1, 79);
       },
       false},
  };
  const auto rowsShown = [&] {
    std::vector<std::string> rows;
    for (int row = 0; row < 25; ++row) rows.push_back(terminal.rowText(row));
    return rows;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.change();
    backend->flush();
    const std::string bytes = take();
    EXPECT_EQ(terminal.faults(), std::vector<std::string>{});
    EXPECT_LT(bytes.size(), 300u);
    const std::vector<std::string> drawn = rowsShown();
    backend->suspendForChild();  // and back: a repaint of what was shown
    backend->resumeAfterChild();
    backend->flush();
    take();
    EXPECT_EQ(drawn, rowsShown());
    for (uint16_t row = 0; row < 25 && c.allShown; ++row) {
      for (uint16_t column = 0; column < 80; ++column) {
        const std::string want(1, static_cast<char>(screen().characterWord(column, row)));
        ASSERT_EQ(terminal.cell(row, column).text, want) << row << "," << column;
      }
    }
  }
}

// A pane shifted sideways a column at a time, as typing past its right edge does, many times
// between two flushes: the terminal makes one shift of the sum, and shows the screen.
TEST_F(TerminalFixture, MovesBetweenFlushesAddUp) {
  for (uint16_t row = 1; row < 24; ++row) {
    putText(
        0, row,
        "row " + std::to_string(row) + " " + std::string(70, static_cast<char>('a' + row % 26)));
  }
  showAll();
  backend->flush();
  take();
  const pc98::CellRect pane{6, 1, 74, 23};
  for (int step = 0; step < 30; ++step) {
    ASSERT_TRUE(screen().moveCells(pane, 0, -1, ' '));
    for (uint16_t row = 1; row < 24; ++row) put(79, row, static_cast<uint16_t>('A' + step % 26));
    backend->moveBlock(pane, 0, -1);
    backend->showCells({79, 1, 1, 23});
  }
  backend->flush();
  const std::string bytes = take();
  EXPECT_EQ(terminal.faults(), std::vector<std::string>{});
  for (uint16_t row = 1; row < 24; ++row) {
    for (uint16_t column = 0; column < 80; ++column) {
      const std::string want(1, static_cast<char>(screen().characterWord(column, row)));
      ASSERT_EQ(terminal.cell(row, column).text, want) << row << "," << column;
    }
  }
  // One shift of 30 and 30 new columns a row, not 30 shifts.
  EXPECT_EQ(bytes.find("\x1b[P"), std::string::npos);
  EXPECT_LT(bytes.size(), 23u * 50) << bytes.size();
}

TEST_F(TerminalFixture, CursorFollowsTheConsoleCursor) {
  backend->flush();
  take();
  screen().setCursorPosition(5, 3);
  screen().setCursorForm(12, 15);  // the low insert form, steady
  screen().setCursorBlinking(false);
  backend->flush();
  EXPECT_NE(take().find("\x1b[4 q"), std::string::npos);  // steady underline
  EXPECT_EQ(terminal.cursorRow(), 3);
  EXPECT_EQ(terminal.cursorColumn(), 5);

  screen().setCursorForm(0, 15);  // overwrite: a block, blinking
  screen().setCursorBlinking(true);
  backend->flush();
  EXPECT_NE(take().find("\x1b[1 q"), std::string::npos);

  screen().setCursorVisible(false);
  backend->flush();
  EXPECT_NE(take().find("\x1b[?25l"), std::string::npos);

  backend->finish();  // the terminal's own shape and a visible cursor again
  std::string end = take();
  EXPECT_NE(end.find("\x1b[0 q"), std::string::npos);
  EXPECT_NE(end.find("\x1b[?25h"), std::string::npos);
}

TEST(TerminalBackendColours, EightColoursAndMonochrome) {
  struct Row {
    const char* termType;
    host::Pen text, notice;  // what a text-area cell and a notice frame cell must show
  };
  const Row rows[] = {// blue text area (bright white through bold), white notice frame
                      {"xterm", {7, 4, true, false, false}, {0, 7, false, false, false}},
                      // the frame in reverse video
                      {"vt100", {-1, -1, false, false, false}, {-1, -1, false, true, false}}};
  for (const Row& row : rows) {
    Pty pty;
    testing_support::TestMachine test;
    std::string error;
    auto backend = host::TerminalBackend::open(dup(pty.slave()), row.termType, error);
    ASSERT_TRUE(backend) << error;
    backend->attach(test.machine->screen());
    pc98::TextScreen& screen = test.machine->screen();
    screen.setCell(0, 'T', TEXT_ATTRIBUTE);
    screen.setCell(1, 'N', 0x8000 | (7 << 8) | 1);  // 0x70: black on the notice frame
    backend->showCells({0, 0, 2, 1});
    backend->flush();
    testing_support::TerminalEmulator terminal(80, 25);
    terminal.feed(pty.takeOutput());
    EXPECT_EQ(terminal.rowText(0).substr(0, 2), "TN") << row.termType;
    EXPECT_EQ(terminal.cell(0, 0).pen, row.text) << row.termType;
    EXPECT_EQ(terminal.cell(0, 1).pen, row.notice) << row.termType;
    EXPECT_EQ(terminal.faults(), std::vector<std::string>{}) << row.termType;
  }
}

}  // namespace

// Many random updates (runs of cells in every attribute, double-byte characters and lone halves,
// scrolls of whole rows and of a part, sideways shifts, cells shown only later) through the backend
// on a pseudo-terminal: after each batch the screen a terminal shows is the machine's, cell for
// cell, on terminals of every kind the writer tells apart.
TEST(TerminalBackendUpdates, RandomUpdatesLeaveTheTerminalShowingTheScreen) {
  struct Kind {
    const char* termType;
    host::ColourDepth depth;
    bool marginWait;
  };
  const Kind kinds[] = {{"tmux-256color", host::ColourDepth::TwoFiftySix, true},
                        {"xterm-256color", host::ColourDepth::TwoFiftySix, true},
                        {"xterm", host::ColourDepth::Eight, true},       // bright through bold
                        {"vt100", host::ColourDepth::Monochrome, true},  // no colours, no ich
                        {"ansi", host::ColourDepth::Eight, false},       // no csr, no margin wait
                        // A terminal that waits at the margin all the same, as a VT100-like one
                        // (tmux, xterm) under TERM=ansi does.
                        {"ansi", host::ColourDepth::Eight, true}};
  const uint16_t kanji[] = {pc98::leftHalfWord(0x82, 0xA0), pc98::leftHalfWord(0x8A, 0xBF),
                            pc98::leftHalfWord(0x83, 0x41)};
  const uint16_t attributes[] = {TEXT_ATTRIBUTE,        0x8000 | (2 << 8) | (5 << 5) | 1,
                                 TEXT_ATTRIBUTE | 0x04, 0x8000 | (11 << 8) | 1,
                                 TEXT_ATTRIBUTE | 0x08, 0x8000 | (4 << 8) | (6 << 5) | 1,
                                 TEXT_ATTRIBUTE & ~1};
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.termType);
    Pty pty;
    testing_support::TestMachine test;
    std::string error;
    auto backend = host::TerminalBackend::open(dup(pty.slave()), kind.termType, error);
    ASSERT_TRUE(backend) << error;
    pc98::TextScreen& screen = test.machine->screen();
    backend->attach(screen);
    backend->showCells({0, 0, 80, 25});  // what the machine drew at its start
    testing_support::TerminalEmulator terminal(80, 25, kind.marginWait);
    std::mt19937 random(20261221);
    const auto pick = [&](int below) {
      return static_cast<int>(random() % static_cast<unsigned>(below));
    };
    const auto put = [&](int column, int row, uint16_t character, uint16_t attribute) {
      screen.setCell(static_cast<uint32_t>(row) * 80 + static_cast<uint32_t>(column), character,
                     attribute);
    };
    std::vector<pc98::CellRect> unshown;
    for (int batch = 0; batch < 12; ++batch) {
      for (int step = 0; step < 25; ++step) {
        const int action = pick(10);
        if (action < 7) {
          const int row = pick(25), column = pick(80), length = 1 + pick(30);
          // Now and then cells are written and shown only at the batch's end, so that a move
          // takes cells that were never shown.
          const bool shownLater = pick(8) == 0;
          const uint16_t attribute = attributes[pick(7)];
          for (int c = column; c < std::min(80, column + length); ++c) {
            const int what = pick(12);
            if (what < 3 && c + 1 < 80) {
              const uint16_t left = kanji[pick(3)];
              put(c, row, left, attribute);
              put(++c, row, left | 0x80, attribute);
            } else if (what == 3) {
              put(c, row, kanji[pick(3)] | (pick(2) != 0 ? 0x80 : 0), attribute);  // a lone half
            } else if (what == 4) {
              put(c, row, static_cast<uint16_t>(pick(32)), attribute);  // a control code
            } else {
              put(c, row, static_cast<uint16_t>(pick(3) == 0 ? ' ' : 'a' + pick(26)), attribute);
            }
          }
          const pc98::CellRect written{static_cast<uint16_t>(column), static_cast<uint16_t>(row),
                                       static_cast<uint16_t>(length), 1};
          if (shownLater) {
            unshown.push_back(written);
          } else {
            backend->showCells(written);
          }
        } else {
          // A block move as the driver makes it: the planes move, then the backend is told and
          // shown the cells.
          const bool sideways = action == 9;
          const int distance = (1 + pick(3)) * (pick(2) != 0 ? 1 : -1);
          const auto column = static_cast<uint16_t>(sideways       ? 5 + pick(20)
                                                    : pick(3) == 0 ? 0
                                                                   : 10);
          const auto width =
              static_cast<uint16_t>(sideways ? 30 + pick(30) : 80 - column - pick(2));
          const auto row = static_cast<uint16_t>(4 + pick(4)),
                     height = static_cast<uint16_t>(5 + pick(12));
          const pc98::CellRect area{column, row, width, height};
          if (!screen.moveCells(area, sideways ? 0 : distance, sideways ? distance : 0, ' ')) {
            continue;
          }
          backend->moveBlock(area, sideways ? 0 : distance, sideways ? distance : 0);
          if (pick(2) == 0) {
            backend->showCells(
                {0, static_cast<uint16_t>(row - 3), 80, static_cast<uint16_t>(height + 6)});
          } else {
            // Only what the move uncovered, as the editor shows after a scroll.
            const int n = std::abs(distance);
            pc98::CellRect uncovered = area;
            if (sideways) {
              uncovered.width = static_cast<uint16_t>(n);
              if (distance < 0) uncovered.column = static_cast<uint16_t>(column + width - n);
            } else {
              uncovered.height = static_cast<uint16_t>(n);
              if (distance < 0) uncovered.row = static_cast<uint16_t>(row + height - n);
            }
            backend->showCells(uncovered);
          }
        }
        // Some changes and moves wait for a later flush, as they do while keys are typed ahead.
        if (pick(3) != 0) backend->flush();
      }
      for (const pc98::CellRect& area : unshown) backend->showCells(area);
      unshown.clear();
      backend->flush();
      terminal.feed(pty.takeOutput());
      ASSERT_EQ(terminal.faults(), std::vector<std::string>{}) << "batch " << batch;
      for (int row = 0; row < 25; ++row) {
        for (int column = 0; column < 80; ++column) {
          const auto x = static_cast<uint16_t>(column), y = static_cast<uint16_t>(row);
          const uint16_t word = screen.characterWord(x, y);
          const host::CellLook look = host::cellLook(screen.attributeWord(x, y), kind.depth);
          const host::Glyph glyph = host::glyphForCell(word);
          std::string text = look.hidden || glyph.width == 0 ? " " : glyph.utf8;
          const bool paired =
              glyph.width == 2 && column + 1 < 80 &&
              screen.characterWord(static_cast<uint16_t>(column + 1), y) == (word | 0x80);
          if (glyph.width == 2 && !paired) text = " ";
          const testing_support::EmulatedCell& shown = terminal.cell(row, column);
          ASSERT_EQ(shown.text, text)
              << "batch " << batch << " row " << row << " column " << column;
          ASSERT_EQ(shown.pen.background,
                    kind.depth == host::ColourDepth::Monochrome ? -1 : look.background)
              << "batch " << batch << " row " << row << " column " << column;
          if (text != " ") {
            ASSERT_EQ(shown.pen.reverse, look.reverse) << "row " << row << " column " << column;
            ASSERT_EQ(shown.pen.underline, look.underline) << "row " << row << " column " << column;
            if (kind.depth != host::ColourDepth::Monochrome) {
              ASSERT_EQ(shown.pen.foreground, look.foreground)
                  << "row " << row << " column " << column;
            }
          }
          if (paired && !look.hidden) ++column;
        }
      }
    }
  }
}
