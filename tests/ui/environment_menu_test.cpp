#include "ui/environment_menu.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/settings.h"
#include "base/sjis_strings.h"
#include "core/editor_state.h"
#include "core/main_loop.h"
#include "core/startup.h"
#include "display/pane_layout.h"
#include "display/panes.h"
#include "files/files_fixture.h"
#include "machine/text_screen.h"
#include "store/line_list.h"
#include "ui/dialogs.h"
#include "ui/menus.h"
#include "ui/open_text.h"

namespace {

using files_fixture::readHostFile;
using pc98::KeyEvent;
using testing_support::key;
using PK = pc98::PhysicalKey;

struct MemoryTextCase {
  const char* name;
  uint16_t value;
  const char* ems;
  const char* main;
};

// The count's last digit stays in place; a count too wide for the field runs over its left.
const MemoryTextCase MEMORY_TEXT_CASES[] = {
    {"zero", 0, "EMS[  0PAGE]", "MAIN[  0KB]"},
    {"two_digits", 16, "EMS[ 16PAGE]", "MAIN[ 16KB]"},
    {"three_digits", 544, "EMS[544PAGE]", "MAIN[544KB]"},
    {"four_digits", 1234, "EMS1234PAGE]", "MAIN1234KB]"},
    {"five_digits", 32767, "EM32767PAGE]", "MAI32767KB]"},
};

TEST(EnvironmentMenuTexts, MemoryTextsAreRightAligned) {
  for (const MemoryTextCase& c : MEMORY_TEXT_CASES) {
    uint8_t ems[EMS_TEXT_BYTES];
    uint8_t main[MAIN_TEXT_BYTES];
    formatEmsText(ems, c.value);
    formatMainText(main, c.value);
    EXPECT_STREQ(reinterpret_cast<char*>(ems), c.ems) << c.name;
    EXPECT_STREQ(reinterpret_cast<char*>(main), c.main) << c.name;
  }
}

// The editor started on a machine whose drive A is a temporary directory, with text 0 open and
// shown; keys queued with type() arrive one at each wait.
class EnvironmentMenu : public ::testing::Test {
 protected:
  EnvironmentMenu() : machine(files_fixture::driveSettings(drive.path)) {}
  void SetUp() override {
    resetEditorGlobals();
    dosGetComspec(ComspecPath);
    ASSERT_EQ(editorStartup(FIRST_START), 0);
    ASSERT_EQ(textInit(CUT_BUFFER), 0);
    ASSERT_EQ(openText(0), 0);
    currentText = 0;
    ASSERT_EQ(lineSetText(0, textBytes("\x1athree")), 0);
    ASSERT_EQ(lineInsertBefore(0, textBytes("\rtwo"), RETRY_ONCE), 0);
    ASSERT_EQ(lineInsertBefore(0, textBytes("\rone"), RETRY_ONCE), 0);
    viewReset(0);
    refitShownPanes();
    machine.backend.beforeWait = [this] {
      screens.push_back(screenRows());
      return false;
    };
  }
  void TearDown() override { editorShutdown(FINAL_STOP); }

  void type(std::vector<KeyEvent> keys) {
    machine.backend.keys.insert(machine.backend.keys.end(), keys.begin(), keys.end());
  }
  static KeyEvent letter(char c) { return {PK::Character, static_cast<uint8_t>(c), 0, false}; }
  void typeText(const char* text) { type(testing_support::keysTyping(text)); }
  // Every row of the screen: single-byte cells as their byte, each double-byte half as '#'.
  std::vector<std::string> screenRows() const {
    const pc98::TextScreen& screen = machine.machine->screen();
    std::vector<std::string> rows;
    for (uint16_t row = 0; row < screen.rows(); ++row) {
      std::string text;
      for (uint16_t column = 0; column < screen.columns(); ++column) {
        const uint16_t word = screen.characterWord(column, row);
        text += word < 0x100 ? static_cast<char>(word) : '#';
      }
      rows.push_back(text);
    }
    return rows;
  }
  // Cells of a row of the screen seen at the first wait, relative to the inside of the first
  // box (the menu, while it waited for its first key).
  std::string menuCells(int16_t column, int16_t row, size_t count) const {
    const std::string& text = screens.at(0).at(static_cast<size_t>(menuBox.row + row));
    return text.substr(static_cast<size_t>(menuBox.column + column), count);
  }
  bool anyBoxOpen() const {
    for (const DialogBox& box : DialogBoxes) {
      if (box.column != BOX_SLOT_FREE) return true;
    }
    return false;
  }
  std::string currentLine() const { return reinterpret_cast<const char*>(lineText(0)); }
  // Runs the menu, keeping the geometry of its box.
  KeyCode run() {
    machine.backend.beforeWait = [this] {
      if (screens.empty()) menuBox = DialogBoxes[0];
      screens.push_back(screenRows());
      return false;
    };
    return envMenu(0);
  }

