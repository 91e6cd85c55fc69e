// The F2 menu (see environment_menu.h).
//
// The switches change EditorSettings only: the display switches redraw every shown pane at once,
// the file switches take effect at the next save or load. The shell and the command leave the
// menu closed before the editor hands its devices back, and come back through the restart after
// a child program, which lays the shown panes out again (for a new size if the child changed it).
#include "ui/environment_menu.h"

#include <cstring>

#include "base/settings.h"
#include "base/sjis_strings.h"
#include "core/startup.h"
#include "display/pane_layout.h"
#include "display/panes.h"
#include "files/dos_layer.h"
#include "platform/console_output.h"
#include "store/block_store.h"
#include "ui/dialogs.h"
#include "ui/menus.h"

uint8_t CommandLine[COMMAND_LINE_BYTES];

namespace {

constexpr char ENV_MENU_TEXT[] =
    "L 行番号の表示         [   ]"
    "C 桁ゲージの表示       [   ]"
    "T タブと全角空白の表示 [   ]"
    "S タブ展開セーブモード [   ]"
    "N 行番号制御モード     [   ]"
    "P シェルの起動 [COMMAND.COM]"
    "E ＤＯＳコマンドの実行      ";
static_assert(sizeof ENV_MENU_TEXT == ENV_MENU_COUNT * ENV_MENU_WIDTH + 1,
              "every item is exactly 28 bytes in Shift-JIS");

constexpr char ENV_MENU_TITLE[] = " 環境・実行 ";
constexpr char COMMAND_TITLE[] = " 実行するコマンド ";
constexpr char SHELL_NOTICE[] = "$CEXITで『Kiva』に戻ります$L";
constexpr char COMMAND_PREFIX[] = "/C ";
constexpr char PAUSE_TAIL[] = "/C PAUSE";
constexpr char EMS_TEXT[] = "EMS[  0PAGE]";
constexpr char MAIN_TEXT[] = "MAIN[  0KB]";
constexpr uint16_t EMS_LAST_DIGIT = 6;
constexpr uint16_t MAIN_LAST_DIGIT = 7;
constexpr int16_t EMS_TEXT_COLUMN = 4;
constexpr int16_t MAIN_TEXT_COLUMN = 18;
constexpr uint16_t EMS_TEXT_CELLS = 12;
constexpr uint16_t MAIN_TEXT_CELLS = 11;
static_assert(sizeof EMS_TEXT - 1 == EMS_TEXT_CELLS && sizeof MAIN_TEXT - 1 == MAIN_TEXT_CELLS);

constexpr int16_t COMMAND_INPUT_COLUMN = 8;
constexpr int16_t COMMAND_INPUT_ROW = 12;
constexpr int16_t LINE_NUMBER_COLUMNS_SHOWN = 5;

uint8_t* valueField(int32_t item) {
  return EnvMenuItems + item * ENV_MENU_WIDTH + ENV_MENU_VALUE_BYTE;
}

int16_t toggled(int16_t flag) {
  return flag == 0 ? 1 : 0;
}

void fillValueFields() {
  const EditorSettingsRecord& s = EditorSettings;
  setOnOff(valueField(ENV_LINE_NUMBERS), s.lineNumberColumns != 0 ? 1 : 0);
  setOnOff(valueField(ENV_GAUGE), s.gaugeRows);
  setOnOff(valueField(ENV_TABS_AND_WIDE_SPACES), s.showTabsAndWideSpaces);
  setOnOff(valueField(ENV_TAB_EXPANSION_SAVE), s.tabExpansionSave);
  setOnOff(valueField(ENV_LINE_NUMBER_CONTROL), s.lineNumberControl);
}

// The two memory texts on the bottom frame, the row just below the items.
void drawMemoryTexts(int16_t box) {
  const uint8_t frame = EditorSettings.AttributeTable.attrWindowFrame;
  const auto frameRow = static_cast<int16_t>(ENV_MENU_COUNT);
  const int16_t emsPages = storeFreeEmsPages();
  if (emsPages != -1) {
    uint8_t emsText[EMS_TEXT_BYTES];
    formatEmsText(emsText, static_cast<uint16_t>(emsPages));
    boxWrite(box, EMS_TEXT_COLUMN, frameRow, frame, EMS_TEXT_CELLS, emsText);
  }
  uint8_t mainText[MAIN_TEXT_BYTES];
  formatMainText(mainText, static_cast<uint16_t>(storeFreeArenas() * 16u));
  boxWrite(box, MAIN_TEXT_COLUMN, frameRow, frame, MAIN_TEXT_CELLS, mainText);
}

// After a child program: the editor takes its devices back and lays its panes out again. A
// failed restart is reported as after the extension program; the texts stay either way.
void restartAfterCommand() {
  const int16_t result = restartAfterChild();
  if (result != 0) printRestartError(result);
}

void runShell() {
  static const uint8_t emptyTail[] = {0};
  editorShutdown(AROUND_CHILD);
  consoleWrite(textBytes(SHELL_NOTICE));
  // A command processor that could not run leaves nothing to undo; the editor comes back.
  static_cast<void>(dosExec(ComspecPath, emptyTail));
  restartAfterCommand();
}

void runCommand() {
  editorShutdown(AROUND_CHILD);
  // As for the shell: what ran, or did not, leaves nothing to undo, and is not reported. Where
  // the command processor did not start, its pause would not either (the machine's own PAUSE
  // would wait over nothing): none.
  if (dosExec(ComspecPath, CommandLine) == 0) {
    consoleWrite(textBytes("$L"));
    static_cast<void>(dosExec(ComspecPath, textBytes(PAUSE_TAIL)));
  }
  restartAfterCommand();
}

// Asks for the command; false when the user cancelled with ESC.
bool askCommand() {
  InputLine[0] = 0;
  int16_t inputBox = BOX_REFUSED;
  const KeyCode answer =
      inputDialog(COMMAND_INPUT_COLUMN, COMMAND_INPUT_ROW, textBytes(COMMAND_TITLE),
                  CommandLine + COMMAND_TEXT_OFFSET, 1, &inputBox);
  closeBox(inputBox);
  return answer == INPUT_ACCEPTED;
}

}  // namespace

