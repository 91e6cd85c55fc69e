// Boxes and dialogs (see dialogs.h). Geometry of a box with its inside at (x, y), w × h:
// frame x-1..x+w, y-1..y+h; shadow x+1..x+w+2, y..y+h+1 where the frame leaves it; saved
// x-2..x+w+3, y-1..y+h+1. Everything is clipped to the driver's screen above the function-key
// line, so a box near an edge never writes beyond the planes or into the key labels.
#include "ui/dialogs.h"

#include <cstring>

#include "base/settings.h"
#include "base/sjis_strings.h"
#include "display/screen_writer.h"
#include "platform/critical_error_handler.h"
#include "platform/far_data.h"
#include "platform/keyboard.h"
#include "platform/lumen_driver.h"

DialogBox DialogBoxes[DIALOG_BOX_SLOTS];

const char* const DiskErrorMessages[DISK_ERROR_MESSAGE_COUNT] = {
    "ディスクがライトプロテクトされています",
    "ドライブが存在しません",
    "ドライブの準備ができていません",
    "Ｉ／Ｏリクエストコマンドが誤っています",
    "ＣＲＣエラーが発生しました",
    "コマンドパケット長が誤っています",
    "シークエラーが発生しました",
    "存在しないメディアタイプが指定されています",
    "セクタが存在しません",
    "プリンタの用紙切れです",
    "書き込み不良が発生しました",
    "読み込み不良が発生しました",
    "一般的なディスク不良が発生しました",
    "デバイスエラー",
};

namespace {

constexpr uint8_t INSIDE_TEXT_COLOUR = 7;
constexpr uint8_t PROMPT_COLOUR = 2;
constexpr uint16_t MESSAGE_MIN_WIDTH = 16;
constexpr uint16_t ABORT_RETRY_MIN_WIDTH = 29;

FarAddress blankLabels;  // BLANK_LABELS, reserved at first use

struct CellArea {
  uint16_t column, row, width, height;
};

// The part of the rectangle that lies on the screen (above the function-key line).
bool clipToScreen(int32_t column, int32_t row, int32_t width, int32_t height, CellArea& area) {
  const int32_t left = column < 0 ? 0 : column;
  const int32_t top = row < 0 ? 0 : row;
  int32_t right = column + width;
  int32_t bottom = row + height;
  if (right > lumenState.columns) right = lumenState.columns;
  if (bottom > lumenState.rows) bottom = lumenState.rows;
  if (right <= left || bottom <= top) return false;
  area = CellArea{static_cast<uint16_t>(left), static_cast<uint16_t>(top),
                  static_cast<uint16_t>(right - left), static_cast<uint16_t>(bottom - top)};
  return true;
}

void fillClipped(int32_t column, int32_t row, int32_t width, int32_t height, uint8_t colour) {
  CellArea area;
  if (clipToScreen(column, row, width, height, area)) {
    fillRectangle(area.column, area.row, area.width, area.height, colour);
  }
}

const DialogBox* openSlot(int16_t slot) {
  if (slot < 0 || slot >= DIALOG_BOX_SLOTS) return nullptr;
  const DialogBox& box = DialogBoxes[slot];
  return box.column == BOX_SLOT_FREE ? nullptr : &box;
}

// Polls until one of `keys` arrives, giving the time slice away while none is there.
KeyCode waitForOneOf(const KeyCode* keys, uint16_t count) {
  for (;;) {
    const KeyCode key = pollKey();
    if (key == 0) {
      releaseTimeSlice();
      continue;
    }
    for (uint16_t i = 0; i < count; ++i) {
      if (key == keys[i]) return key;
    }
  }
}

uint16_t widestCentredInside() {
  const auto columns = static_cast<uint16_t>(EditorSettings.screenColumns);
  return columns > 6 ? static_cast<uint16_t>(columns - 6) : columns;
}

// A centred box of two inside rows: the text in the first, the prompt in the second. The box is
// never wider than the screen allows; a text that does not fit is cut at the inside's edge.
int16_t openQuestionBox(uint8_t frame, const uint8_t* text, uint16_t minWidth, const char* prompt) {
  const uint16_t length = textLength(text);
  const uint16_t width =
      minUnsigned(static_cast<uint16_t>(maxUnsigned(length, minWidth) + 2), widestCentredInside());
  const int16_t slot = openCentredBox(width, 2, frame, INSIDE_TEXT_COLOUR);
  if (slot == BOX_REFUSED) return slot;
  if (length <= width) {
    boxWriteCentred(slot, 0, INSIDE_TEXT_COLOUR, text);
  } else {
    boxWrite(slot, 0, 0, INSIDE_TEXT_COLOUR, width, text);
  }
  boxWriteCentred(slot, 1, PROMPT_COLOUR, textBytes(prompt));
  beep();
  discardTypeAhead();
  return slot;
}

}  // namespace

