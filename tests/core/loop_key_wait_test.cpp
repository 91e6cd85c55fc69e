#include "core/loop_key_wait.h"

#include <gtest/gtest.h>

#include <cstring>

#include "base/settings.h"
#include "base/sjis_strings.h"
#include "core/editor_state.h"
#include "core/main_loop.h"
#include "core/startup.h"
#include "display/pane_layout.h"
#include "display/panes.h"
#include "machine/text_screen.h"
#include "platform/keyboard.h"
#include "store/line_list.h"
#include "support/test_machine.h"
#include "ui/environment_menu.h"
#include "ui/open_text.h"

namespace {

using pc98::KeyEvent;
using PK = pc98::PhysicalKey;

// The editor started with two texts split one above the other, text 0 on top and current, and a
// line in the cut buffer. The host screen changes size at the waits the test chooses.
class LoopKeyWait : public ::testing::Test {
 protected:
  void SetUp() override {
    resetEditorGlobals();
    ASSERT_EQ(editorStartup(FIRST_START), 0);
    ASSERT_EQ(textInit(CUT_BUFFER), 0);
    ASSERT_EQ(lineInsertBefore(CUT_BUFFER, textBytes("\rcut"), RETRY_ONCE), 0);
    ASSERT_EQ(openText(0), 0);
    ASSERT_EQ(lineSetText(0, textBytes("\x1asecond")), 0);
    ASSERT_EQ(lineInsertBefore(0, textBytes("\rfirst"), RETRY_ONCE), 0);
    ASSERT_EQ(openText(0), 1);
    currentText = switchPane(1);
    splitPanes(currentText);
    lineNext(0);
    panes[0].cursorRow = 1;
    machine.backend.beforeWait = [this] {
      if (resizeAtWait == waits++) {
        machine.machine->screen().followHostSize(newColumns, newRows);
        return true;  // the terminal's wait ends without a key
      }
      return false;
    };
  }
  void TearDown() override { editorShutdown(FINAL_STOP); }
  void type(KeyEvent key) { machine.backend.keys.push_back(key); }

  testing_support::TestMachine machine;
  int waits = 0;
  int resizeAtWait = -1;
  uint16_t newColumns = 120, newRows = 41;
};

TEST_F(LoopKeyWait, ResizeWhileWaitingLaysTheSplitOutForTheNewSize) {
  resizeAtWait = 0;
  type({PK::Character, 'x', 0, false});
  waitForLoopKey(currentText);
  EXPECT_EQ(EditorSettings.screenColumns, 120);
  EXPECT_EQ(EditorSettings.screenRows, 40);
  EXPECT_EQ(machine.machine->screen().columns(), 120);
  EXPECT_EQ(panes[0].paneWidth, 120);
  EXPECT_EQ(panes[0].paneHeight, 20);
  EXPECT_EQ(panes[1].originRow, 20);
  EXPECT_FALSE(driverSizeChanged());
  // The texts, the cursor line and the cut buffer are as they were; the key is still there.
  EXPECT_STREQ(reinterpret_cast<const char*>(lineText(0)), "\x1asecond");
  EXPECT_EQ(panes[0].cursorRow, 1);
  viewReset(CUT_BUFFER);
  EXPECT_STREQ(reinterpret_cast<const char*>(lineText(CUT_BUFFER)), "\rcut");
  EXPECT_STREQ(paneInvariantFault(0), nullptr);
  EXPECT_STREQ(paneInvariantFault(1), nullptr);
  EXPECT_EQ(readKey(), 'x');
  // The top pane's text rows show the text again, line numbers and all.
  EXPECT_EQ(machine.machine->screen().characterWord(5, 2), 'f');
}

TEST_F(LoopKeyWait, NoResizeMeansNoRedraw) {
  type({PK::Character, 'x', 0, false});
  machine.backend.shown.clear();
  waitForLoopKey(currentText);
  EXPECT_TRUE(machine.backend.shown.empty());
  EXPECT_EQ(EditorSettings.screenColumns, 80);
  EXPECT_EQ(readKey(), 'x');
}

// A menu open while the terminal changes size keeps the old size until it closes; the main
// loop's next wait takes the new one.
TEST_F(LoopKeyWait, SizeWaitsUntilAMenuHasClosed) {
  resizeAtWait = 0;  // while the menu waits for its key
  newColumns = 100;
  newRows = 30;
  type({PK::Esc, 0, 0, false});
  EXPECT_EQ(envMenu(currentText), 0);
  EXPECT_EQ(EditorSettings.screenColumns, 80);
  EXPECT_EQ(machine.machine->screen().columns(), 80);
  EXPECT_TRUE(driverSizeChanged());

  type({PK::Character, 'x', 0, false});
  waitForLoopKey(currentText);
  EXPECT_EQ(EditorSettings.screenColumns, 100);
  EXPECT_EQ(EditorSettings.screenRows, 29);
  EXPECT_STREQ(paneInvariantFault(0), nullptr);
  EXPECT_STREQ(paneInvariantFault(1), nullptr);
}

// A smaller terminal gives a smaller screen (never below the driver's least size).
TEST_F(LoopKeyWait, SmallerTerminal) {
  resizeAtWait = 0;
  newColumns = 60;
  newRows = 10;
  type({PK::Character, 'x', 0, false});
  waitForLoopKey(currentText);
  EXPECT_EQ(EditorSettings.screenColumns, pc98::MIN_SCREEN_COLUMNS);
  EXPECT_EQ(EditorSettings.screenRows, pc98::MIN_SCREEN_ROWS - 1);
  EXPECT_STREQ(paneInvariantFault(0), nullptr);
  EXPECT_STREQ(paneInvariantFault(1), nullptr);
}

}  // namespace
