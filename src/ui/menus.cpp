// The pull-down menu machine and the one-line input box (see menus.h).
//
// The three label rows are cut from one string in far data: the menu row is its first 60 bytes,
// the blank row the 60 from byte 18, the recall row the 60 from byte 24, which end in "履歴".
#include "ui/menus.h"

#include <cstring>

#include "base/settings.h"
#include "base/sjis_strings.h"
#include "display/panes.h"
#include "display/screen_writer.h"
#include "platform/far_data.h"
#include "ui/dialogs.h"

uint16_t MenuSelection;
uint8_t InputLine[INPUT_LINE_BYTES];

namespace {

constexpr char LABEL_ROWS_HEAD[] = " ﾌｧｲﾙ  環境  移動 ";
constexpr char LABEL_ROWS_TAIL[] = "履歴 ";
constexpr uint16_t LABEL_ROWS_HEAD_BYTES = sizeof LABEL_ROWS_HEAD - 1;
constexpr uint16_t LABEL_ROWS_TAIL_BYTES = sizeof LABEL_ROWS_TAIL - 1;
constexpr uint16_t LABEL_ROWS_GAP_BYTES = 61;
constexpr uint16_t LABEL_ROWS_BYTES =
    LABEL_ROWS_HEAD_BYTES + LABEL_ROWS_GAP_BYTES + LABEL_ROWS_TAIL_BYTES;
static_assert(LABEL_ROWS_HEAD_BYTES == 18 && LABEL_ROWS_BYTES == 84);
constexpr uint16_t BLANK_ROW_OFFSET = 18;
constexpr uint16_t RECALL_ROW_OFFSET = 24;

constexpr int32_t NO_RESULT = -2;

FarAddress labelRows;  // the 84-byte string, reserved at first use

FarAddress labelRowAt(uint16_t offset) {
  if (labelRows.isNull()) {
    labelRows = farDataReserve(LABEL_ROWS_BYTES);
    uint8_t* bytes = farPtr(labelRows);
    std::memcpy(bytes, LABEL_ROWS_HEAD, LABEL_ROWS_HEAD_BYTES);
    std::memset(bytes + LABEL_ROWS_HEAD_BYTES, ' ', LABEL_ROWS_GAP_BYTES);
    std::memcpy(bytes + LABEL_ROWS_HEAD_BYTES + LABEL_ROWS_GAP_BYTES, LABEL_ROWS_TAIL,
                LABEL_ROWS_TAIL_BYTES);
  }
  return FarAddress{labelRows.segment, static_cast<uint16_t>(labelRows.offset + offset)};
}

const uint8_t* itemAt(const uint8_t* items, uint16_t width, uint16_t index) {
  return items + uint32_t{index} * width;
}

void drawItem(int16_t box, uint16_t width, const uint8_t* items, uint16_t index) {
  boxWrite(box, 1, static_cast<int16_t>(index), EditorSettings.AttributeTable.attrWindowText, width,
           itemAt(items, width, index));
}

// The key letter and the description in the selection colour; the blank between them keeps the
// body colour.
void drawHighlight(int16_t box, uint16_t width, const uint8_t* items, uint16_t index) {
  const uint8_t colour = EditorSettings.AttributeTable.attrSelection;
  const uint8_t* item = itemAt(items, width, index);
  boxWrite(box, 1, static_cast<int16_t>(index), colour, 1, item);
  if (width > 2) {
    boxWrite(box, 3, static_cast<int16_t>(index), colour, static_cast<uint16_t>(width - 2),
             item + 2);
  }
}

// The item with key letter `letter` (the later one of two equal letters), or MENU_CANCELLED.
int32_t itemWithLetter(uint16_t width, uint16_t count, const uint8_t* items, uint8_t letter) {
  int32_t found = MENU_CANCELLED;
  for (uint16_t i = 0; i < count; ++i) {
    if (itemAt(items, width, i)[0] == letter) found = i;
  }
  return found;
}

}  // namespace

FarAddress menuLabelRow() {
  return labelRowAt(0);
}
FarAddress blankLabelRow() {
  return labelRowAt(BLANK_ROW_OFFSET);
}
FarAddress recallLabelRow() {
  return labelRowAt(RECALL_ROW_OFFSET);
}

int16_t openMenu(int16_t column, int16_t row, uint16_t width, uint16_t count, const uint8_t* title,
                 const uint8_t* items) {
  const AttributeCodes& attributes = EditorSettings.AttributeTable;
  const int16_t box = openBoxClamped(column, row, static_cast<uint16_t>(width + 2), count,
                                     attributes.attrWindowFrame, attributes.attrWindowText);
  MenuSelection = 0;
  if (box == BOX_REFUSED) return box;
  setKeyLabels(menuLabelRow());
  boxTitle(box, title);
  for (uint16_t i = 0; i < count; ++i) drawItem(box, width, items, i);
  return box;
}

