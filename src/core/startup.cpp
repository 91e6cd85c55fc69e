// Start-up, restart and shutdown of the editor's devices, and the banner.
//
// Order matters at the first start: the block store first (nothing else is set up when it
// fails), then the driver (so a start without Lumen never touches the keyboard settings), then
// the screen, the keyboard and the DOS hook.
#include "core/startup.h"

#include "base/settings.h"
#include "base/sjis_strings.h"
#include "display/pane_layout.h"
#include "display/panes.h"
#include "display/screen_writer.h"
#include "files/dos_layer.h"
#include "files/text_file.h"
#include "platform/console_output.h"
#include "platform/far_data.h"
#include "platform/keyboard.h"
#include "platform/lumen_driver.h"
#include "platform/lumen_setup.h"
#include "store/block_store.h"
#include "store/line_list.h"
#include "store/low_memory_warning.h"
#include "ui/dialogs.h"
#include "ui/file_progress.h"
#include "ui/low_memory_box.h"

int16_t screenTaken = 0;
int16_t keyboardTaken = 0;

namespace {

// Ten labels of six bytes for the function-key line, one per key F1-F10.
const char MAIN_MENU_LABELS[] = " ﾌｧｲﾙ  環境  移動  分割  検索  範囲  切取  複写  再置  拡張 ";
static_assert(sizeof MAIN_MENU_LABELS - 1 == KEY_LABEL_SET_BYTES);

const char VERSION_TEXT[] = "Version 1.00  2026-12-20";

// 1 when the last restart found the driver's screen at a new size.
int16_t screenSizeChanged = 0;

// The main menu bar in far data, where the function-key service reads labels; laid out at first
// use, so a reset needs no machine.
FarAddress mainMenuLabelSet{};

FarAddress mainMenuLabels() {
  if (mainMenuLabelSet.isNull()) {
    mainMenuLabelSet = farDataReserve(KEY_LABEL_SET_BYTES);
    uint8_t* bytes = farPtr(mainMenuLabelSet);
    for (uint16_t i = 0; i < KEY_LABEL_SET_BYTES; ++i) {
      bytes[i] = static_cast<uint8_t>(MAIN_MENU_LABELS[i]);
    }
  }
  return mainMenuLabelSet;
}

// The requested size when there is one, never larger than the driver's screen: the planes hold
// no more.
int16_t fitToDriver(int16_t requested, uint16_t driver) {
  if (requested == 0 || requested > static_cast<int16_t>(driver)) {
    return static_cast<int16_t>(driver);
  }
  return requested;
}

void takeScreenSize(uint16_t restart) {
  EditorSettingsRecord& s = EditorSettings;
  const int16_t oldColumns = s.screenColumns;
  const int16_t oldRows = s.screenRows;
  if (restart == 0) {
    s.screenColumns = fitToDriver(s.requestedColumns, lumenState.columns);
    s.screenRows = fitToDriver(s.requestedRows, lumenState.rows);
  } else {
    // A child program may have changed the driver's size: follow it where nothing was asked
    // for, and stay inside it where something was.
    if (s.requestedColumns == 0 || s.screenColumns > static_cast<int16_t>(lumenState.columns)) {
      s.screenColumns = fitToDriver(s.requestedColumns, lumenState.columns);
    }
    if (s.requestedRows == 0 || s.screenRows > static_cast<int16_t>(lumenState.rows)) {
      s.screenRows = fitToDriver(s.requestedRows, lumenState.rows);
    }
  }
  screenSizeChanged = restart != 0 && (s.screenColumns != oldColumns || s.screenRows != oldRows);
  // The split goes to the middle at every start, after a child program too. The panes keep
  // their layout until it is made again (a new screen size, GRPH and an arrow): the first move
  // of the split after a child goes from the middle.
  s.splitColumn = static_cast<int16_t>(s.screenColumns / 2);
  s.splitRow = static_cast<int16_t>(s.screenRows / 2);
}

void clearWholeScreen() {
  // One row more than the editor's: the function-key line.
  fillRectangle(0, 0, static_cast<uint16_t>(EditorSettings.screenColumns),
                static_cast<uint16_t>(EditorSettings.screenRows + 1), 0);
}

// After a change of screen size the old layouts reach outside the screen: one pane gets the whole
// screen again, a split is made again with its line in the middle.
void layOutShownPanes() {
  if (textIsShown(0) && textIsShown(1)) {
    const TextId first = panes[1].originColumn == 0 && panes[1].originRow == 0 ? 1 : 0;
    splitPanes(first);
  } else if (textIsShown(0)) {
    showSinglePane(0);
  } else if (textIsShown(1)) {
    showSinglePane(1);
  }
}

// The keyboard with the main menu labels and the DOS hook: what the editor needs to read its keys
// and meet disk errors, with or without its screen. With the screen, the cursor takes the shape
// of the editing mode, after keyboardInit has noted the one to give back.
void takeKeyboardAndHook() {
  keyboardInit(static_cast<uint16_t>(EditorSettings.keySound));
  if (screenTaken != 0) {
    setCursorShape(EditorSettings.overwriteMode == 0 ? CURSOR_SHAPE_INSERT : CURSOR_SHAPE_FULL);
  }
  setKeyLabels(mainMenuLabels());
  dosInit(askAbortRetry, editBuffer(), EditorSettings.maxLineLength);
  dosSetEndingHandler(writeRecoveryFiles);
  keyboardTaken = 1;
}

}  // namespace

