// The file selector over the DOS layer's path routines and lister and the dialog boxes.
//
// Owns SavedCwd, the split parts and the far copy of the MaskTable shown on the function-key line
// while it runs. The list state lives in one record for the duration of a call: listMode 0 means
// no list box yet, 1 the list is shown and keys go to the input line, 2 keys go to the list, whose
// cursor row is then drawn in attrSelection. The path buffer never holds more than
// PATH_CHARACTERS bytes: the input line, the masks, the picked names and the directories are all
// checked against that limit before they go in.
#include "ui/file_selector.h"

#include <cstring>

#include "base/sjis_strings.h"
#include "files/dos_layer.h"
#include "files/line_file.h"
#include "platform/dos_errors.h"
#include "platform/far_data.h"
#include "platform/keyboard.h"
#include "ui/dialogs.h"

uint8_t SavedCwd[PATH_BUFFER_SIZE];
SelectorSplitParts SelectorSplit;
const char* const DEVICE_NAME_REFUSED = "デバイス名はファイル名に使えません";
const char* const FILE_UNREADABLE = "読み込めないファイルです";

namespace {

constexpr uint16_t INPUT_BOX_COLUMN = 8, INPUT_BOX_ROW = 5;
constexpr uint16_t LIST_BOX_ROW = 10;
constexpr uint16_t COUNT_COLUMN = 32, COUNT_CHARACTERS = 9;

enum ListMode : int16_t { NO_LIST = 0, KEYS_TO_INPUT = 1, KEYS_TO_LIST = 2 };

struct SelectorState {
  int16_t inputSlot;
  int16_t listSlot;  // -1 until the first listing
  int16_t listMode;
  uint16_t cursorRow;   // row of the list box
  uint16_t firstShown;  // entry on row 0
  uint16_t entryCount;
  uint16_t listRows;
  KeyCode pendingKey;                   // a key the loop gives itself next: RET, down or up
  FarAddress maskLabels;                // far copy of the MaskTable for the function-key line
  uint8_t input[SELECTOR_INPUT_BYTES];  // the input line's working copy
};

SelectorState selector;

const uint8_t* dirEntry(uint16_t index) {
  return editBufferBytes() + index * DIR_ENTRY_BYTES;
}

// dosChangeDir may cut trailing backslashes off its argument: it gets a copy.
int16_t changeDirTo(const uint8_t* path) {
  uint8_t copy[PATH_BUFFER_SIZE];
  copyTextFitting(copy, path, PATH_BUFFER_SIZE);
  return dosChangeDir(copy);
}

// The current drive and directory into buffer; a directory too deep to be named in a path
// buffer leaves buffer as it was and gives -1.
int16_t takeCwd(uint8_t* buffer) {
  uint8_t cwd[PATH_BUFFER_SIZE];
  if (dosGetCwd(cwd) != 0 || cwd[0] == 0) return -1;
  copyTextFitting(buffer, cwd, PATH_BUFFER_SIZE);
  return 0;
}

void drawInputLine(const uint8_t* path) {
  const uint16_t width = static_cast<uint16_t>(EditorSettings.screenColumns - 16);
  boxWrite(selector.inputSlot, 0, 0, EditorSettings.AttributeTable.attrWindowText, width, nullptr);
  boxWrite(selector.inputSlot, 0, 0, EditorSettings.AttributeTable.attrWindowText, width, path);
}

void drawListRow(uint16_t row, bool selected) {
  const uint16_t index = static_cast<uint16_t>(selector.firstShown + row);
  if (index >= selector.entryCount) return;
  const AttributeCodes& attrs = EditorSettings.AttributeTable;
  const uint8_t colour = selected ? attrs.attrSelection : attrs.attrWindowText;
  uint8_t number[5] = {' ', ' ', ' ', ':', 0};
  formatDecimal(static_cast<uint16_t>(index + 1), number + 2);
  boxWrite(selector.listSlot, 0, static_cast<int16_t>(row), attrs.attrWindowText,
           SELECTOR_LIST_WIDTH, nullptr);
  boxWrite(selector.listSlot, 1, static_cast<int16_t>(row), colour, 4, number);
  boxWrite(selector.listSlot, 6, static_cast<int16_t>(row), colour, DIR_ENTRY_BYTES - 2,
           dirEntry(index) + 1);
}

void drawCursorRow(bool selected) {
  if (selector.listMode == KEYS_TO_LIST) drawListRow(selector.cursorRow, selected);
}

void giveKeysToInput() {
  drawCursorRow(false);
  if (selector.listMode == KEYS_TO_LIST) selector.listMode = KEYS_TO_INPUT;
}

// Lists `mask` into the list box (opened at the first listing, beside the path as it reads now)
// and puts the current directory into the path, so that a picked name can follow it.
void showListing(uint8_t* path, const uint8_t* mask) {
  const AttributeCodes& attrs = EditorSettings.AttributeTable;
  uint16_t count = 0;
  // A listing DOS refuses is empty (count 0): the box shows no names.
  static_cast<void>(dosListDir(mask, &count));
  if (selector.listSlot < 0) {
    selector.listRows = static_cast<uint16_t>(EditorSettings.screenRows / 2);
    selector.listSlot = openBoxClamped(static_cast<uint16_t>(8 + textLength(path)), LIST_BOX_ROW,
                                       SELECTOR_LIST_WIDTH, selector.listRows,
                                       attrs.attrWindowFrame, attrs.attrWindowText);
    boxTitle(selector.listSlot, textBytes(" ファイル名選択 "));
  }
  if (selector.listSlot < 0) {
    // No box to list in (every slot taken): the input line keeps the keys.
    selector.entryCount = 0;
    selector.listMode = KEYS_TO_INPUT;
    takeCwd(path);
    return;
  }
  boxClear(selector.listSlot, attrs.attrWindowText);
  selector.entryCount = count;
  selector.cursorRow = 0;
  selector.firstShown = 0;
  selector.listMode = count == 0 ? KEYS_TO_INPUT : KEYS_TO_LIST;
  for (uint16_t row = 0; row < selector.listRows && row < count; ++row) drawListRow(row, false);
  uint8_t countLine[COUNT_CHARACTERS + 1];
  std::memcpy(countLine, "  0 FILES", COUNT_CHARACTERS + 1);
  formatDecimal(count, countLine + 2);
  boxWrite(selector.listSlot, COUNT_COLUMN, static_cast<int16_t>(selector.listRows),
           attrs.attrWindowFrame, COUNT_CHARACTERS, countLine);
  takeCwd(path);
}

// One step of the list cursor; `down` false is up. Scrolls the box at its edges.
void moveListCursor(bool down) {
  const uint16_t rows = selector.listRows;
  if (down) {
    const uint16_t below = static_cast<uint16_t>(selector.firstShown + selector.cursorRow + 1);
    if (selector.cursorRow + 1 < rows && below < selector.entryCount) {
      ++selector.cursorRow;
    } else if (selector.firstShown + rows < selector.entryCount) {
      ++selector.firstShown;
      boxScroll(selector.listSlot, 1);
      drawListRow(static_cast<uint16_t>(rows - 1), false);
    }
  } else {
    if (selector.cursorRow > 0) {
      --selector.cursorRow;
    } else if (selector.firstShown > 0) {
      --selector.firstShown;
      boxScroll(selector.listSlot, -1);
      drawListRow(0, false);
    }
  }
}

void handleListKey(KeyCode key, ShiftState shift) {
  const bool down = key == KEY_CTRL_X || key == KEY_CTRL_C;
  const bool up = key == KEY_CTRL_E || key == KEY_CTRL_R;
  drawCursorRow(false);
  if (!down && !up) {
    selector.listMode = KEYS_TO_INPUT;
    return;
  }
  if (selector.listMode == KEYS_TO_INPUT) {
    selector.listMode = KEYS_TO_LIST;
    selector.cursorRow = 0;
    return;
  }
  moveListCursor(down);
  if (shift & SHIFT_KEY) selector.pendingKey = key;  // the repeat comes without SHIFT
}

constexpr int16_t KEEP_GOING = -2;

// True when the name part (base name and extension as split) holds a byte DOS refuses in a
// name; the wildcards of a mask are not refused, nor the parent's "..", a name DOS knows.
bool nameHasRefusedByte(const SelectorSplitParts& parts) {
  if (parts.baseName[0] == 0 &&
      std::strcmp(reinterpret_cast<const char*>(parts.extension), "..") == 0) {
    return false;
  }
  for (const uint8_t* field : {parts.baseName, parts.extension}) {
    // The extension's own dot is where it begins.
    for (uint16_t i = field == parts.extension ? 1 : 0; field[i] != 0; ++i) {
      const uint8_t byte = field[i];
      if (isLeadByte(byte) && field[i + 1] != 0) {
        ++i;
      } else if (byte < 0x20 || std::strchr("\"+,./:;<=>[\\]|", byte) != nullptr) {
        return true;
      }
    }
  }
  return false;
}

// What RET does with the path: an outcome of selectFile, or KEEP_GOING when the selector stays
// open (a listing, or a message).
int16_t acceptPath(uint8_t* path) {
  if (selector.listMode == KEYS_TO_LIST) {
    const uint8_t* entry =
        dirEntry(static_cast<uint16_t>(selector.firstShown + selector.cursorRow));
    giveKeysToInput();
    if (appendName(path, entry + 1, 12) != 0) {
      messageBox(FRAME_WARNING, textBytes("パス名に誤りがあります"));
      return KEEP_GOING;
    }
  }
  const int16_t split =
      dosSplitPath(path, SelectorSplit.directory, SelectorSplit.baseName, SelectorSplit.extension);
  drawInputLine(path);
  if (split != 0) {
    messageBox(FRAME_WARNING, textBytes("パス名に誤りがあります"));
    return KEEP_GOING;
  }
  int16_t handle = 0;
  const int16_t opened = dosOpenRead(path, &handle);
  if (opened == 0) return handle;
  if (opened == DRIVE_ABORTED) return SELECT_CANCELLED;
  const int16_t probed = dosProbeNew(path);
  if (probed == 0) return SELECT_NEW_FILE;
  if (probed == DRIVE_ABORTED) return SELECT_CANCELLED;
  // A device "exists" but is no file: it would be listed as a mask that matches nothing.
  if (probed == DOS_FILE_EXISTS && dosIsDevice(path)) {
    messageBox(FRAME_WARNING, textBytes(DEVICE_NAME_REFUSED));
    return KEEP_GOING;
  }

  uint8_t before[PATH_BUFFER_SIZE];
  const bool knowBefore = takeCwd(before) == 0;
  uint8_t mask[PATH_BUFFER_SIZE];
  const bool namedDirectory = changeDirTo(path) == 0;
  // A name DOS cannot take is no mask either: it would list nothing without a word. The dots
  // of "." and ".." name directories, which are listed.
  if (!namedDirectory && nameHasRefusedByte(SelectorSplit)) {
    messageBox(FRAME_WARNING, textBytes("パス名に誤りがあります"));
    return KEEP_GOING;
  }
  if (namedDirectory) {
    copyTextFitting(mask, textBytes("*.*"), PATH_BUFFER_SIZE);
  } else if (changeDirTo(SelectorSplit.directory) == 0) {
    // An entry of the name that is no directory and does not open (another user's file the
    // user may not read, a FIFO): as a mask it would only be listed again, without a word.
    if (opened == DOS_ACCESS_DENIED && probed == DOS_FILE_EXISTS &&
        std::strpbrk(reinterpret_cast<const char*>(SelectorSplit.baseName), "*?") == nullptr &&
        std::strpbrk(reinterpret_cast<const char*>(SelectorSplit.extension), "*?") == nullptr) {
      if (knowBefore) changeDirTo(before);
      messageBox(FRAME_WARNING, textBytes(FILE_UNREADABLE));
      return KEEP_GOING;
    }
    copyTextFitting(mask, SelectorSplit.baseName, PATH_BUFFER_SIZE);
    appendText(mask, SelectorSplit.extension, PATH_BUFFER_SIZE);
  } else {
    messageBox(FRAME_WARNING, textBytes("ディレクトリが存在しません"));
    return KEEP_GOING;
  }
  uint8_t cwd[PATH_BUFFER_SIZE];
  if (takeCwd(cwd) != 0) {
    // A directory this deep cannot be named in a path buffer; stay where we were.
    if (knowBefore) changeDirTo(before);
    messageBox(FRAME_WARNING, textBytes("パス名に誤りがあります"));
    return KEEP_GOING;
  }
  // The path as it reads while the list box opens beside it: the directory with "*.*", or the
  // mask alone. The mask is listed relative to the directory just made current.
  if (namedDirectory) {
    copyTextFitting(path, cwd, PATH_BUFFER_SIZE);
    appendText(path, mask, PATH_BUFFER_SIZE);
  } else {
    copyTextFitting(path, mask, PATH_BUFFER_SIZE);
  }
  showListing(path, mask);
  return KEEP_GOING;
}

// One pass of the input line: the key it did not take (KEY_NONE when it took a character). The
// input box can be wider than a path buffer: a character that would not fit is dropped.
KeyCode inputStep(uint8_t* path, ShiftState* shift) {
  copyTextFitting(selector.input, path, SELECTOR_INPUT_BYTES);
  const auto result = lineInputStep(selector.inputSlot,
                                    EditorSettings.AttributeTable.attrWindowText, selector.input);
  *shift = lastShiftState();
  if (textLength(selector.input) <= PATH_CHARACTERS) {
    copyTextFitting(path, selector.input, PATH_BUFFER_SIZE);
  }
  if (result == INPUT_KEY_TAKEN) return KEY_NONE;
  return static_cast<KeyCode>(result);
}

bool isMaskKey(KeyCode key) {
  return key >= KEY_F1 && key <= KEY_F10;
}

}  // namespace

