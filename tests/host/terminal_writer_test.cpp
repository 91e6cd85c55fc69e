// The terminal writer on its own: the bytes it sends for a change of cells, a pen or a scroll,
// and the screen that a terminal shows afterwards.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/terminal/terminal_writer.h"
#include "host/terminal/terminfo.h"
#include "host/terminal_emulator.h"

namespace {

using host::Pen;
using host::TermCell;

host::TerminalFacts factsOf(const char* termType) {
  int found = 0;
  EXPECT_EQ(setupterm(termType, -1, &found), OK) << termType;
  host::TerminalFacts facts = host::terminalFactsFromTerminfo();
  del_curterm(cur_term);
  return facts;
}

constexpr int COLUMNS = 40, ROWS = 5;
const Pen TEXT{231, 17, false, false, false};
const Pen MARKED{87, 238, false, true, false};

// The picture the writer is asked to show.
struct Picture {
  std::vector<TermCell> cells = std::vector<TermCell>(COLUMNS * ROWS, blank(TEXT));
  static TermCell blank(const Pen& pen) {
    TermCell cell;
    cell.pen = pen;
    return cell;
  }
  TermCell& at(int row, int column) { return cells[static_cast<size_t>(row) * COLUMNS + column]; }
  void text(int row, int column, const std::string& ascii, const Pen& pen = TEXT) {
    for (char c : ascii) {
      TermCell& cell = at(row, column++);
      cell = blank(pen);
      cell.text[0] = c;
    }
  }
  // Rows [top, bottom) up by one, the last one blank.
  void scrollUp(int top, int bottom) {
    for (int row = top; row + 1 < bottom; ++row) {
      for (int column = 0; column < COLUMNS; ++column) at(row, column) = at(row + 1, column);
    }
    for (int column = 0; column < COLUMNS; ++column) at(bottom - 1, column) = blank(TEXT);
  }
  void draw(host::TerminalWriter& writer) {
    for (int row = 0; row < ROWS; ++row) writer.drawRow(row, &cells[row * COLUMNS]);
  }
};

TEST(TerminalWriter, BytesForAChange) {
  struct Case {
    const char* name;
    std::function<void(Picture&)> before;  // the picture the terminal shows first
    std::function<void(Picture&, host::TerminalWriter&)> prepare, change;
    int cursorRow, cursorColumn;  // where the cursor is left, before and after
    std::string expected;
  };
  // The blank picture drawn first keeps the terminal's own foreground (a blank shows only its
  // background): the first glyph after it sets the text's.
  const Case cases[] = {
      {"one cell: an absolute move, the glyph, CR and line feeds back", nullptr, nullptr,
       [](Picture& p, host::TerminalWriter&) { p.text(2, 10, "x"); }, 4, 0,
       "\x1b[3;11H\x1b[38;5;231mx\r\n\n"},
      {"a one-cell gap inside a run is written again, cheaper than a move", nullptr, nullptr,
       [](Picture& p, host::TerminalWriter&) { p.text(1, 5, "a b"); }, 4, 0,
       "\x1b[2;6H\x1b[38;5;231ma b\r\n\n\n"},
      {"a long gap is jumped over", nullptr, nullptr,
       [](Picture& p, host::TerminalWriter&) {
         p.text(0, 2, "a");
         p.text(0, 30, "b");
       },
       4, 0, "\x1b[1;3H\x1b[38;5;231ma\x1b[31Gb\r\x1b[4B"},
      {"pen changes in one CSI each, the shorter of a change and a fresh start", nullptr, nullptr,
       [](Picture& p, host::TerminalWriter&) {
         p.text(2, 0, "a", MARKED);
         p.text(2, 1, "b");
       },
       4, 0, "\x1b[2A\x1b[7;38;5;87;48;5;238ma\x1b[0;38;5;231;48;5;17mb\r\n\n"},
      {"a scroll sets the region, the new row comes blank in the current background (tmux), "
       "the cursor leaves the wrap by an absolute move",
       nullptr, nullptr,
       [](Picture& p, host::TerminalWriter& writer) {
         ASSERT_TRUE(writer.scrollRows(1, 4, -1));
         p.scrollUp(1, 4);
         p.text(3, 0, "new" + std::string(33, ' ') + "last");
       },
       4, 0, "\x1b[2;4r\x1b[4;1H\n\x1b[38;5;231mnew\x1b[37Glast\x1b[5;1H"},
      {"with the region kept, a scroll from its bottom row is one line feed",
       [](Picture& p) { p.text(3, 0, "last"); },
       [](Picture& p, host::TerminalWriter& writer) {
         ASSERT_TRUE(writer.scrollRows(1, 4, -1));  // sets the region
         p.scrollUp(1, 4);
       },
       [](Picture& p, host::TerminalWriter& writer) {
         ASSERT_TRUE(writer.scrollRows(1, 4, -1));
         p.scrollUp(1, 4);
         for (int column = 0; column < COLUMNS; ++column) {
           p.at(3, column).width = TermCell::UNKNOWN;  // not drawn, not compared
         }
       },
       3, 5, "\n"},
      {"a sideways shift erases in the block's own background: the uncovered cells are not "
       "written, and a wide glyph the shift would cut is blanked first, all rows at a time",
       [](Picture& p) {
         for (int row = 1; row < 4; ++row) p.text(row, 5, "abcdefghij");
         std::strcpy(p.at(2, 7).text, "\u3042");  // a wide glyph for "cd", cut by the shift
         p.at(2, 7).width = 2;
         p.at(2, 8) = Picture::blank(TEXT);
         p.at(2, 8).text[0] = '\0';
         p.at(2, 8).width = 0;
         p.text(4, 39, "M", MARKED);  // the pen is not the block's
       },
       nullptr,
       [](Picture& p, host::TerminalWriter& writer) {
         ASSERT_TRUE(writer.shiftColumns(1, 4, 8, 39, -3));
         for (int row = 1; row < 4; ++row) p.text(row, 5, "defghij   ");
         p.text(2, 5, " ");
       },
       4, 0,
       "\x1b[0;48;5;17m\x1b[3;8H  \x1b[2;6H\x1b[3P\n\x1b[3P\n\x1b[3P\x1b[2;37H\x1b[3@\n\x1b[3@\n"
       "\x1b[3@\r\n"},
      {"a run of one ASCII glyph is written once and repeated, short of the last column", nullptr,
       nullptr,
       [](Picture& p, host::TerminalWriter&) {
         p.text(1, 2, "ab" + std::string(10, '=') + "c");
         p.text(2, 28, std::string(12, '-'));
       },
       4, 0, "\x1b[2;3H\x1b[38;5;231mab=\x1b[9bc\x1b[29G\n-\x1b[10b-\r\n\n"},
      {"a character typed into a line: one insert, the new cell, nothing else",
       [](Picture& p) { p.text(1, 0, "hello world and more text here"); }, nullptr,
       [](Picture& p, host::TerminalWriter&) { p.text(1, 0, "hxello world and more text here"); },
       4, 0, "\x1b[2;2H\x1b[1@x\r\n\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host::TerminalWriter writer(factsOf("tmux-256color"));
    writer.reset(COLUMNS, ROWS);
    testing_support::TerminalEmulator terminal(COLUMNS, ROWS);
    Picture picture;
    if (c.before) c.before(picture);
    writer.clearScreen();
    picture.draw(writer);
    writer.moveCursor(c.cursorRow, c.cursorColumn);
    if (c.prepare) {
      c.prepare(picture, writer);
      picture.draw(writer);
      writer.moveCursor(c.cursorRow, c.cursorColumn);
    }
    terminal.feed(writer.takeOutput());
    c.change(picture, writer);
    std::string bytes;
    for (int row = 0; row < ROWS; ++row) {
      bool skip = false;
      for (int column = 0; column < COLUMNS; ++column) {
        skip = skip || picture.at(row, column).width == TermCell::UNKNOWN;
      }
      if (!skip) writer.drawRow(row, &picture.cells[static_cast<size_t>(row) * COLUMNS]);
    }
    writer.moveCursor(c.cursorRow, c.cursorColumn);
    bytes = writer.takeOutput();
    terminal.feed(bytes);
    EXPECT_EQ(bytes, c.expected);
    // The terminal shows the picture.
    EXPECT_EQ(terminal.faults(), std::vector<std::string>{});
    for (int row = 0; row < ROWS; ++row) {
      for (int column = 0; column < COLUMNS; ++column) {
        const TermCell& want = picture.at(row, column);
        if (want.width == TermCell::UNKNOWN) continue;
        EXPECT_EQ(terminal.cell(row, column).text, std::string(want.text)) << row << "," << column;
        EXPECT_EQ(terminal.cell(row, column).pen.background, want.pen.background)
            << row << "," << column;
        if (want.text[0] != ' ') {
          EXPECT_EQ(terminal.cell(row, column).pen, want.pen) << row << "," << column;
        }
      }
    }
    EXPECT_EQ(terminal.cursorRow(), c.cursorRow);
    EXPECT_EQ(terminal.cursorColumn(), c.cursorColumn);
  }
}

// Where the colour strings are not the ECMA-48 ones the terminal's own strings are used, an
// attribute going off through sgr0.
TEST(TerminalWriter, TerminfoStringsWhereTheFormsDiffer) {
  host::TerminalWriter ecma(factsOf("xterm"));
  EXPECT_TRUE(ecma.combinesPenChanges());
  host::TerminalWriter plain(factsOf("vt100"));
  EXPECT_FALSE(plain.combinesPenChanges());
  plain.reset(COLUMNS, ROWS);
  plain.clearScreen();
  plain.takeOutput();
  Picture picture;
  for (TermCell& cell : picture.cells) cell.pen = Pen{};
  picture.text(0, 0, "R", Pen{-1, -1, false, true, false});
  picture.text(0, 1, "n");
  picture.at(0, 1).pen = Pen{};
  plain.drawRow(0, picture.cells.data());
  EXPECT_EQ(plain.takeOutput(), "\x1b[7mR\x1b[m\x0fn");
}

// Sets an environment variable (clears it, for nullptr) until the end of the scope.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : name_(name) {
    if (const char* found = std::getenv(name); found != nullptr) kept_ = found;
    set(value);
  }
  ~ScopedVariable() { set(kept_ ? kept_->c_str() : nullptr); }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;
  void set(const char* value) {
    if (value != nullptr) {
      setenv(name_, value, 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> kept_;
};

// A repeat a terminal ignores loses glyphs, and many terminals that take xterm's descriptions
// (which list rep) ignore it: it is used in tmux and in xterm itself only.
TEST(TerminalWriter, RepeatsOnlyWhereTheTerminalIsKnownToTakeThem) {
  // Outside tmux, where screen's descriptions would stand for tmux.
  const ScopedVariable tmux("TMUX", nullptr);
  ScopedVariable xtermVersion("XTERM_VERSION", nullptr);
  struct Case {
    const char* term;
    const char* xtermVersion;  // nullptr: not set
    bool repeats;
  };
  const Case cases[] = {
      {"xterm-256color", nullptr, false},
      {"xterm-256color", "XTerm(390)", true},
      {"tmux-256color", nullptr, true},
      {"screen-256color", nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.term) + (c.xtermVersion != nullptr ? " in xterm" : ""));
    xtermVersion.set(c.xtermVersion);
    EXPECT_EQ(!factsOf(c.term).repeat.empty(), c.repeats);
  }
}

}  // namespace