int16_t editorStartup(uint16_t restart) {
  // The store and the text files report, the UI shows.
  setLowMemoryWarningHandler(showLowMemoryBox);
  setTextFileReporter(&textFileBoxes());
  if (restart == 0 && storeInit(static_cast<uint16_t>(EditorSettings.useEms)) != 0) {
    return STARTUP_NO_MEMORY;
  }
  if (lumenInit(restart) != LUMEN_INIT_OK) {
    if (restart == 0) storeRelease();
    return STARTUP_NO_LUMEN;
  }
  screenTaken = 1;
  takeScreenSize(restart);
  clearWholeScreen();
  takeKeyboardAndHook();
  return 0;
}

void editorShutdown(uint16_t restart) {
  if (restart == 0) storeRelease();
  // After a failed restart the screen is not the editor's to clear or give back.
  if (screenTaken != 0) clearWholeScreen();
  if (keyboardTaken != 0) {
    dosRestoreVector();
    keyboardRestore();
  }
  if (screenTaken != 0) lumenShutdown();
  screenTaken = 0;
  keyboardTaken = 0;
}

void printBanner() {
  static char nameAndVersion[80];
  nameAndVersion[0] = 0;
  uint8_t* line = reinterpret_cast<uint8_t*>(nameAndVersion);
  appendText(line, textBytes("$C$6Kiva  $7"), sizeof nameAndVersion);
  appendText(line, textBytes(VERSION_TEXT), sizeof nameAndVersion);
  appendText(line, textBytes("  for "), sizeof nameAndVersion);
  consoleWrite(line);
  consoleWrite(textBytes("PC-9801 with Lumen"));
  consoleWrite(textBytes("$L"));
  consoleWrite(
      textBytes("$7Shift-JIS のテキストを２つまで同時に編集するスクリーンエディタです$L"
                "$5F10 (HELP) キーで操作キーの一覧を表示します$7$L"));
}

int16_t runChildProgram(const uint8_t* program, const uint8_t* tail) {
  editorShutdown(AROUND_CHILD);
  // A program that could not run leaves nothing to undo: the editor comes back either way, as
  // after a normal run (a missing or failing extension program is not reported).
  static_cast<void>(dosExec(program, tail));
  return restartAfterChild();
}

int16_t restartAfterChild() {
  const int16_t result = editorStartup(AROUND_CHILD);
  if (result != 0) {
    // Without its screen the editor still takes its keys back, so that the texts can be saved
    // and the next child program's restart tried.
    takeKeyboardAndHook();
    return result;
  }
  if (screenSizeChanged != 0) {
    layOutShownPanes();
  } else {
    refitShownPanes();
  }
  return 0;
}

void printRestartError(int16_t result) {
  uint8_t message[40];
  message[0] = 0;
  appendText(message, textBytes("再起動エラー ( "), sizeof message);
  uint8_t digits[8];
  uint8_t* first = formatDecimal(static_cast<uint16_t>(result < 0 ? -result : result), digits + 6);
  digits[7] = 0;
  if (result < 0) *--first = '-';
  appendText(message, first, sizeof message);
  appendText(message, textBytes(" )$L"), sizeof message);
  consoleWrite(message);
}

void resetStartup() {
  screenTaken = 0;
  keyboardTaken = 0;
  screenSizeChanged = 0;
  mainMenuLabelSet = FarAddress{};
}
