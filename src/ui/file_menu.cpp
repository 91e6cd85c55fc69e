// The file menu (see file_menu.h).
//
// saveText walks the text's current line to its end and leaves its anchor on the first line, so
// every caller here either jumps to a fixed place afterwards (S), closes the text (a successful E
// or A), or puts the saved position back.
#include "ui/file_menu.h"

#include <cstring>

#include "base/settings.h"
#include "base/sjis_strings.h"
#include "display/pane_layout.h"
#include "display/pane_rendering.h"
#include "display/panes.h"
#include "files/dos_layer.h"
#include "files/line_file.h"
#include "files/text_file.h"
#include "platform/dos_errors.h"
#include "ui/dialogs.h"
#include "ui/file_selector.h"
#include "ui/menus.h"
#include "ui/open_text.h"

namespace {

constexpr char FILE_MENU_TEXT[] =
    "E 現テキストのセーブと終了"
    "S 現テキストのセーブ      "
    "Q 現テキストの終了        "
    "R 現テキストのパス名の変更"
    "M 現テキストへのマージ    "
    "A 全テキストのセーブと終了"
    "N 新しいファイルのロード  ";
static_assert(sizeof FILE_MENU_TEXT - 1 == FILE_MENU_WIDTH * FILE_MENU_ITEMS);

constexpr char FILE_MENU_TITLE[] = " ファイル操作 ";
constexpr char RENAME_TITLE[] = " 変更するパス名 ";
constexpr int16_t RENAME_COLUMN = 8;
constexpr int16_t RENAME_ROW = 5;

enum FileMenuItem : int32_t {
  ITEM_SAVE_AND_CLOSE = 0,
  ITEM_SAVE = 1,
  ITEM_CLOSE = 2,
  ITEM_RENAME = 3,
  ITEM_MERGE = 4,
  ITEM_SAVE_ALL = 5,
  ITEM_LOAD_NEW = 6,
};

// What an item did: done (the menu is closed), or back to the open menu.
enum ItemOutcome { ITEM_DONE, BACK_TO_MENU };

// saveText, with the text's view and current line put back afterwards.
int16_t saveKeepingPosition(TextId t) {
  positionSave(t);
  const int16_t result = saveText(t);
  positionRestore(t);
  return result;
}

// Saves t and closes it; true when it was saved (and so closed: modified is 0, nothing is asked).
bool saveAndClose(TextId t) {
  if (saveKeepingPosition(t) != 0) return false;
  textClearModified(t);
  closeText(t);
  return true;
}

ItemOutcome changePathName(TextId t, int16_t menu) {
  copyTextFitting(InputLine, PathBuffer[t], INPUT_LINE_BYTES);
  int16_t box = BOX_REFUSED;
  const KeyCode answer =
      inputDialog(RENAME_COLUMN, RENAME_ROW, textBytes(RENAME_TITLE), InputLine, 0, &box);
  closeBox(box);
  if (answer != INPUT_ACCEPTED) return BACK_TO_MENU;
  const int16_t check = checkNewPath(InputLine);
  if (check != 0 && check != DOS_FILE_EXISTS) return BACK_TO_MENU;
  if (check == DOS_FILE_EXISTS &&
      askYesNo(FRAME_NOTICE, textBytes(RENAME_ONTO_EXISTING)) != ANSWER_YES) {
    return BACK_TO_MENU;
  }
  // A name whose absolute form would not fit a path buffer is refused rather than kept relative.
  if (makeAbsolute(InputLine) != 0) {
    messageBox(FRAME_WARNING, textBytes(PATH_NAME_INVALID));
    return BACK_TO_MENU;
  }
  closeBox(menu);
  copyTextFitting(PathBuffer[t], InputLine, PATH_BUFFER_SIZE);
  // A file at the new name is one the user agreed to replace: the save asks no second time.
  noteFileIdentity(t);
  textSetModified(t);
  drawStatusLine(t);
  return ITEM_DONE;
}

ItemOutcome mergeFile(TextId t, int16_t menu) {
  InputLine[0] = 0;
  const int16_t handle = selectFile(InputLine);
  if (handle == SELECT_CANCELLED) return BACK_TO_MENU;
  closeBox(menu);
  if (handle == SELECT_NEW_FILE) return ITEM_DONE;
  // A merge stopped short has told the user; the lines read so far stay and are shown.
  static_cast<void>(mergeText(t, handle));
  redrawPane(t);
  // The cursor row now shows another line: the cursor goes onto it at its goal column.
  moveCursorToColumn(t, cursorColumnFromGoal(t));
  textSetModified(t);
  return ITEM_DONE;
}

ItemOutcome loadNew(TextId t, int16_t menu, TextId* current) {
  if (textIsOpen(0) && textIsOpen(1)) {
    messageBox(FRAME_NOTICE, textBytes(TOO_MANY_TEXTS));
    return BACK_TO_MENU;
  }
  const TextId other = static_cast<TextId>(1 - t);
  PathBuffer[other][0] = 0;
  const int16_t handle = selectFile(PathBuffer[other]);
  if (handle == SELECT_CANCELLED) return BACK_TO_MENU;
  closeBox(menu);
  const TextId opened = openText(handle);
  if (opened >= 0) {
    *current = opened;
  } else {
    showSinglePane(t);  // the new text could not be stored: t stays, shown
  }
  return ITEM_DONE;
}

}  // namespace

