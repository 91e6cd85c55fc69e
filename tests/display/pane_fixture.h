// A fresh 80 × 25 machine (24 editor rows and the function-key line) with the screen geometry
// the start-up code sets, the block store, and helpers to fill texts and read the planes back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/settings.h"
#include "core/editor_state.h"
#include "display/pane_layout.h"
#include "display/pane_rendering.h"
#include "display/panes.h"
#include "display/screen_writer.h"
#include "machine/text_screen.h"
#include "platform/lumen_driver.h"
#include "store/block_store.h"
#include "store/line_list.h"
#include "support/editor_machine.h"
#include "support/test_machine.h"

namespace pane_tests {

// StoredLines written as they are stored: the kind byte first ("\r" CRLF, "\n" continued,
// "\x1a" the last line).
using Lines = std::vector<std::string>;

// Lines "\rline 1", "\rline 2", ... and a last "\x1aline N".
inline Lines numberedLines(int count) {
  Lines lines;
  for (int i = 1; i <= count; ++i) {
    lines.push_back((i == count ? "\x1a" : "\r") + std::string("line ") + std::to_string(i));
  }
  return lines;
}

class PaneTest : public ::testing::Test {
 protected:
  PaneTest() = default;
  explicit PaneTest(const pc98::MachineSettings& settings) : machine(settings) {}

  void SetUp() override {
    resetEditorGlobals();
    ASSERT_TRUE(testing_support::takeDriverScreen());
    testing_support::setEditorScreenSize();
    ASSERT_EQ(storeInit(1), 0);
  }

  // Slot t holds `lines` (the last must be the LINE_EOF line), current on the first line, the
  // view at its start; not shown yet.
  void fillText(TextId t, const Lines& lines) { testing_support::fillText(t, lines); }
  // As opening a text does: filled, then shown alone.
  void openText(TextId t, const Lines& lines) {
    fillText(t, lines);
    showSinglePane(t);
  }

  const pc98::TextScreen& screen() const { return machine.machine->screen(); }
  uint16_t character(int column, int row) const {
    return screen().characterWord(static_cast<uint16_t>(column), static_cast<uint16_t>(row));
  }
  uint16_t attribute(int column, int row) const {
    return screen().attributeWord(static_cast<uint16_t>(column), static_cast<uint16_t>(row));
  }
  // The colour byte a cell was written in (reverse video and the changed bit aside).
  uint8_t colour(int column, int row) const {
    const uint16_t word = attribute(column, row);
    return static_cast<uint8_t>((((word >> 8) & 0x0F) << 4) | ((word >> 5) & 7));
  }
  bool reversed(int column, int row) const { return (attribute(column, row) & 0x0004) != 0; }
  // `count` cells of a row as text: single-byte cells as their byte, double-byte halves as '#'.
  std::string cells(int column, int row, int count) const {
    std::string out;
    for (int c = column; c < column + count; ++c) {
      const uint16_t word = character(c, row);
      out += word < 0x100 ? static_cast<char>(word) : '#';
    }
    return out;
  }
  // Both planes of the editing area (changed bits aside), to compare a partial redraw with a
  // full one.
  std::vector<uint16_t> planes() const {
    std::vector<uint16_t> words;
    for (int row = 0; row < EditorSettings.screenRows; ++row) {
      for (int column = 0; column < EditorSettings.screenColumns; ++column) {
        words.push_back(character(column, row));
        words.push_back(static_cast<uint16_t>(attribute(column, row) & 0x7FFF));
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
  testing_support::RecordingBackend& backend() { return machine.backend; }
  void clearRecords() {
    backend().shown.clear();
    backend().moves.clear();
  }

  testing_support::TestMachine machine;
};

}  // namespace pane_tests

// Every pane test checks the pane's fields and the text's list after each step.
#define EXPECT_PANE_SOUND(t)                      \
  do {                                            \
    EXPECT_STREQ(paneInvariantFault(t), nullptr); \
    EXPECT_STREQ(textInvariantFault(t), nullptr); \
  } while (0)