void resetDialogs() {
  for (DialogBox& box : DialogBoxes) {
    box = DialogBox{BOX_SLOT_FREE, 0, 0, 0, 0, FarAddress{}};
  }
  blankLabels = FarAddress{};
}

FarAddress blankLabelSet() {
  if (blankLabels.isNull()) {
    blankLabels = farDataReserve(KEY_LABEL_SET_BYTES);
    std::memset(farPtr(blankLabels), ' ', KEY_LABEL_SET_BYTES);
  }
  return blankLabels;
}

int16_t openBox(int16_t column, int16_t row, uint16_t width, uint16_t height, uint8_t frame,
                uint8_t body) {
  int16_t slot = 0;
  while (slot < DIALOG_BOX_SLOTS && DialogBoxes[slot].column != BOX_SLOT_FREE) ++slot;
  if (slot == DIALOG_BOX_SLOTS) return BOX_REFUSED;
  if (column < 0 || row < 0 || column >= lumenState.columns || row >= lumenState.rows) {
    return BOX_REFUSED;
  }
  const int32_t x = column;
  const int32_t y = row;
  const int32_t w = width;
  const int32_t h = height;

  CellArea saved{};
  clipToScreen(x - 2, y - 1, w + 6, h + 3, saved);  // never empty: (x, y) is on the screen
  if (saveRectangle(saved.column, saved.row, saved.width, saved.height) != 0) {
    restoreRectangle();  // takes back the refused record; the screen is untouched
    return BOX_REFUSED;
  }
  placeCursor(0, 0, 0);
  DialogBox& box = DialogBoxes[slot];
  box.column = column;
  box.row = static_cast<uint16_t>(row);
  box.width = width;
  box.height = height;

  fillClipped(x + 1, y, w + 2, h + 2, EditorSettings.AttributeTable.attrShadow);
  fillClipped(x - 1, y - 1, w + 2, h + 2, frame);
  fillClipped(x, y, w, h, body);

  box.savedKeyLabels = setKeyLabels(FarAddress{});
  box.savedCursorShape = setCursorShape(CURSOR_SHAPE_IN_BOX);
  return slot;
}

int16_t openBoxClamped(int16_t column, int16_t row, uint16_t width, uint16_t height, uint8_t frame,
                       uint8_t body) {
  const auto columns = static_cast<uint16_t>(EditorSettings.screenColumns);
  const auto rows = static_cast<uint16_t>(EditorSettings.screenRows);
  const uint16_t x = minUnsigned(maxUnsigned(static_cast<uint16_t>(column), 2),
                                 static_cast<uint16_t>(columns - 6 - width));
  const uint16_t y = minUnsigned(maxUnsigned(static_cast<uint16_t>(row), 2),
                                 static_cast<uint16_t>(rows - 3 - height));
  return openBox(static_cast<int16_t>(x), static_cast<int16_t>(y), width, height, frame, body);
}

int16_t openCentredBox(uint16_t width, uint16_t height, uint8_t frame, uint8_t body) {
  const auto columns = static_cast<uint16_t>(EditorSettings.screenColumns);
  const auto rows = static_cast<uint16_t>(EditorSettings.screenRows);
  const auto x = static_cast<uint16_t>(static_cast<uint16_t>(columns - width) / 2);
  const auto y = static_cast<uint16_t>(static_cast<uint16_t>(rows - height) / 2);
  const int16_t slot =
      openBox(static_cast<int16_t>(x), static_cast<int16_t>(y), width, height, frame, body);
  if (slot != BOX_REFUSED) setKeyLabels(blankLabelSet());
  return slot;
}

