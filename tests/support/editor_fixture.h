// The editor tests' machine: a fresh 80 × 25 PC-98 (24 editor rows and the function-key line)
// started by the editor's own start-up step (block store, Lumen screen, keyboard and labels, the
// DOS layer's hook), with helpers that fill texts and read the text and the planes back.
//
// Lines are written as a kind letter and the text: "c..." LINE_CRLF, "n..." LINE_CONTINUED,
// "e..." LINE_EOF (the last line of every text). A text shown alone fills a pane of 80 × 24 with
// line numbers and gauge: 74 text columns and 22 text rows. The backend keeps a picture of the
// screen at every wait for a key, for the tests that type into boxes and menus.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "base/settings.h"
#include "base/sjis_strings.h"
#include "core/editor_state.h"
#include "core/startup.h"
#include "display/pane_layout.h"
#include "display/pane_rendering.h"
#include "display/panes.h"
#include "edit/edit_invariants.h"
#include "edit/search.h"
#include "machine/settings.h"
#include "machine/text_screen.h"
#include "store/block_store.h"
#include "store/line_list.h"
#include "support/editor_machine.h"
#include "support/test_machine.h"

namespace testing_support {

using Lines = std::vector<std::string>;

// Where the text of a pane shown alone starts on the screen: row 2 (after the status line and the
// gauge), column 5 (after the line numbers).
constexpr int TEXT_TOP = 2;
constexpr int TEXT_LEFT = 5;

// A line as the tests write it, in the form it is stored: the kind byte, then the text.
inline std::string stored(const std::string& line) {
  const char kind = line[0] == 'c' ? LINE_CRLF : line[0] == 'n' ? LINE_CONTINUED : LINE_EOF;
  return kind + line.substr(1);
}
// A stored line as the tests write it.
inline std::string readable(const uint8_t* storedLine) {
  const std::string bytes = reinterpret_cast<const char*>(storedLine);
  const char kind = bytes[0] == LINE_CRLF        ? 'c'
                    : bytes[0] == LINE_CONTINUED ? 'n'
                    : bytes[0] == LINE_EOF       ? 'e'
                                                 : '?';
  return kind + bytes.substr(1);
}
// "cline 1", "cline 2", ... and a last "eline N".
inline Lines numberedLines(int count) {
  Lines lines;
  for (int i = 1; i <= count; ++i) {
    lines.push_back((i == count ? "e" : "c") + std::string("line ") + std::to_string(i));
  }
  return lines;
}
// The KeyCode of a character written in the source (one byte, or a Shift-JIS pair).
inline uint16_t codeOf(const char* character) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(character);
  return bytes[1] == 0 ? bytes[0] : static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
}

// True when the text stands somewhere in a row of the picture.
inline bool pictureShows(const ScreenPicture& picture, const char* text) {
  const std::vector<uint16_t> words = cellWordsOf(text);
  const size_t rows = picture.characters.size() / picture.columns;
  for (size_t row = 0; row < rows; ++row) {
    for (size_t column = 0; column + words.size() <= picture.columns; ++column) {
      bool same = true;
      for (size_t k = 0; k < words.size() && same; ++k) {
        same = picture.characterAt(static_cast<uint16_t>(column + k), static_cast<uint16_t>(row)) ==
               words[k];
      }
      if (same) return true;
    }
  }
  return false;
}

class EditorMachine {
 public:
  explicit EditorMachine(const pc98::MachineSettings& settings = {})
      : test(settings), useEms(settings.emsPages > 0 ? 1 : 0) {
    start();
  }
  // A machine of `conventionalKiB` free conventional memory and `emsPages` EMS pages.
  EditorMachine(uint16_t conventionalKiB, uint16_t emsPages)
      : EditorMachine(memorySettings(conventionalKiB, emsPages)) {}

  // The editor's globals afresh and the editor's start-up on this machine.
  void start() {
    resetEditorGlobals();
    EditorSettings.useEms = useEms;
    EXPECT_EQ(editorStartup(FIRST_START), 0);
  }

  // Slot t holds `lines` (the last an "e" line), current on the first, the view at its start,
  // the cursor at the start; not shown.
  void fill(TextId t, const Lines& lines) {
    Lines storedLines;
    for (const std::string& line : lines) storedLines.push_back(stored(line));
    fillText(t, storedLines);
  }
  // As opening a text does: filled, then shown alone.
  void open(TextId t, const Lines& lines) {
    fill(t, lines);
    if (::testing::Test::HasFatalFailure()) return;
    showSinglePane(t);
  }

