// A machine for the dialog tests: the driver's screen taken as at start-up, the keyboard set up,
// the screen filled with text whose double-byte characters straddle every column parity, and a
// backend that keeps a picture of the screen each time the program waits for a key.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/settings.h"
#include "base/sjis_strings.h"
#include "core/editor_state.h"
#include "core/startup.h"
#include "display/screen_writer.h"
#include "machine/machine.h"
#include "machine/text_screen.h"
#include "platform/far_data.h"
#include "platform/keyboard.h"
#include "platform/keyboard_state.h"
#include "platform/lumen_driver.h"
#include "platform/lumen_setup.h"
#include "support/editor_machine.h"
#include "support/test_machine.h"

namespace dialog_tests {

using pc98::KeyEvent;
using pc98::PhysicalKey;

inline KeyEvent character(uint16_t code, uint8_t modifiers = 0) {
  return {PhysicalKey::Character, code, modifiers, false};
}
inline KeyEvent key(PhysicalKey k, uint8_t modifiers = 0) {
  return {k, 0, modifiers, false};
}

struct ScreenPicture {
  std::vector<uint16_t> characters, attributes;
  uint16_t columns = 0;
  pc98::CursorState cursor;
  bool cursorShown = false;
  uint16_t characterAt(uint16_t column, uint16_t row) const {
    return characters[size_t{row} * columns + column];
  }
  uint16_t attributeAt(uint16_t column, uint16_t row) const {
    return attributes[size_t{row} * columns + column];
  }
  friend bool operator==(const ScreenPicture& a, const ScreenPicture& b) {
    return a.characters == b.characters && a.attributes == b.attributes;
  }
};

// Names the first cell where two pictures differ, for a failing comparison.
inline std::string firstDifference(const ScreenPicture& a, const ScreenPicture& b) {
  for (size_t i = 0; i < a.characters.size() && i < b.characters.size(); ++i) {
    if (a.characters[i] != b.characters[i] || a.attributes[i] != b.attributes[i]) {
      char text[96];
      std::snprintf(text, sizeof text, "cell %zu,%zu: %04x/%04x against %04x/%04x", i % a.columns,
                    i / a.columns, a.characters[i], a.attributes[i], b.characters[i],
                    b.attributes[i]);
      return text;
    }
  }
  return a.characters.size() == b.characters.size() ? "same" : "different sizes";
}
#define EXPECT_SAME_SCREEN(a, b) EXPECT_TRUE((a) == (b)) << firstDifference(a, b)

inline ScreenPicture pictureOf(const pc98::TextScreen& screen) {
  ScreenPicture picture;
  picture.columns = screen.columns();
  for (uint16_t row = 0; row < screen.rows(); ++row) {
    for (uint16_t column = 0; column < screen.columns(); ++column) {
      picture.characters.push_back(screen.characterWord(column, row));
      picture.attributes.push_back(screen.attributeWord(column, row));
    }
  }
  picture.cursor = screen.cursor();
  picture.cursorShown = screen.cursorOnScreen();
  return picture;
}

// Keys queued by the test arrive only at the program's waits (a blocking read or the idle call of
// a polling wait). A loop that polls without ever giving its time slice away ends the test
// instead of hanging it.
class DialogBackend : public testing_support::RecordingBackend {
 public:
  void waitForKeys(std::vector<KeyEvent>& out) override {
    pollsWithoutWait = 0;
    pictures.push_back(pictureOf(*screen_));
    RecordingBackend::waitForKeys(out);
  }
  void pollTypedKeys(std::vector<KeyEvent>& out) override {
    if (++pollsWithoutWait > 1000) throw pc98::ProgramExit{99};
    RecordingBackend::pollTypedKeys(out);
  }
  int pollsWithoutWait = 0;
  std::vector<ScreenPicture> pictures;  // the screen at each wait
};

inline pc98::MachineSettings dialogSettings() {
  pc98::MachineSettings settings;
  settings.screenColumns = 100;
  settings.screenRows = 31;
  return settings;
}

class DialogTest : public ::testing::Test {
 protected:
  explicit DialogTest(pc98::MachineSettings settings = dialogSettings())
      : machine(std::make_unique<pc98::Machine>(settings, backend)) {
    pc98::setCurrentMachine(machine.get());
  }
  ~DialogTest() override { pc98::setCurrentMachine(nullptr); }

  void SetUp() override {
    resetEditorGlobals();
    ASSERT_EQ(editorStartup(FIRST_START), 0);
    static const char* const rowTexts[] = {"x漢字のテキストと text あいうえお",
                                           "かなカナ ABC 全角"};
    for (uint16_t row = 0; row < lumenState.rows; ++row) {
      setWritePosition(0, row);
      uint16_t left = lumenState.columns;
      while (left > 0) {
        const uint16_t unwritten =
            writeCells(static_cast<uint8_t>(0x40 + row % 8), left, textBytes(rowTexts[row % 2]), 0);
        left = unwritten;
      }
    }
    backend.shown.clear();
  }

  void type(std::initializer_list<KeyEvent> keys) {
    for (const KeyEvent& k : keys) backend.keys.push_back(k);
  }
  ScreenPicture picture() { return pictureOf(machine->screen()); }
  const ScreenPicture& lastWait() { return backend.pictures.back(); }

  DialogBackend backend;
  std::unique_ptr<pc98::Machine> machine;
};

}  // namespace dialog_tests