int16_t appendName(uint8_t* path, const uint8_t* name, uint16_t n) {
  uint16_t take = 0;
  while (take < n && name[take] != 0) {
    const uint16_t width = isLeadByte(name[take]) && name[take + 1] != 0 ? 2 : 1;
    if (take + width > n) break;  // a pair is not split at the limit
    take = static_cast<uint16_t>(take + width);
  }
  const uint16_t length = textLength(path);
  uint16_t spaces = 0;
  for (uint16_t i = 0; i < take; ++i) spaces = static_cast<uint16_t>(spaces + (name[i] == ' '));
  const bool whole = length + take <= PATH_CHARACTERS;
  if (!whole && length + take - spaces > PATH_CHARACTERS) return -1;
  uint16_t end = length;
  for (uint16_t i = 0; i < take; ++i) {
    if (!whole && name[i] == ' ') continue;
    path[end++] = name[i];
  }
  path[end] = 0;
  return 0;
}

int16_t makeAbsolute(uint8_t* path) {
  uint8_t result[PATH_BUFFER_SIZE];
  SelectorSplitParts& parts = SelectorSplit;
  if (dosSplitPath(path, parts.directory, parts.baseName, parts.extension) != 0) return -1;
  uint8_t kept[PATH_BUFFER_SIZE];
  if (takeCwd(kept) != 0) return -1;
  changeDirTo(parts.directory);
  const bool resolved = takeCwd(result) == 0;
  changeDirTo(kept);
  if (!resolved) return -1;
  if (textLength(result) + textLength(parts.baseName) + textLength(parts.extension) >
      PATH_CHARACTERS) {
    return -1;
  }
  appendText(result, parts.baseName, PATH_BUFFER_SIZE);
  // A lone dot is no extension, as DOS reads the name.
  if (textLength(parts.extension) > 1) appendText(result, parts.extension, PATH_BUFFER_SIZE);
  copyTextFitting(path, result, PATH_BUFFER_SIZE);
  return 0;
}

