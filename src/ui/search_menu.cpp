// The F3 menu and its boxes over the search of edit/search.cpp. The menu's items are built once
// and item 6's digits rewritten each time it opens; the strings it asks for are the search's
// SearchBuffer and ReplaceBuffer.
#include "ui/search_menu.h"

#include <cstring>

#include "base/settings.h"
#include "base/sjis_strings.h"
#include "edit/cursor_editing.h"
#include "edit/search.h"
#include "ui/dialogs.h"
#include "ui/menus.h"

uint8_t SEARCH_MENU_ITEMS[SEARCH_MENU_WIDTH * SEARCH_MENU_ITEM_COUNT];

namespace {

const char* const NOT_FOUND_MESSAGE = "検索・置換文字列が見つかりません";
const char* const MENU_TITLE = " 検索・置換・移動 ";

// The menu's items as built; item 6's five digits are rewritten each time the menu opens.
const char* const MENU_ITEM_TEXTS[SEARCH_MENU_ITEM_COUNT] = {
    "F 文字列の前方検索  [↓]",  "R 文字列の後方検索  [↑]",  "C 文字列の確認付き置換  ",
    "A 文字列の連続置換      ", "T 最初の行へ移動        ", "Q 指定する行へ移動      ",
    "J 直前の行へ復帰 [00000]", "B 最後の行へ移動        ",
};
static_assert(sizeof("F 文字列の前方検索  [↓]") - 1 == SEARCH_MENU_WIDTH);
static_assert(sizeof("C 文字列の確認付き置換  ") - 1 == SEARCH_MENU_WIDTH);
static_assert(sizeof("J 直前の行へ復帰 [00000]") - 1 == SEARCH_MENU_WIDTH);

constexpr uint16_t MARK_FIELD_ITEM = 6;
constexpr uint16_t MARK_FIELD_LAST_DIGIT = SEARCH_MENU_WIDTH - 2;  // before the ']'
constexpr uint16_t MARK_FIELD_DIGITS = 5;

// What the menu's items stand for.
enum SearchMenuChoice : int32_t {
  CHOICE_FIND_FORWARD = 0,
  CHOICE_FIND_BACKWARD = 1,
  CHOICE_REPLACE_ASKING = 2,
  CHOICE_REPLACE_ALL = 3,
  CHOICE_FIRST_LINE = 4,
  CHOICE_LINE_NUMBER = 5,
  CHOICE_MARKED_LINE = 6,
  CHOICE_LAST_LINE = 7,
};

constexpr int16_t LAST_LINE = 32767;  // jumpToLine stops at the text's last line
}  // namespace

int16_t findOrReport(TextId t, int16_t direction) {
  if (findNext(t, direction) == 0) return 0;
  messageBox(FRAME_NOTICE, textBytes(NOT_FOUND_MESSAGE));
  return -1;
}

int16_t askLineNumber(int16_t column, int16_t row, uint16_t* lineNumber) {
  InputLine[0] = 0;
  const AttributeCodes& colours = EditorSettings.AttributeTable;
  const int16_t box =
      openBoxClamped(column, row, 20, 1, colours.attrWindowFrame, colours.attrWindowText);
  boxTitle(box, textBytes(" 移動する行番号 "));
  blankKeyLabels();
  int32_t key = 0;
  do {
    key = lineInputStep(box, colours.attrWindowText, InputLine);
  } while (key != KEY_RETURN && key != KEY_ESC);
  closeBox(box);
  if (key == KEY_ESC) return -1;
  *lineNumber = parseDecimal(InputLine);
  return 0;
}

KeyCode askReplace(int16_t column, int16_t row) {
  // Away from the hit: above it when the cursor is low on the screen.
  const int16_t boxRow = row >= 12 ? static_cast<int16_t>(row - 4) : static_cast<int16_t>(row + 3);
  const int16_t box = openBoxClamped(column, boxRow, 35, 1, FRAME_NOTICE, 0x07);
  blankKeyLabels();
  boxWriteCentred(box, 0, 0x07, textBytes("置換<Ret>，次へ<Space>，中止<ESC>"));
  KeyCode key = 0;
  do {
    key = readKey();
  } while (key != KEY_RETURN && key != KEY_SPACE && key != KEY_ESC);
  closeBox(box);
  return key;
}

