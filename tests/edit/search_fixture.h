// The fixture of the search and search-menu tests: an editor on a fresh machine, text 0 shown
// alone, keys typed through a dialog backend that keeps a picture at every wait.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/settings.h"
#include "base/sjis_strings.h"
#include "core/editor_state.h"
#include "core/startup.h"
#include "display/pane_layout.h"
#include "display/pane_rendering.h"
#include "display/panes.h"
#include "display/screen_writer.h"
#include "edit/search.h"
#include "platform/keyboard.h"
#include "platform/lumen_driver.h"
#include "platform/lumen_setup.h"
#include "store/block_store.h"
#include "store/line_list.h"
#include "support/editor_machine.h"
#include "ui/dialog_fixture.h"
#include "ui/dialogs.h"
#include "ui/menus.h"

namespace search_tests {

using dialog_tests::character;
using dialog_tests::key;
using dialog_tests::ScreenPicture;
using pc98::KeyEvent;
using PK = pc98::PhysicalKey;

// StoredLines as stored: "\r" LINE_CRLF, "\n" LINE_CONTINUED, "\x1a" the last line.
using Lines = std::vector<std::string>;

// Text rows start at screen row 2 (status line, gauge), text columns at 5 (line numbers); the
// pane of an 80 × 25 screen has 74 text columns and 22 text rows.
constexpr int TEXT_TOP = 2;
constexpr int TEXT_LEFT = 5;

// True when the text stands somewhere in a row of the picture.
inline bool pictureShows(const ScreenPicture& picture, const char* text) {
  const std::vector<uint16_t> words = testing_support::cellWordsOf(text);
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

class SearchTest : public ::testing::Test {
 protected:
  explicit SearchTest(pc98::MachineSettings settings = {})
      : useEms(settings.emsPages > 0 ? 1 : 0),
        machine(std::make_unique<pc98::Machine>(settings, backend)) {
    pc98::setCurrentMachine(machine.get());
  }
  ~SearchTest() override { pc98::setCurrentMachine(nullptr); }

  void SetUp() override {
    resetEditorGlobals();
    EditorSettings.useEms = static_cast<int16_t>(useEms);
    ASSERT_EQ(editorStartup(FIRST_START), 0);
  }

  // Text 0 holds `lines` (the last the LINE_EOF line), shown alone, the cursor at its start.
  void open(const Lines& lines) {
    testing_support::fillText(0, lines);
    if (HasFatalFailure()) return;
    markSet(0);  // a known mark: the first line
    showSinglePane(0);
  }
  // The cursor on byte `index` of line `line`, the pane as a jump there leaves it.
  void placeCursor(uint16_t line, uint16_t index) {
    jumpTo(0, line, 0);
    jumpTo(0, line, displayColumnAt(lineText(0), index));
    ASSERT_EQ(textState[0].cursorByte, index);
  }
  void setSearchString(const char* text) {
    copyText(SearchBuffer + 1, textBytes(text), SEARCH_BUFFER_BYTES - 2);
  }
  uint16_t cursorLine() const {
    return static_cast<uint16_t>(panes[0].topLineNumber + panes[0].cursorRow);
  }
  uint16_t cursorByte() const { return textState[0].cursorByte; }
  std::string currentLine() { return reinterpret_cast<const char*>(lineText(0)); }
  // Every stored line of text 0, the current line kept.
  Lines textLines() {
    const FarAddress current = textState[0].current;
    Lines lines;
    textState[0].current = lineNodeNext(textSentinel(0));
    do {
      lines.push_back(currentLine());
    } while (lineNext(0) == 0);
    textState[0].current = current;
    return lines;
  }
  // The message shown at the program's last wait for a key.
  bool lastWaitShows(const char* text) {
    return !backend.pictures.empty() && pictureShows(backend.pictures.back(), text);
  }

  const pc98::TextScreen& screen() const { return machine->screen(); }
  // The colour byte a cell was written in (reverse video and the changed bit aside).
  uint8_t colour(int column, int row) const {
    const uint16_t word =
        screen().attributeWord(static_cast<uint16_t>(column), static_cast<uint16_t>(row));
    return static_cast<uint8_t>((((word >> 8) & 0x0F) << 4) | ((word >> 5) & 7));
  }
  // Cells of text row `row` (text columns from `column`), single-byte cells as their byte.
  std::string textCells(int column, int row, int count) const {
    std::string out;
    for (int c = column; c < column + count; ++c) {
      const uint16_t word = screen().characterWord(static_cast<uint16_t>(TEXT_LEFT + c),
                                                   static_cast<uint16_t>(TEXT_TOP + row));
      out += word < 0x100 ? static_cast<char>(word) : '#';
    }
    return out;
  }
  // How many cells of text row `row` from text column `column` on are in the hit colour.
  int highlightedCells(int column, int row) const {
    int count = 0;
    while (TEXT_LEFT + column + count < EditorSettings.screenColumns &&
           colour(TEXT_LEFT + column + count, TEXT_TOP + row) ==
               EditorSettings.AttributeTable.attrRangeText) {
      ++count;
    }
    return count;
  }
  void type(std::initializer_list<KeyEvent> keys) {
    for (const KeyEvent& k : keys) backend.keys.push_back(k);
  }
  void typeText(const char* text) {
    for (const KeyEvent& k : testing_support::keysTyping(text)) backend.keys.push_back(k);
  }
  ScreenPicture picture() { return dialog_tests::pictureOf(screen()); }

  uint16_t useEms;
  dialog_tests::DialogBackend backend;
  std::unique_ptr<pc98::Machine> machine;
};

// count lines "\rline N", the last the LINE_EOF line; hits are placed by the test.
inline Lines numberedLines(int count) {
  Lines lines;
  for (int i = 1; i <= count; ++i) {
    lines.push_back((i == count ? "\x1a" : "\r") + std::string("line ") + std::to_string(i));
  }
  return lines;
}

#define EXPECT_TEXT_SOUND()                       \
  do {                                            \
    EXPECT_STREQ(paneInvariantFault(0), nullptr); \
    EXPECT_STREQ(textInvariantFault(0), nullptr); \
  } while (0)

}  // namespace search_tests