  files_fixture::TempDirectory drive{"kiva-files"};
  testing_support::TestMachine machine;
  std::vector<std::vector<std::string>> screens;  // the screen at each wait for a key
  DialogBox menuBox{};
};

struct SwitchCase {
  const char* name;
  char key;
  int16_t EditorSettingsRecord::*field;
  int16_t before, after;
  const char* shownBefore;  // the item's value field as the menu showed it
  bool redrawn;             // the panes are laid out and drawn again
};

const SwitchCase SWITCH_CASES[] = {
    {"line_numbers_off", 'L', &EditorSettingsRecord::lineNumberColumns, 5, 0, "ON ", true},
    {"line_numbers_on", 'l', &EditorSettingsRecord::lineNumberColumns, 0, 5, "OFF", true},
    {"gauge_off", 'C', &EditorSettingsRecord::gaugeRows, 1, 0, "ON ", true},
    {"gauge_on", 'C', &EditorSettingsRecord::gaugeRows, 0, 1, "OFF", true},
    {"tab_marks_on", 'T', &EditorSettingsRecord::showTabsAndWideSpaces, 0, 1, "OFF", true},
    {"tab_marks_off", 'T', &EditorSettingsRecord::showTabsAndWideSpaces, 1, 0, "ON ", true},
    {"tab_expansion_on", 'S', &EditorSettingsRecord::tabExpansionSave, 0, 1, "OFF", false},
    {"line_number_control_on", 'N', &EditorSettingsRecord::lineNumberControl, 0, 1, "OFF", false},
    {"line_number_control_off", 'N', &EditorSettingsRecord::lineNumberControl, 1, 0, "ON ", false},
};

// Each switch shows its value as it stands when the menu opens, flips it, closes the menu and
// redraws the panes for the display switches only.
TEST_F(EnvironmentMenu, SwitchesShowTheirValueAndFlipIt) {
  for (const SwitchCase& c : SWITCH_CASES) {
    EditorSettings.*c.field = c.before;
    refitShownPanes();
    screens.clear();
    machine.backend.shown.clear();
    type({letter(c.key)});
    EXPECT_EQ(run(), 0) << c.name;
    EXPECT_EQ(EditorSettings.*c.field, c.after) << c.name;
    EXPECT_FALSE(anyBoxOpen()) << c.name;
    const int16_t item = static_cast<int16_t>(std::strchr("LCTSNPE", c.key & ~0x20) - "LCTSNPE");
    EXPECT_EQ(menuCells(1 + ENV_MENU_VALUE_BYTE, item, 3), c.shownBefore) << c.name;
    // A redraw draws the status line; closing the menu alone puts back only the menu's cells.
    bool statusLineDrawn = false;
    for (const pc98::CellRect& area : machine.backend.shown) {
      if (area.row == 0 && area.column == 0 && area.width >= 40) statusLineDrawn = true;
    }
    EXPECT_EQ(statusLineDrawn, c.redrawn) << c.name;
    EXPECT_STREQ(paneInvariantFault(0), nullptr) << c.name;
  }
}

// The gauge and line numbers really go: the first text row moves up and starts with the text.
TEST_F(EnvironmentMenu, DisplaySwitchesLayThePaneOutAgain) {
  type({letter('C')});
  run();
  type({letter('L')});
  run();
  const std::vector<std::string> rows = screenRows();
  EXPECT_EQ(rows[1].substr(0, 3), "one");
  EXPECT_EQ(rows[2].substr(0, 3), "two");
  type({letter('L')});
  run();
  EXPECT_EQ(EditorSettings.lineNumberColumns, 5);
  EXPECT_EQ(screenRows()[1].substr(0, 8), "00001one");
}

TEST_F(EnvironmentMenu, BottomFrameShowsFreeMemory) {
  type({key(PK::Esc)});
  run();
  const std::string ems = menuCells(4, ENV_MENU_COUNT, 12);
  const std::string main = menuCells(18, ENV_MENU_COUNT, 11);
  uint8_t expected[MAIN_TEXT_BYTES];
  formatMainText(expected, static_cast<uint16_t>(storeFreeArenas() * 16));
  EXPECT_EQ(main, reinterpret_cast<char*>(expected));
  EXPECT_EQ(ems.substr(0, 4), "EMS[");
  EXPECT_EQ(ems.substr(7), "PAGE]");
}

struct LeaveCase {
  const char* name;
  std::vector<KeyEvent> keys;
  KeyCode result;
};

// Leaving without an item: the neighbouring menus are handed back, everything else is 0.
TEST_F(EnvironmentMenu, LeavingWithoutAnItem) {
  const LeaveCase cases[] = {
      {"left_to_file_menu", {key(PK::Left)}, KEY_F1},
      {"right_to_search_menu", {key(PK::Right)}, keyF(3)},
      {"f1", {key(PK::F1)}, KEY_F1},
      {"f3", {key(PK::F3)}, keyF(3)},
      {"own_key", {key(PK::F2)}, 0},
      {"esc", {key(PK::Esc)}, 0},
      {"unknown_letter", {letter('Z')}, 0},
  };
  const EditorSettingsRecord before = EditorSettings;
  for (const LeaveCase& c : cases) {
    type(c.keys);
    EXPECT_EQ(run(), c.result) << c.name;
    EXPECT_FALSE(anyBoxOpen()) << c.name;
    EXPECT_EQ(std::memcmp(&before, &EditorSettings, sizeof before), 0) << c.name;
  }
}

// A command runs through the command processor with "/C ", then a pause takes one key; the
// editor comes back with its text, cursor and cut buffer as they were. The next command input
// brings the command back with F10.
TEST_F(EnvironmentMenu, DosCommandRunsAndTheEditorComesBackIntact) {
  lineNext(0);
  panes[0].cursorRow = 1;
  ASSERT_EQ(lineInsertBefore(CUT_BUFFER, textBytes("\rcut line"), RETRY_ONCE), 0);
  const Pane paneBefore = panes[0];
  type({letter('E')});
  typeText("echo hi > OUT.TXT");
  type({key(PK::Return), letter('x')});  // the x answers the pause
  EXPECT_EQ(run(), 0);
  EXPECT_TRUE(machine.backend.keys.empty());
  EXPECT_EQ(readHostFile(drive.path + "/OUT.TXT"), "hi\n");
  EXPECT_STREQ(reinterpret_cast<char*>(CommandLine), "/C echo hi > OUT.TXT");
  EXPECT_EQ(screenTaken + keyboardTaken, 2);
  EXPECT_FALSE(anyBoxOpen());
  EXPECT_EQ(std::memcmp(&panes[0], &paneBefore, sizeof paneBefore), 0);
  EXPECT_EQ(currentLine(), "\rtwo");
  EXPECT_STREQ(textInvariantFault(0), nullptr);
  viewReset(CUT_BUFFER);
  EXPECT_STREQ(reinterpret_cast<const char*>(lineText(CUT_BUFFER)), "\rcut line");
  EXPECT_EQ(screenRows()[2].substr(0, 8), "00001one");  // drawn again

  // Recall: F10 brings the command back into the empty input; ESC returns to the menu, whose
  // highlight stays on E; a second ESC closes it.
  screens.clear();
  type({letter('E'), key(PK::F10), key(PK::Esc), key(PK::Esc)});
  EXPECT_EQ(run(), 0);
  ASSERT_GE(screens.size(), 3u);
  bool recalled = false;
  for (const std::string& row : screens[2]) {
    if (row.find("echo hi > OUT.TXT") != std::string::npos) recalled = true;
  }
  EXPECT_TRUE(recalled);
  EXPECT_EQ(MenuSelection, ENV_DOS_COMMAND);
  EXPECT_STREQ(reinterpret_cast<char*>(CommandLine), "/C echo hi > OUT.TXT");
  EXPECT_FALSE(anyBoxOpen());
}

// RET on an empty input runs "/C " alone and the pause; the shell starts with an empty tail
// (headless it reads nothing and ends at once). Both come back to the editor.
TEST_F(EnvironmentMenu, EmptyCommandAndShellComeBack) {
  type({letter('E'), key(PK::Return), letter('x')});
  EXPECT_EQ(run(), 0);
  EXPECT_STREQ(reinterpret_cast<char*>(CommandLine), "/C ");
  EXPECT_TRUE(machine.backend.keys.empty());

  type({letter('P')});
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(screenTaken + keyboardTaken, 2);
  EXPECT_EQ(screenRows()[2].substr(0, 8), "00001one");
  EXPECT_STREQ(textInvariantFault(0), nullptr);
}

// A command processor that cannot be started is not reported: nothing ran, no pause waits for a
// key, and the editor comes back as after a normal run.
TEST_F(EnvironmentMenu, MissingCommandProcessorGoesOnSilently) {
  std::strcpy(reinterpret_cast<char*>(ComspecPath), "A:\\NOSUCH.COM");
  type({letter('E')});
  typeText("echo hi > OUT.TXT");
  type({key(PK::Return)});
  EXPECT_EQ(run(), 0);
  EXPECT_FALSE(std::filesystem::exists(drive.path + "/OUT.TXT"));
  EXPECT_EQ(screenTaken + keyboardTaken, 2);
  EXPECT_FALSE(anyBoxOpen());
  EXPECT_TRUE(machine.backend.keys.empty());
  EXPECT_EQ(screenRows()[2].substr(0, 8), "00001one");
}

}  // namespace
