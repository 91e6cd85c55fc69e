// A machine for the dialog tests: the driver's screen taken as at start-up, the keyboard set up,
// the screen filled with text whose double-byte characters straddle every column parity, and a
// backend that keeps a picture of the screen each time the program waits for a key.
#pragma once

#include <gtest/gtest.h>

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
#include "platform/cursor_shape.h"
#include "platform/far_data.h"
#include "platform/keyboard.h"
#include "platform/lumen_driver.h"
#include "platform/lumen_setup.h"
#include "support/editor_machine.h"
#include "support/test_machine.h"

namespace dialog_tests {

using pc98::KeyEvent;
using pc98::PhysicalKey;

using testing_support::character;
using testing_support::firstDifference;
using testing_support::key;
using testing_support::pictureOf;
using testing_support::ScreenPicture;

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

  testing_support::PictureBackend backend;
  std::unique_ptr<pc98::Machine> machine;
};

}  // namespace dialog_tests