void closeBox(int16_t slot) {
  if (openSlot(slot) == nullptr) return;
  DialogBox& box = DialogBoxes[slot];
  setKeyLabels(box.savedKeyLabels);
  setCursorShape(box.savedCursorShape);
  restoreRectangle();
  box.column = BOX_SLOT_FREE;
}

void boxWrite(int16_t slot, int16_t column, int16_t row, uint8_t colour, uint16_t count,
              const uint8_t* text) {
  const DialogBox* box = openSlot(slot);
  if (box == nullptr) return;
  // Writes stay on the box's frame and inside, which closeBox restores: a text wider than the
  // box is cut at the frame instead of being left behind on the screen.
  CellArea frame;
  if (!clipToScreen(int32_t{box->column} - 1, int32_t{box->row} - 1, int32_t{box->width} + 2,
                    int32_t{box->height} + 2, frame)) {
    return;
  }
  int32_t screenColumn = int32_t{box->column} + column;
  const int32_t screenRow = int32_t{box->row} + row;
  int32_t cells = count;
  uint16_t skip = 0;
  if (screenRow < frame.row || screenRow >= frame.row + frame.height) return;
  if (screenColumn < frame.column) {
    // Columns count one per byte, so the cells cut off on the left are bytes to skip.
    skip = static_cast<uint16_t>(frame.column - screenColumn);
    cells -= skip;
    screenColumn = frame.column;
  }
  const int32_t room = frame.column + frame.width - screenColumn;
  if (cells > room) cells = room;
  if (cells <= 0) return;
  setWritePosition(static_cast<uint16_t>(screenColumn), static_cast<uint16_t>(screenRow));
  writeCells(colour, static_cast<uint16_t>(cells), text, skip);
}

void boxWriteCentred(int16_t slot, int16_t row, uint8_t colour, const uint8_t* text) {
  const DialogBox* box = openSlot(slot);
  if (box == nullptr) return;
  const uint16_t length = textLength(text);
  const auto column = static_cast<int16_t>((int32_t{box->width} - length) / 2);
  boxWrite(slot, column, row, colour, length, text);
}

void boxScroll(int16_t slot, int16_t direction) {
  const DialogBox* box = openSlot(slot);
  if (box == nullptr || (direction != 1 && direction != -1)) return;
  CellArea inside;
  if (!clipToScreen(box->column, box->row, box->width, box->height, inside)) return;
  if (inside.height < 2) return;
  const auto moved = static_cast<uint16_t>(inside.height - 1);
  const auto below = static_cast<uint16_t>(inside.row + 1);
  if (direction == 1) {
    moveBlock(inside.column, below, inside.width, moved, inside.column, inside.row);
  } else {
    moveBlock(inside.column, inside.row, inside.width, moved, inside.column, below);
  }
}

void boxClear(int16_t slot, uint8_t colour) {
  const DialogBox* box = openSlot(slot);
  if (box == nullptr) return;
  fillClipped(box->column, box->row, box->width, box->height, colour);
}

void boxPlaceCursor(int16_t slot, int16_t column, int16_t row) {
  const DialogBox* box = openSlot(slot);
  if (box == nullptr) return;
  const int32_t screenColumn = int32_t{box->column} + column;
  const int32_t screenRow = int32_t{box->row} + row;
  if (screenColumn < 0 || screenColumn >= lumenState.columns || screenRow < 0 ||
      screenRow >= lumenState.rows) {
    placeCursor(0, 0, 0);
    return;
  }
  placeCursor(static_cast<uint8_t>(screenColumn), static_cast<uint8_t>(screenRow), 1);
}

void boxTitle(int16_t slot, const uint8_t* text) {
  const DialogBox* box = openSlot(slot);
  if (box == nullptr || box->width <= 4) return;
  boxWrite(slot, 2, -1, EditorSettings.AttributeTable.attrWindowTitle,
           static_cast<uint16_t>(box->width - 4), text);
}

