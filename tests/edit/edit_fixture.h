// A fresh 80 × 25 machine (24 editor rows and the function-key line) with the screen geometry the
// start-up code sets and the block store, text 0 shown alone in a pane of 80 × 24 with line
// numbers and gauge (74 text columns, 22 text rows). Lines are written as a kind letter and the
// text: "c..." LINE_CRLF, "n..." LINE_CONTINUED, "e..." LINE_EOF.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/settings.h"
#include "base/sjis_strings.h"
#include "core/editor_state.h"
#include "display/pane_layout.h"
#include "display/pane_rendering.h"
#include "display/panes.h"
#include "edit/edit_invariants.h"
#include "machine/settings.h"
#include "machine/text_screen.h"
#include "platform/lumen_driver.h"
#include "store/block_store.h"
#include "store/line_list.h"
#include "support/editor_machine.h"
#include "support/test_machine.h"

namespace edit_tests {

using Lines = std::vector<std::string>;

inline std::string stored(const std::string& line) {
  const char kind = line[0] == 'c' ? LINE_CRLF : line[0] == 'n' ? LINE_CONTINUED : LINE_EOF;
  return kind + line.substr(1);
}
inline std::string readable(const uint8_t* storedLine) {
  const std::string bytes = reinterpret_cast<const char*>(storedLine);
  const char kind = bytes[0] == LINE_CRLF        ? 'c'
                    : bytes[0] == LINE_CONTINUED ? 'n'
                    : bytes[0] == LINE_EOF       ? 'e'
                                                 : '?';
  return kind + bytes.substr(1);
}
// The KeyCode of a character written in the source (one byte, or a Shift-JIS pair).
inline uint16_t codeOf(const char* character) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(character);
  return bytes[1] == 0 ? bytes[0] : static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
}

// The machine, the screen geometry and the store; memory and EMS as the test asks.
struct EditMachine {
  explicit EditMachine(uint16_t conventionalKiB = 600, uint16_t emsPages = 512)
      : test(testing_support::memorySettings(conventionalKiB, emsPages)) {
    resetEditorGlobals();
    EXPECT_TRUE(testing_support::takeDriverScreen());
    testing_support::setEditorScreenSize();
    EXPECT_EQ(storeInit(emsPages > 0 ? 1 : 0), 0);
  }

  // Slot t holds `lines` (the last an "e" line), shown alone, the cursor at the start.
  void open(TextId t, const Lines& lines) {
    Lines storedLines;
    for (const std::string& line : lines) storedLines.push_back(stored(line));
    testing_support::fillText(t, storedLines);
    if (::testing::Test::HasFatalFailure()) return;
    showSinglePane(t);
  }

  // The text's lines, first to last (current is put back).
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

  // Character and attribute words of the pane's text rows (line numbers included).
  std::vector<uint16_t> textRowCells(TextId t = 0) const {
    const pc98::TextScreen& screen = test.machine->screen();
    const Pane& pane = panes[t];
    std::vector<uint16_t> words;
    const int firstRow = pane.originRow + 1 + EditorSettings.gaugeRows;
    for (int row = firstRow; row < pane.originRow + pane.paneHeight; ++row) {
      for (int column = pane.originColumn; column < pane.originColumn + pane.paneWidth - 1;
           ++column) {
        words.push_back(
            screen.characterWord(static_cast<uint16_t>(column), static_cast<uint16_t>(row)));
        words.push_back(static_cast<uint16_t>(
            screen.attributeWord(static_cast<uint16_t>(column), static_cast<uint16_t>(row)) &
            0x7FFF));
      }
    }
    return words;
  }
  // Text row `row` as text: single-byte cells as their byte, double-byte halves as '#', trailing
  // blanks removed.
  std::string rowText(int row, TextId t = 0) const {
    const pc98::TextScreen& screen = test.machine->screen();
    const Pane& pane = panes[t];
    std::string out;
    const int screenRow = pane.originRow + 1 + EditorSettings.gaugeRows + row;
    const int first = pane.originColumn + EditorSettings.lineNumberColumns;
    for (int column = first; column < first + textColumns(t); ++column) {
      const uint16_t word =
          screen.characterWord(static_cast<uint16_t>(column), static_cast<uint16_t>(screenRow));
      out += word < 0x100 ? static_cast<char>(word) : '#';
    }
    return out.substr(0, out.find_last_not_of(' ') + 1);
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

  testing_support::TestMachine test;
};

}  // namespace edit_tests
