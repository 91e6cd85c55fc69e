#include "core/startup.h"

#include <gtest/gtest.h>

#include <cstring>

#include "base/settings.h"
#include "base/sjis_strings.h"
#include "core/editor_state.h"
#include "core/main_loop.h"
#include "display/pane_layout.h"
#include "display/pane_rendering.h"
#include "display/panes.h"
#include "machine/bios.h"
#include "machine/text_screen.h"
#include "platform/keyboard.h"
#include "store/block_store.h"
#include "store/line_list.h"
#include "support/test_machine.h"
#include "ui/open_text.h"

namespace {

pc98::MachineSettings machineWith(uint16_t kib, bool lumen) {
  pc98::MachineSettings settings;
  settings.conventionalKiB = kib;
  settings.lumenResident = lumen;
  return settings;
}

uint16_t breakSetting() {
  Registers regs;
  regs.ax = 0x3300;
  callInterrupt(0x21, regs);
  return regs.dx & 0xFF;
}

void setBreak(uint16_t on) {
  Registers regs;
  regs.ax = 0x3301;
  regs.dx = on;
  callInterrupt(0x21, regs);
}

class Startup : public ::testing::Test {
 protected:
  explicit Startup(pc98::MachineSettings settings = {}) : machine(settings) {}
  void SetUp() override { resetEditorGlobals(); }
  pc98::Machine& vm() { return *machine.machine; }
  testing_support::TestMachine machine;
};

TEST_F(Startup, FirstStartTakesTheDriversScreenAndSplitsInTheMiddle) {
  EditorSettings.requestedRows = 99;  // more than the driver has: the screen is the limit
  ASSERT_EQ(editorStartup(FIRST_START), 0);
  EXPECT_EQ(screenTaken + keyboardTaken, 2);
  EXPECT_EQ(EditorSettings.screenColumns, 80);
  EXPECT_EQ(EditorSettings.screenRows, 24);
  EXPECT_EQ(EditorSettings.splitColumn, 40);
  EXPECT_EQ(EditorSettings.splitRow, 12);
  editorShutdown(FINAL_STOP);
  EXPECT_EQ(screenTaken + keyboardTaken, 0);
  EXPECT_EQ(blockStore.conventionalFirst, 0);
}

class StartupWithoutLumen : public Startup {
 protected:
  StartupWithoutLumen() : Startup(machineWith(600, false)) {}
};

TEST_F(StartupWithoutLumen, FailsBeforeTouchingTheKeyboard) {
  setBreak(1);  // the user's BREAK ON
  EXPECT_EQ(editorStartup(FIRST_START), STARTUP_NO_LUMEN);
  EXPECT_EQ(screenTaken + keyboardTaken, 0);
  EXPECT_EQ(blockStore.conventionalFirst, 0);  // the store was given back
  EXPECT_EQ(breakSetting(), 1);
}

class StartupWithoutMemory : public Startup {
 protected:
  StartupWithoutMemory() : Startup(machineWith(64, true)) {}
};

TEST_F(StartupWithoutMemory, FailsWithTheMemoryCode) {
  // Take what DOS has left, so that not even the first arena fits.
  Registers regs;
  regs.ax = 0x4800;
  regs.bx = 0xFFFF;
  callInterrupt(0x21, regs);
  regs.ax = 0x4800;
  callInterrupt(0x21, regs);
  EXPECT_EQ(editorStartup(FIRST_START), STARTUP_NO_MEMORY);
  EXPECT_EQ(screenTaken + keyboardTaken, 0);
}

class Restart : public Startup {
 protected:
  void SetUp() override {
    Startup::SetUp();
    setBreak(1);  // the user's, given back to every child program
    ASSERT_EQ(editorStartup(FIRST_START), 0);
    ASSERT_EQ(textInit(CUT_BUFFER), 0);
    ASSERT_EQ(openText(0), 0);
    ASSERT_EQ(openText(0), 1);
    currentText = switchPane(1);
    splitPanes(currentText);
  }
  void TearDown() override { editorShutdown(FINAL_STOP); }
  // The command processor for an empty command: it starts nothing and returns at once.
  int16_t runChildThatDoesNothing() {
    return runChildProgram(textBytes("A:\\COMMAND.COM"), textBytes("/C"));
  }
};

// The panes keep their layout through a child program; the split goes back to the middle, so
// that its next move starts there.
TEST_F(Restart, KeepsTextsAndLayoutAndPutsTheSplitInTheMiddle) {
  resizeSplit(SPLIT_UP);
  resizeSplit(SPLIT_UP);
  const Pane before0 = panes[0], before1 = panes[1];
  ASSERT_EQ(panes[1].originRow, 10);
  EXPECT_EQ(runChildThatDoesNothing(), 0);
  EXPECT_EQ(screenTaken + keyboardTaken, 2);
  EXPECT_EQ(std::memcmp(&panes[0], &before0, sizeof(Pane)), 0);
  EXPECT_EQ(std::memcmp(&panes[1], &before1, sizeof(Pane)), 0);
  EXPECT_EQ(EditorSettings.splitRow, 12);
  EXPECT_EQ(EditorSettings.splitColumn, 40);
  resizeSplit(SPLIT_DOWN);
  EXPECT_EQ(panes[1].originRow, 13);
  EXPECT_STREQ(textInvariantFault(0), nullptr);
  EXPECT_STREQ(textInvariantFault(1), nullptr);
}

// A child that changes the driver's size: the split is laid out again inside the new screen.
TEST_F(Restart, NewScreenSizeLaysTheSplitOutAgain) {
  vm().bios().resizeLumen(120, 41);
  EXPECT_EQ(runChildThatDoesNothing(), 0);
  EXPECT_EQ(EditorSettings.screenColumns, 120);
  EXPECT_EQ(EditorSettings.screenRows, 40);
  EXPECT_EQ(panes[0].paneWidth, 120);
  EXPECT_EQ(panes[0].paneHeight, 20);
  EXPECT_EQ(panes[1].originRow, 20);
  EXPECT_EQ(panes[1].paneHeight, 20);
  EXPECT_STREQ(paneInvariantFault(0), nullptr);
  EXPECT_STREQ(paneInvariantFault(1), nullptr);

  // Back to a smaller screen with one pane shown: it gets the whole of the new screen.
  showSinglePane(1);
  vm().bios().resizeLumen(80, 25);
  EXPECT_EQ(runChildThatDoesNothing(), 0);
  EXPECT_EQ(panes[1].paneWidth, 80);
  EXPECT_EQ(panes[1].paneHeight, 24);
  EXPECT_STREQ(paneInvariantFault(1), nullptr);
}

// Without the driver the restart fails: the texts stay, the editor takes its keys back (BREAK
// off again) so that they can still be saved, drawing into the planes does no harm, and a later
// restart is tried again without giving anything back twice.
TEST_F(Restart, FailedRestartKeepsTheTextsAndTheKeys) {
  vm().bios().removeLumen();
  EXPECT_EQ(runChildThatDoesNothing(), STARTUP_NO_LUMEN);
  EXPECT_EQ(screenTaken, 0);
  EXPECT_EQ(keyboardTaken, 1);
  EXPECT_EQ(breakSetting(), 0);
  redrawPane(1);
  markCursor(1, MARKS_SHOWN);
  EXPECT_EQ(runChildThatDoesNothing(), STARTUP_NO_LUMEN);
  EXPECT_EQ(keyboardTaken, 1);
  EXPECT_STREQ(textInvariantFault(0), nullptr);
  EXPECT_STREQ(textInvariantFault(1), nullptr);
  EXPECT_NE(blockStore.conventionalFirst, 0);
}

// A driver that a child left outside its mode is brought back to it.
TEST_F(Restart, DriverLeftOutOfItsModeComesBack) {
  vm().bios().leaveLumenMode();
  EXPECT_EQ(runChildThatDoesNothing(), 0);
  EXPECT_EQ(screenTaken + keyboardTaken, 2);
}

}  // namespace