  // The text's lines, first to last.
  Lines lines(TextId t = 0) const {
    const FarAddress sentinel = textSentinel(t);
    Lines out;
    for (FarAddress node = lineNodeNext(sentinel); node != sentinel; node = lineNodeNext(node)) {
      const BlockHandle text = lineNodeText(node);
      out.push_back(text == NULL_BLOCK ? "c" : readable(blockMap(text)));
    }
    return out;
  }
  std::string currentLine(TextId t = 0) const { return readable(lineText(t)); }
  int lineNumber(TextId t = 0) const { return panes[t].topLineNumber + panes[t].cursorRow; }
  int column(TextId t = 0) const { return panes[t].hScroll + panes[t].cursorColumn; }
  int cursorByte(TextId t = 0) const { return textState[t].cursorByte; }
  // The cursor on byte `index` of line `line`, the pane as a jump there leaves it.
  void placeCursor(uint16_t line, uint16_t index, TextId t = 0) {
    jumpTo(t, line, 0);
    jumpTo(t, line, displayColumnAt(lineText(t), index));
    ASSERT_EQ(textState[t].cursorByte, index);
  }
  // The search string as the F3 boxes leave it.
  static void setSearchString(const char* text) {
    copyText(SearchBuffer + 1, textBytes(text), SEARCH_BUFFER_BYTES - 2);
  }