uint8_t FileMenuItems[FILE_MENU_WIDTH * FILE_MENU_ITEMS];

const char* const PATH_NAME_INVALID = "パス名に誤りがあります";
const char* const RENAME_ONTO_EXISTING = "同名のファイルが存在していますが，変更しますか？";
const char* const TOO_MANY_TEXTS = "同時に扱えるテキストは２つまでです";

int16_t checkNewPath(uint8_t* path) {
  int16_t result = dosProbeNew(path);
  if (result == DOS_FILE_EXISTS) {
    // DOS answers "exists" for a directory too; a text saved under its name would move the
    // directory aside as the backup. Only a name that opens as a file is an existing file.
    int16_t handle = 0;
    const int16_t opened = dosOpenRead(path, &handle);
    if (opened == 0) {
      static_cast<void>(dosClose(handle));  // only opened to look: nothing was written
    } else if (opened == DOS_ACCESS_DENIED) {
      result = DOS_PATH_NOT_FOUND;
    } else if (opened != DRIVE_ABORTED && dosIsDevice(path)) {
      // DOS answers "exists" for a device too; a save there would write to the device.
      messageBox(FRAME_WARNING, textBytes(DEVICE_NAME_REFUSED));
      return DOS_PATH_NOT_FOUND;
    }
  } else if (result == 0) {
    uint8_t directory[PATH_BUFFER_SIZE];
    uint8_t baseName[BASE_NAME_BYTES];
    uint8_t extension[EXTENSION_BYTES];
    result = dosSplitPath(path, directory, baseName, extension);
  }
  if (result == DOS_PATH_NOT_FOUND) messageBox(FRAME_WARNING, textBytes(PATH_NAME_INVALID));
  return result;
}

KeyCode fileMenu(TextId t, TextId* current) {
  *current = t;
  const TextId other = static_cast<TextId>(1 - t);
  std::memcpy(FileMenuItems, FILE_MENU_TEXT, sizeof FileMenuItems);
  const int16_t menu = openMenuAtCursor(t, FILE_MENU_WIDTH, FILE_MENU_ITEMS,
                                        textBytes(FILE_MENU_TITLE), FileMenuItems);
  for (;;) {
    const int32_t choice = runMenu(menu, FILE_MENU_WIDTH, FILE_MENU_ITEMS, FileMenuItems, KEY_F1);
    switch (choice) {
      case ITEM_SAVE_AND_CLOSE:
        if (saveAndClose(t)) *current = other;
        closeBox(menu);
        if (textIsOpen(*current)) showSinglePane(*current);
        return 0;

      case ITEM_SAVE:
        if (saveText(t) == 0) textClearModified(t);
        closeBox(menu);
        jumpTo(t, 0, 0);
        return 0;

      case ITEM_CLOSE:
        if (closeText(t) == 0) *current = other;
        closeBox(menu);
        if (textIsOpen(*current)) showSinglePane(*current);
        return 0;

      case ITEM_RENAME:
        if (changePathName(t, menu) == ITEM_DONE) return 0;
        break;

      case ITEM_MERGE:
        if (mergeFile(t, menu) == ITEM_DONE) return 0;
        break;

      case ITEM_SAVE_ALL:
        closeBox(menu);
        if (!saveAndClose(t)) return 0;
        *current = other;
        if (textIsOpen(other)) {
          showSinglePane(other);
          saveAndClose(other);
        }
        return 0;

      case ITEM_LOAD_NEW:
        if (loadNew(t, menu, current) == ITEM_DONE) return 0;
        break;

      default:
        closeBox(menu);
        return choice == KEY_F2 || choice == KEY_F3 ? static_cast<KeyCode>(choice) : 0;
    }
  }
}