int16_t selectFile(uint8_t* path) {
  const AttributeCodes& attrs = EditorSettings.AttributeTable;
  path[PATH_CHARACTERS] = 0;
  const bool knowSaved = takeCwd(SavedCwd) == 0;
  changeDirTo(SelectorDir);
  takeCwd(SelectorDir);

  selector.inputSlot = openBox(INPUT_BOX_COLUMN, INPUT_BOX_ROW,
                               static_cast<uint16_t>(EditorSettings.screenColumns - 16), 1,
                               attrs.attrWindowFrame, attrs.attrWindowText);
  boxTitle(selector.inputSlot, textBytes(" ファイル名入力 "));
  if (selector.maskLabels.isNull()) selector.maskLabels = farDataReserve(KEY_LABEL_SET_BYTES);
  std::memcpy(farPtr(selector.maskLabels), MaskTable, KEY_LABEL_SET_BYTES);
  setKeyLabels(selector.maskLabels);

  selector.listSlot = -1;
  selector.listMode = NO_LIST;
  selector.cursorRow = selector.firstShown = selector.entryCount = 0;
  selector.pendingKey = KEY_NONE;
  if (path[0] == 0) {
    copyTextFitting(path, SelectorDir, PATH_BUFFER_SIZE);
  } else {
    selector.pendingKey = KEY_RETURN;
  }

  int16_t outcome = KEEP_GOING;
  while (outcome == KEEP_GOING) {
    drawCursorRow(true);
    KeyCode key = selector.pendingKey;
    ShiftState shift = 0;
    selector.pendingKey = KEY_NONE;
    if (key == KEY_NONE) key = inputStep(path, &shift);

    if (isMaskKey(key)) {
      const uint16_t index = static_cast<uint16_t>(key - KEY_F1);
      const int16_t appended =
          appendName(path, MaskTable + index * MASK_LABEL_BYTES + 1, MASK_CHARACTERS);
      giveKeysToInput();
      if (appended != 0) {
        messageBox(FRAME_WARNING, textBytes("パス名に誤りがあります"));
        continue;
      }
      key = KEY_RETURN;
    }
    if (key == KEY_RETURN) {
      outcome = acceptPath(path);
      if (outcome >= SELECT_NEW_FILE && makeAbsolute(path) != 0) {
        // Its absolute path would not fit: the name cannot be kept for saving either.
        if (outcome > 0) static_cast<void>(dosClose(outcome));  // a read handle, unread
        messageBox(FRAME_WARNING, textBytes("パス名に誤りがあります"));
        outcome = KEEP_GOING;
      }
    } else if (key == KEY_ESC) {
      if (selector.listMode == KEYS_TO_LIST) {
        giveKeysToInput();
      } else {
        outcome = SELECT_CANCELLED;
      }
    } else if (selector.listMode != NO_LIST && selector.entryCount > 0) {
      handleListKey(key, shift);
    }
  }

  if (outcome != SELECT_CANCELLED) takeCwd(SelectorDir);
  if (selector.listSlot >= 0) closeBox(selector.listSlot);
  closeBox(selector.inputSlot);
  if (knowSaved) changeDirTo(SavedCwd);
  return outcome;
}

void resetFileSelector() {
  std::memset(SavedCwd, 0, sizeof SavedCwd);
  std::memset(&SelectorSplit, 0, sizeof SelectorSplit);
  selector = SelectorState{};
  selector.listSlot = -1;
}