void blankKeyLabels() {
  setKeyLabels(blankLabelSet());
}

int32_t lineInputStep(int16_t slot, uint8_t colour, uint8_t* buffer) {
  const DialogBox* box = openSlot(slot);
  if (box == nullptr) return KEY_ESC;
  const int32_t width = box->width;

  setCursorShape(CURSOR_SHAPE_FULL);
  boxWrite(slot, 0, 0, colour, box->width, buffer);
  // The cells the text takes (its byte length while it fits the field).
  int32_t used = textLength(buffer);
  if (used > width) used = width;
  {
    // Blank the rest of the field after the text.
    const auto rest = static_cast<uint16_t>(width - used);
    if (rest > 0) boxWrite(slot, static_cast<int16_t>(used), 0, colour, rest, nullptr);
  }
  boxPlaceCursor(slot, static_cast<int16_t>(used), 0);

  const KeyCode key = readKey();
  const ShiftState shift = lastShiftState();
  int32_t result = INPUT_KEY_TAKEN;
  const bool literalControl = (shift & (SHIFT_KEY | CTRL_KEY)) == (SHIFT_KEY | CTRL_KEY);

  if (key >= KEY_F1 && key <= KEY_F10) {
    result = key;
  } else if (key == KEY_HOME_CLR) {
    buffer[0] = 0;
    result = key;
  } else if (key < 0x20 && key != KEY_TAB && !literalControl) {
    if (key == KEY_BS && used > 0) {
      --used;
      if (byteClass(buffer, static_cast<uint16_t>(used)) == BYTE_TRAIL) --used;
      buffer[used] = 0;
    }
    result = key;
  } else if (key < KEY_FIRST_DOUBLE_BYTE) {
    if (used < width - 1) {
      buffer[used] = static_cast<uint8_t>(key);
      buffer[used + 1] = 0;
    }
  } else if (used < width - 2) {
    storeDoubleByte(buffer + used, key);
    buffer[used + 2] = 0;
  }
  placeCursor(0, 0, 0);
  return result;
}

void messageBox(uint8_t frame, const uint8_t* text) {
  const int16_t slot = openQuestionBox(frame, text, MESSAGE_MIN_WIDTH, "確認：ＥＳＣキー");
  if (slot == BOX_REFUSED) return;
  constexpr KeyCode keys[] = {KEY_ESC};
  waitForOneOf(keys, 1);
  closeBox(slot);
}

int16_t askYesNo(uint8_t frame, const uint8_t* text) {
  // The inside is at least as wide as the prompt, which is longer than the message box's minimum.
  const char* prompt = "はい<Y,RET>，いいえ<N,ESC>";
  const uint16_t minWidth = maxUnsigned(MESSAGE_MIN_WIDTH, textLength(textBytes(prompt)));
  const int16_t slot = openQuestionBox(frame, text, minWidth, prompt);
  if (slot == BOX_REFUSED) return ANSWER_NO;
  constexpr KeyCode keys[] = {'Y', KEY_RETURN, 'N', KEY_ESC};
  const KeyCode key = waitForOneOf(keys, 4);
  closeBox(slot);
  return key == 'Y' || key == KEY_RETURN ? ANSWER_YES : ANSWER_NO;
}

int16_t askAbortRetry(uint16_t deviceWord, uint16_t code) {
  // Codes past the table (14 and 15) are device errors too.
  if ((deviceWord & 0x8000) != 0 || code >= DISK_ERROR_MESSAGE_COUNT) code = DEVICE_ERROR_CODE;
  const int16_t slot = openQuestionBox(FRAME_WARNING, textBytes(DiskErrorMessages[code]),
                                       ABORT_RETRY_MIN_WIDTH, "中止<A>，もう一度<R>");
  // Without a box the user cannot be asked: the DOS call fails rather than retrying blindly.
  if (slot == BOX_REFUSED) return DRIVE_ABORTED;
  constexpr KeyCode keys[] = {'R', 'A'};
  const KeyCode key = waitForOneOf(keys, 2);
  closeBox(slot);
  return key == 'R' ? static_cast<int16_t>(CRITICAL_ACTION_RETRY) : DRIVE_ABORTED;
}