  const pc98::TextScreen& screen() const { return test.machine->screen(); }
  uint16_t characterAt(int column, int row) const {
    return screen().characterWord(static_cast<uint16_t>(column), static_cast<uint16_t>(row));
  }
  uint16_t attributeAt(int column, int row) const {
    return screen().attributeWord(static_cast<uint16_t>(column), static_cast<uint16_t>(row));
  }
  // The colour byte a cell was written in (reverse video and the changed bit aside).
  uint8_t colour(int column, int row) const {
    const uint16_t word = attributeAt(column, row);
    return static_cast<uint8_t>((((word >> 8) & 0x0F) << 4) | ((word >> 5) & 7));
  }
  bool reversed(int column, int row) const { return (attributeAt(column, row) & 0x0004) != 0; }
  // How many cells of text row `row` of a pane shown alone, from text column `column` on, are in
  // the colour of a search hit.
  int highlightedCells(int column, int row) const {
    int count = 0;
    while (TEXT_LEFT + column + count < EditorSettings.screenColumns &&
           colour(TEXT_LEFT + column + count, TEXT_TOP + row) ==
               EditorSettings.AttributeTable.attrRangeText) {
      ++count;
    }
    return count;
  }
  // `count` cells of a row as text: single-byte cells as their byte, double-byte halves as '#'.
  std::string cells(int column, int row, int count) const {
    std::string out;
    for (int c = column; c < column + count; ++c) {
      const uint16_t word = characterAt(c, row);
      out += word < 0x100 ? static_cast<char>(word) : '#';
    }
    return out;
  }
  // Character and attribute words of the pane's text rows (line numbers included).
  std::vector<uint16_t> textRowCells(TextId t = 0) const {
    const Pane& pane = panes[t];
    std::vector<uint16_t> words;
    const int firstRow = pane.originRow + 1 + EditorSettings.gaugeRows;
    for (int row = firstRow; row < pane.originRow + pane.paneHeight; ++row) {
      for (int column = pane.originColumn; column < pane.originColumn + pane.paneWidth - 1;
           ++column) {
        words.push_back(characterAt(column, row));
        words.push_back(static_cast<uint16_t>(attributeAt(column, row) & 0x7FFF));
      }
    }
    return words;
  }
  // Text row `row` as text: single-byte cells as their byte, double-byte halves as '#', trailing
  // blanks removed.
  std::string rowText(int row, TextId t = 0) const {
    const Pane& pane = panes[t];
    const int screenRow = pane.originRow + 1 + EditorSettings.gaugeRows + row;
    const int first = pane.originColumn + EditorSettings.lineNumberColumns;
    const std::string out = cells(first, screenRow, textColumns(t));
    return out.substr(0, out.find_last_not_of(' ') + 1);
  }
  // Both planes of the editing area (changed bits aside), to compare a partial redraw with a
  // full one.
  std::vector<uint16_t> planes() const {
    std::vector<uint16_t> words;
    for (int row = 0; row < EditorSettings.screenRows; ++row) {
      for (int column = 0; column < EditorSettings.screenColumns; ++column) {
        words.push_back(characterAt(column, row));
        words.push_back(static_cast<uint16_t>(attributeAt(column, row) & 0x7FFF));
      }
    }
    return words;
  }
  // The planes as a full redraw of both shown panes would leave them, the view unchanged.
  std::vector<uint16_t> planesAfterFullRedraw() {
    refitShownPanes();
    return planes();
  }
  // "same", or where two plane snapshots first differ and how.
  static std::string difference(const std::vector<uint16_t>& a, const std::vector<uint16_t>& b) {
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
      if (a[i] == b[i]) continue;
      const size_t cell = i / 2;
      const size_t columns = static_cast<size_t>(EditorSettings.screenColumns);
      return std::string(i % 2 == 0 ? "character" : "attribute") + " of column " +
             std::to_string(cell % columns) + " row " + std::to_string(cell / columns) + ": " +
             std::to_string(a[i]) + " against " + std::to_string(b[i]);
    }
    return a.size() == b.size() ? "same" : "sizes differ";
  }
  // Checks that the planes are what a full redraw shows, once the column indicator is drawn as
  // the main loop does before each key.
  void expectAsFullRedraw(const char* name = "") {
    for (TextId t = 0; t < 2; ++t) {
      if (textState[t].visibility == TEXT_SHOWN) drawColumnIndicator(t);
    }
    const std::vector<uint16_t> now = planes();
    EXPECT_EQ(difference(now, planesAfterFullRedraw()), "same") << name;
  }
  // The invariants of the text and the store, and the text rows exactly as a full redraw would
  // draw them (so every operation drew what it changed).
  void expectSound(TextId t = 0) {
    EXPECT_STREQ(editInvariantFault(t), nullptr);
    EXPECT_STREQ(storeInvariantFault(), nullptr);
    const std::vector<uint16_t> drawn = textRowCells(t);
    drawRows(t, 0, textRows(t));
    lineAtRow(t, static_cast<uint16_t>(panes[t].cursorRow));
    EXPECT_EQ(drawn, textRowCells(t)) << "rows differ from a full redraw";
  }

  PictureBackend& backend() { return test.backend; }
  void clearRecords() {
    backend().shown.clear();
    backend().moves.clear();
  }

  // Keys for the program's next waits.
  void type(std::initializer_list<pc98::KeyEvent> keys) {
    backend().keys.insert(backend().keys.end(), keys.begin(), keys.end());
  }
  void typeText(const char* text) {
    const std::vector<pc98::KeyEvent> keys = keysTyping(text);
    backend().keys.insert(backend().keys.end(), keys.begin(), keys.end());
  }
  ScreenPicture picture() const { return pictureOf(screen()); }
  // True when the screen at the program's last wait for a key showed the text.
  bool lastWaitShows(const char* text) {
    return !backend().pictures.empty() && pictureShows(backend().pictures.back(), text);
  }

  MachineWith<PictureBackend> test;
  int16_t useEms;
};

// The same machine as a gtest fixture, for suites whose every case starts alike.
class EditorTest : public ::testing::Test, public EditorMachine {
 protected:
  EditorTest() = default;
  explicit EditorTest(const pc98::MachineSettings& settings) : EditorMachine(settings) {}
};

// An editor test with the cut buffer made, as the editor's start makes it, for the line-range
// commands and their marking.
class CutBufferTest : public EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    ASSERT_EQ(textInit(CUT_BUFFER), 0);
  }
  // Text 0 with `count` numbered lines, shown, with the view's top at `top` and the cursor in
  // `row`.
  void openAt(int count, int16_t top, int16_t row) {
    open(0, numberedLines(count));
    panes[0].topLineNumber = top;
    viewGotoLine(0, static_cast<uint16_t>(top));
    panes[0].cursorRow = row;
    lineAtRow(0, static_cast<uint16_t>(row));
  }
};

}  // namespace testing_support

// The pane's fields and the text's list after a step.
#define EXPECT_PANE_SOUND(t)                      \
  do {                                            \
    EXPECT_STREQ(paneInvariantFault(t), nullptr); \
    EXPECT_STREQ(textInvariantFault(t), nullptr); \
  } while (0)