int16_t menuColumnAtCursor(TextId t) {
  const Pane& pane = panes[t];
  return static_cast<int16_t>(pane.originColumn + EditorSettings.lineNumberColumns +
                              pane.cursorColumn);
}

int16_t menuRowAtCursor(TextId t) {
  const Pane& pane = panes[t];
  return static_cast<int16_t>(pane.originRow + 1 + EditorSettings.gaugeRows + pane.cursorRow);
}

int16_t openMenuAtCursor(TextId t, uint16_t width, uint16_t count, const uint8_t* title,
                         const uint8_t* items) {
  return openMenu(menuColumnAtCursor(t), menuRowAtCursor(t), width, count, title, items);
}

int32_t runMenu(int16_t box, uint16_t width, uint16_t count, const uint8_t* items, KeyCode ownKey) {
  // Without a box the user sees nothing to choose from: the menu is cancelled.
  if (box == BOX_REFUSED || count == 0) return MENU_CANCELLED;
  if (MenuSelection >= count) MenuSelection = 0;
  setCursorShape(CURSOR_SHAPE_FULL);
  int32_t result = NO_RESULT;
  for (;;) {
    drawHighlight(box, width, items, MenuSelection);
    if (result != NO_RESULT) {
      placeCursor(0, 0, 0);
      return result;
    }
    boxPlaceCursor(box, 1, static_cast<int16_t>(MenuSelection));
    KeyCode key = readKey();
    if (key < 0x100) key = toUpperAscii(static_cast<uint8_t>(key));
    drawItem(box, width, items, MenuSelection);

    switch (key) {
      case KEY_CTRL_X:
      case KEY_CTRL_C:
        MenuSelection = MenuSelection + 1 < count ? static_cast<uint16_t>(MenuSelection + 1) : 0;
        break;
      case KEY_CTRL_E:
      case KEY_CTRL_R:
        MenuSelection =
            MenuSelection > 0 ? static_cast<uint16_t>(MenuSelection - 1) : uint16_t(count - 1);
        break;
      case KEY_CTRL_D:
        if (ownKey != KEY_F3) result = ownKey + 1;
        break;
      case KEY_CTRL_S:
        if (ownKey != KEY_F1) result = ownKey - 1;
        break;
      case KEY_RETURN:
        result = MenuSelection;
        break;
      case KEY_ESC:
        result = MENU_CANCELLED;
        break;
      case KEY_F1:
      case KEY_F2:
      case KEY_F3:
        result = key;
        break;
      default: {
        // Only a single-byte key names an item: the second byte of a double-byte character or
        // of another function key is no letter the user typed.
        const int32_t item = key < 0x100
                                 ? itemWithLetter(width, count, items, static_cast<uint8_t>(key))
                                 : MENU_CANCELLED;
        if (item != MENU_CANCELLED) MenuSelection = static_cast<uint16_t>(item);
        result = item;
        break;
      }
    }
  }
}

void setOnOff(uint8_t* field, int16_t flag) {
  std::memcpy(field, flag != 0 ? "ON " : "OFF", 3);
}

KeyCode inputDialog(int16_t column, int16_t row, const uint8_t* title, uint8_t* destination,
                    int16_t recall, int16_t* box) {
  const AttributeCodes& attributes = EditorSettings.AttributeTable;
  const int16_t slot = openBoxClamped(column, row, INPUT_FIELD_WIDTH, 1, attributes.attrWindowFrame,
                                      attributes.attrWindowText);
  *box = slot;
  boxTitle(slot, title);
  if (slot != BOX_REFUSED) setKeyLabels(recall != 0 ? recallLabelRow() : blankLabelRow());
  InputLine[INPUT_LINE_BYTES - 1] = 0;  // whatever the caller left, the field ends in the buffer
  for (;;) {
    const int32_t key = lineInputStep(slot, attributes.attrWindowText, InputLine);
    if (key == KEY_RETURN) {
      if (destination != InputLine) copyTextFitting(destination, InputLine, INPUT_LINE_BYTES);
      return INPUT_ACCEPTED;
    }
    if (key == KEY_ESC) return INPUT_CANCELLED;
    if (key == KEY_F10 && recall != 0 && destination != InputLine) {
      copyTextFitting(InputLine, destination, INPUT_LINE_BYTES);
    }
  }
}

void resetMenus() {
  MenuSelection = 0;
  std::memset(InputLine, 0, sizeof InputLine);
  labelRows = FarAddress{};
}