namespace {

void prepareMarkField(TextId t) {
  uint8_t* item = SEARCH_MENU_ITEMS + MARK_FIELD_ITEM * SEARCH_MENU_WIDTH;
  uint8_t* lastDigit = item + MARK_FIELD_LAST_DIGIT;
  std::memset(lastDigit + 1 - MARK_FIELD_DIGITS, '0', MARK_FIELD_DIGITS);
  formatDecimal(static_cast<uint16_t>(markLineNumber(t) + 1), lastDigit);
}

// Replaces every hit from the cursor on, asking at each when `asking`; the number replaced.
uint32_t replaceRun(TextId t, bool asking) {
  uint32_t count = 0;
  while (findNext(t, SEARCH_FORWARD) == 0) {
    if (asking) {
      const KeyCode answer = askReplace(menuColumnAtCursor(t), menuRowAtCursor(t));
      if (answer == REPLACE_STOP) break;
      if (answer == REPLACE_SKIP) continue;
    }
    // Without memory for the changed line the run ends; that hit is not counted.
    if (replaceAtCursor(t) != 0) break;
    ++count;
  }
  return count;
}

// "    0 個の文字列を置換しました" with the count right-aligned over its first five characters
// (a count of more than five digits takes the room it needs).
void reportReplacements(uint32_t count) {
  const char* message = "    0 個の文字列を置換しました";
  uint8_t text[64];
  uint8_t digits[12];
  uint16_t digitCount = 0;
  do {
    digits[digitCount++] = static_cast<uint8_t>('0' + count % 10);
    count /= 10;
  } while (count > 0);
  uint16_t length = 0;
  for (uint16_t pad = digitCount; pad < 5; ++pad) text[length++] = ' ';
  while (digitCount > 0) text[length++] = digits[--digitCount];
  copyText(text + length, textBytes(message) + 5, static_cast<uint16_t>(sizeof text - length));
  messageBox(FRAME_NOTICE, text);
}

// Asks for the search string, and for the replacement when `replacing`: false when the user
// left an input with ESC (a search string confirmed with Return stays stored).
bool askStrings(bool replacing) {
  InputLine[0] = 0;
  int16_t first = BOX_REFUSED;
  KeyCode answer = inputDialog(8, 5, textBytes(replacing ? " 置換前の文字列 " : " 検索する文字列 "),
                               SearchBuffer + 1, 1, &first);
  if (replacing && answer == INPUT_ACCEPTED) {
    InputLine[0] = 0;
    int16_t second = BOX_REFUSED;
    answer = inputDialog(8, 11, textBytes(" 置換後の文字列 "), ReplaceBuffer + 1, 1, &second);
    closeBox(second);
  }
  closeBox(first);
  return answer == INPUT_ACCEPTED;
}

}  // namespace

KeyCode searchMenu(TextId t) {
  prepareMarkField(t);
  const int16_t menu = openMenuAtCursor(t, SEARCH_MENU_WIDTH, SEARCH_MENU_ITEM_COUNT,
                                        textBytes(MENU_TITLE), SEARCH_MENU_ITEMS);
  while (true) {
    const int32_t choice =
        runMenu(menu, SEARCH_MENU_WIDTH, SEARCH_MENU_ITEM_COUNT, SEARCH_MENU_ITEMS, KEY_F3);
    switch (choice) {
      case CHOICE_FIND_FORWARD:
      case CHOICE_FIND_BACKWARD:
        if (!askStrings(false)) continue;
        closeBox(menu);
        markSet(t);
        findOrReport(t, choice == CHOICE_FIND_FORWARD ? SEARCH_FORWARD : SEARCH_BACKWARD);
        return 0;
      case CHOICE_REPLACE_ASKING:
      case CHOICE_REPLACE_ALL: {
        if (!askStrings(true)) continue;
        closeBox(menu);
        markSet(t);
        const uint32_t count = replaceRun(t, choice == CHOICE_REPLACE_ASKING);
        reportReplacements(count);
        if (count > 0) textSetModified(t);
        return 0;
      }
      case CHOICE_FIRST_LINE:
        closeBox(menu);
        jumpToLine(t, 0);
        return 0;
      case CHOICE_LINE_NUMBER: {
        uint16_t lineNumber = 0;
        if (askLineNumber(static_cast<int16_t>((EditorSettings.screenColumns - 22) / 2),
                          static_cast<int16_t>(EditorSettings.screenRows / 2), &lineNumber) != 0) {
          continue;
        }
        closeBox(menu);
        // 16-bit: 0 (or an empty input) and 32,769 on move nothing, 32,768 goes to the last line.
        jumpToLine(t, static_cast<int16_t>(lineNumber - 1));
        return 0;
      }
      case CHOICE_MARKED_LINE:
        closeBox(menu);
        jumpToLine(t, static_cast<int16_t>(markLineNumber(t)));
        return 0;
      case CHOICE_LAST_LINE:
        closeBox(menu);
        jumpToLine(t, LAST_LINE);
        return 0;
      default:
        closeBox(menu);
        return choice == KEY_F1 || choice == KEY_F2 ? static_cast<KeyCode>(choice) : 0;
    }
  }
}

void resetSearchMenu() {
  for (uint16_t i = 0; i < SEARCH_MENU_ITEM_COUNT; ++i) {
    std::memcpy(SEARCH_MENU_ITEMS + i * SEARCH_MENU_WIDTH, MENU_ITEM_TEXTS[i], SEARCH_MENU_WIDTH);
  }
}