uint8_t EnvMenuItems[ENV_MENU_COUNT * ENV_MENU_WIDTH + 1];

void formatEmsText(uint8_t* text, uint16_t freePages) {
  std::memcpy(text, EMS_TEXT, sizeof EMS_TEXT);
  std::memset(text + sizeof EMS_TEXT, 0, EMS_TEXT_BYTES - sizeof EMS_TEXT);
  formatDecimal(freePages, text + EMS_LAST_DIGIT);
}

void formatMainText(uint8_t* text, uint16_t freeKilobytes) {
  std::memcpy(text, MAIN_TEXT, sizeof MAIN_TEXT);
  std::memset(text + sizeof MAIN_TEXT, 0, MAIN_TEXT_BYTES - sizeof MAIN_TEXT);
  formatDecimal(freeKilobytes, text + MAIN_LAST_DIGIT);
}

KeyCode envMenu(TextId t) {
  fillValueFields();
  const int16_t box =
      openMenuAtCursor(t, ENV_MENU_WIDTH, ENV_MENU_COUNT, textBytes(ENV_MENU_TITLE), EnvMenuItems);
  drawMemoryTexts(box);
  EditorSettingsRecord& s = EditorSettings;
  for (;;) {
    const int32_t choice = runMenu(box, ENV_MENU_WIDTH, ENV_MENU_COUNT, EnvMenuItems, KEY_F2);
    if (choice == ENV_DOS_COMMAND && !askCommand()) continue;  // the menu stays open
    closeBox(box);
    switch (choice) {
      case ENV_LINE_NUMBERS:
        s.lineNumberColumns = s.lineNumberColumns == 0 ? LINE_NUMBER_COLUMNS_SHOWN : 0;
        refitShownPanes();
        return 0;
      case ENV_GAUGE:
        s.gaugeRows = toggled(s.gaugeRows);
        refitShownPanes();
        return 0;
      case ENV_TABS_AND_WIDE_SPACES:
        s.showTabsAndWideSpaces = toggled(s.showTabsAndWideSpaces);
        refitShownPanes();
        return 0;
      case ENV_TAB_EXPANSION_SAVE:
        s.tabExpansionSave = toggled(s.tabExpansionSave);
        return 0;
      case ENV_LINE_NUMBER_CONTROL:
        s.lineNumberControl = toggled(s.lineNumberControl);
        return 0;
      case ENV_SHELL:
        runShell();
        return 0;
      case ENV_DOS_COMMAND:
        runCommand();
        return 0;
      default:
        return choice == KEY_F1 || choice == KEY_F3 ? static_cast<KeyCode>(choice) : 0;
    }
  }
}

void resetEnvironmentMenu() {
  std::memcpy(EnvMenuItems, ENV_MENU_TEXT, sizeof ENV_MENU_TEXT);
  std::memset(CommandLine, 0, sizeof CommandLine);
  std::memcpy(CommandLine, COMMAND_PREFIX, sizeof COMMAND_PREFIX - 1);
}
