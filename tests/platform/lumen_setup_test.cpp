/*
 * Tests how the editor takes the screen over from the driver and gives it back. lumenInit(0) reads
 * the driver's mode, size and planes into the global lumenState, keeps its old setting and
 * allocates the SaveStack. lumenShutdown returns the screen to DOS, and lumenInit(1) brings the
 * saved mode back and uses the same SaveStack again. Between the two, tests leave the driver's
 * mode, resize the screen or remove the driver. Failures show in the result code and in a zero
 * mode word or SaveStack segment.
 */
#include "platform/lumen_setup.h"

#include <gtest/gtest.h>

#include <string>

#include "core/editor_state.h"
#include "display/screen_writer.h"
#include "machine/bios.h"
#include "machine/console.h"
#include "machine/settings.h"
#include "machine/text_screen.h"
#include "platform/lumen_driver.h"
#include "platform/machine_access.h"
#include "support/editor_machine.h"
#include "support/test_machine.h"

namespace {

using testing_support::TestMachine;

// The defaults give a resident driver and enough DOS memory for the SaveStack; the failure rows
// change one or the other.
pc98::MachineSettings settingsWith(uint16_t columns, uint16_t rows, bool resident = true,
                                   uint16_t conventionalKiB = 600) {
  pc98::MachineSettings settings;
  settings.screenColumns = columns;
  settings.screenRows = rows;
  settings.lumenResident = resident;
  settings.conventionalKiB = conventionalKiB;
  return settings;
}

using testing_support::dosLargestFree;

struct LumenMachine {
  // The member test is built before the body runs, so the machine already exists when the globals
  // are reset.
  explicit LumenMachine(pc98::MachineSettings settings = settingsWith(100, 31)) : test(settings) {
    resetEditorGlobals();
  }
  pc98::Bios& bios() { return test.machine->bios(); }
  pc98::TextScreen& screen() { return test.machine->screen(); }
  TestMachine test;
};

TEST(LumenInit, FirstStartReadsTheDriverAndTakesItsScreen) {
  LumenMachine m;
  Registers setting;
  setting.ax = 0x25F4;
  setting.dx = 0x0123;  // the setting some earlier program left
  callInterrupt(0x18, setting);
  // Has to be read before lumenInit, which takes the SaveStack from DOS memory.
  const uint16_t freeBefore = dosLargestFree();

  ASSERT_EQ(lumenInit(0), LUMEN_INIT_OK);
  EXPECT_EQ(lumenState.columns, 100);
  EXPECT_EQ(lumenState.rows, 30);  // the function-key line is not counted
  EXPECT_EQ(lumenState.modeWord, pc98::LUMEN_MODE_WORD);
  EXPECT_EQ(lumenState.characterPlane, m.screen().characterSegment());
  EXPECT_EQ(lumenState.attributePlane, m.screen().attributeSegment());
  EXPECT_EQ(lumenState.savedSetting, 0x0123);
  EXPECT_EQ(m.bios().lumenSetting(), 0x0101);
  EXPECT_TRUE(m.test.machine->console().keyLineShown());
  // The SaveStack: 2,048 paragraphs of DOS memory, empty.
  EXPECT_NE(lumenState.saveStack.segment, 0);
  EXPECT_EQ(lumenState.saveStack.offset, 0);
  // The extra paragraph is the memory control block DOS keeps in front of each allocation: 2,048 +
  // 1 = 2,049 paragraphs are gone.
  EXPECT_EQ(dosLargestFree(), freeBefore - SAVE_STACK_PARAGRAPHS - 1);
}

TEST(LumenInit, FailuresLeaveNoModeWord) {
  struct Row {
    const char* name;
    pc98::MachineSettings settings;
    bool leaveMode;
    int16_t result;
  };
  const Row rows[] = {
      {"driver not resident", settingsWith(80, 25, false), false, LUMEN_INIT_NO_DRIVER},
      {"driver not in its mode", settingsWith(80, 25), true, LUMEN_INIT_NO_DRIVER},
      {"no memory for the SaveStack", settingsWith(80, 25, true, 24), false, LUMEN_INIT_NO_MEMORY},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    LumenMachine m(row.settings);
    if (row.leaveMode) m.bios().leaveLumenMode();
    EXPECT_EQ(lumenInit(0), row.result);
    // After LUMEN_INIT_NO_MEMORY the mode word is not checked, only that no SaveStack segment was
    // recorded.
    if (row.result == LUMEN_INIT_NO_DRIVER) {
      EXPECT_EQ(lumenState.modeWord, 0);
    } else {
      EXPECT_EQ(lumenState.saveStack.segment, 0);
    }
  }
}

TEST(LumenInit, RestartBringsTheSavedModeBack) {
  LumenMachine m;
  ASSERT_EQ(lumenInit(0), LUMEN_INIT_OK);
  lumenShutdown();
  m.bios().leaveLumenMode();  // what a child program may do
  // Outside its mode the driver does not report a size, so the restart first has to set the mode
  // kept in lumenState.modeWord across the shutdown.
  ASSERT_EQ(lumenInit(1), LUMEN_INIT_OK);
  EXPECT_TRUE(m.bios().lumenInMode());
  EXPECT_EQ(lumenState.modeWord, pc98::LUMEN_MODE_WORD);
  EXPECT_EQ(lumenState.columns, 100);
}

TEST(LumenInit, RestartFailsWhenTheDriverCannotComeBack) {
  LumenMachine m;
  ASSERT_EQ(lumenInit(0), LUMEN_INIT_OK);
  lumenShutdown();
  m.bios().leaveLumenMode();
  m.bios().removeLumen();  // it answers no request any more
  EXPECT_EQ(lumenInit(1), LUMEN_INIT_NO_DRIVER);
  EXPECT_EQ(lumenState.modeWord, 0);
  // With the mode word gone, a later restart does not try to set a mode again.
  EXPECT_EQ(lumenInit(1), LUMEN_INIT_NO_DRIVER);
}

TEST(LumenInit, RestartTakesTheDriversNewSize) {
  LumenMachine m;
  ASSERT_EQ(lumenInit(0), LUMEN_INIT_OK);
  lumenShutdown();
  m.bios().resizeLumen(120, 40);
  ASSERT_EQ(lumenInit(1), LUMEN_INIT_OK);
  EXPECT_EQ(lumenState.columns, 120);
  // 40 rows less the function-key line.
  EXPECT_EQ(lumenState.rows, 39);
}

TEST(LumenInit, ManyRestartsKeepOneSaveStack) {
  LumenMachine m;
  ASSERT_EQ(lumenInit(0), LUMEN_INIT_OK);
  const FarAddress saveStack = lumenState.saveStack;
  // Measured once the SaveStack exists: a restart that allocated another one, or gave this one
  // back, would change the figure.
  const uint16_t freeAfterStart = dosLargestFree();
  for (int restart = 0; restart < 20; ++restart) {
    SCOPED_TRACE("restart " + std::to_string(restart));
    ASSERT_EQ(saveRectangle(0, 0, 10, 2), 0);  // a box left open must not matter
    lumenShutdown();
    ASSERT_EQ(lumenInit(1), LUMEN_INIT_OK);
    EXPECT_EQ(lumenState.saveStack, saveStack);  // same block, empty again
    EXPECT_EQ(dosLargestFree(), freeAfterStart);
  }
}

TEST(LumenShutdown, GivesTheScreenBackToDos) {
  LumenMachine m;
  ASSERT_EQ(lumenInit(0), LUMEN_INIT_OK);
  const uint16_t savedSetting = lumenState.savedSetting;
  // Hidden beforehand, so the last check shows that the shutdown itself makes the cursor visible.
  m.screen().setCursorVisible(false);
  lumenShutdown();
  // Bit 8 is set whether or not the saved setting had it: a saved 0 comes back as 0100h, a saved
  // 0123h stays 0123h.
  EXPECT_EQ(m.bios().lumenSetting(), savedSetting | 0x0100);
  EXPECT_FALSE(m.bios().graphicsShown());
  EXPECT_EQ(m.bios().graphicsMode(), 0xC0);
  EXPECT_TRUE(m.screen().cursor().visible);
}

}  // namespace
