// Search, replace and go-to-line.
//
// Owns the SearchBuffer and ReplaceBuffer (StoredLine form, byte 0 always LINE_CRLF), the items
// of the F3 menu and the two small boxes. The search walks the text's line list from the current
// line with lineNext / linePrev and, when nothing is found, puts the current line back on the
// cursor row, so a failed search leaves the text, its view and its cursor exactly as they were.
#include "edit/search.h"

#include <cstring>

#include "base/line_buffer.h"
#include "base/settings.h"
#include "base/sjis_strings.h"
#include "display/pane_rendering.h"
#include "display/panes.h"
#include "display/screen_writer.h"
#include "edit/cursor_editing.h"
#include "ui/dialogs.h"
#include "ui/menus.h"

uint8_t SearchBuffer[SEARCH_BUFFER_BYTES];
uint8_t ReplaceBuffer[SEARCH_BUFFER_BYTES];
uint8_t SEARCH_MENU_ITEMS[SEARCH_MENU_WIDTH * SEARCH_MENU_ITEM_COUNT];

namespace {

constexpr KeyCode KEY_RETURN = 0x0D;
constexpr KeyCode KEY_SPACE = 0x20;
constexpr KeyCode KEY_ESCAPE = 0x1B;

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

// The byte after the character starting at index: a lead byte takes the next byte as its second
// byte, unless that is the line's NUL.
uint16_t nextCharacterStart(const uint8_t* line, uint16_t index) {
  if (isLeadByte(line[index]) && line[index + 1] != 0) return static_cast<uint16_t>(index + 2);
  return static_cast<uint16_t>(index + 1);
}

// The pattern's bytes stand at line[index]; the line's NUL never equals a pattern byte, so a
// comparison stops at the line's end.
bool patternAt(const uint8_t* line, uint16_t index, const uint8_t* pattern) {
  for (uint16_t k = 0; pattern[k] != 0; ++k) {
    if (line[index + k] != pattern[k]) return false;
  }
  return true;
}

// Whether the pattern's bytes begin anywhere in [from, before) of the line, at a character start
// or not. Where they do not, no character start holds the pattern: the C library's search says
// so at once, where walking the characters would test every one (a search through a whole text
// misses on nearly every line).
bool bytesBeginBefore(const uint8_t* line, uint16_t from, uint16_t before, const uint8_t* pattern) {
  const size_t length = std::strlen(reinterpret_cast<const char*>(line));
  if (from >= length) return false;
  const void* found = memmem(line + from, length - from, pattern,
                             std::strlen(reinterpret_cast<const char*>(pattern)));
  return found != nullptr && static_cast<const uint8_t*>(found) - line < before;
}

}  // namespace

uint16_t findInLine(const uint8_t* storedLine, const uint8_t* pattern, uint16_t start,
                    int16_t direction) {
  if (!bytesBeginBefore(storedLine, direction == SEARCH_FORWARD ? start + 1u : 1u,
                        direction == SEARCH_FORWARD ? 0xFFFF : start, pattern)) {
    return 0;
  }
  if (direction == SEARCH_FORWARD) {
    // From the kind byte (never a lead byte) the first step lands on the first character.
    uint16_t i = start;
    while (storedLine[i] != 0) {
      i = nextCharacterStart(storedLine, i);
      if (storedLine[i] != 0 && patternAt(storedLine, i, pattern)) return i;
    }
    return 0;
  }
  // Backward: character starts are only known by walking from the first character, so the walk
  // keeps the last start below `start` that matched.
  uint16_t found = 0;
  for (uint16_t i = 1; i < start && storedLine[i] != 0; i = nextCharacterStart(storedLine, i)) {
    if (patternAt(storedLine, i, pattern)) found = i;
  }
  return found;
}

int16_t findNext(TextId t, int16_t direction) {
  const uint8_t* pattern = SearchBuffer + 1;
  if (pattern[0] == 0) return -1;
  Pane& pane = panes[t];
  uint16_t start = textState[t].cursorByte;
  auto lineNumber = static_cast<uint16_t>(pane.topLineNumber + pane.cursorRow);
  uint16_t hit = 0;
  while (true) {
    const uint8_t* line = lineText(t);
    hit = findInLine(line, pattern, start, direction == SEARCH_FORWARD ? SEARCH_FORWARD : 0);
    if (hit != 0) break;
    if (direction == SEARCH_FORWARD) {
      if (lineNext(t) != 0) break;
      ++lineNumber;
      start = 0;
    } else {
      if (linePrev(t) != 0) break;
      --lineNumber;
      // Past the line's NUL, so that every character of it is a candidate.
      start = static_cast<uint16_t>(textLength(lineText(t)) + 1);
    }
  }
  if (hit == 0) {
    lineAtRow(t, static_cast<uint16_t>(pane.cursorRow));
    return -1;
  }

  const uint16_t column = displayColumnAt(lineText(t), hit);
  textState[t].cursorByte = hit;
  jumpTo(t, lineNumber, column);

  // The hit in the range colour, cut at the pane's right edge; the main loop redraws the pane
  // before it handles the next key.
  const uint16_t width = expandLine(SearchBuffer);
  const auto room = static_cast<uint16_t>(textColumns(t) - pane.cursorColumn);
  setWritePosition(
      static_cast<uint16_t>(pane.originColumn + EditorSettings.lineNumberColumns +
                            pane.cursorColumn),
      static_cast<uint16_t>(pane.originRow + 1 + EditorSettings.gaugeRows + pane.cursorRow));
  writeCells(EditorSettings.AttributeTable.attrRangeText, minUnsigned(width, room), LineBuffer, 1);
  redrawRequested = 1;
  return 0;
}

int16_t findOrReport(TextId t, int16_t direction) {
  if (findNext(t, direction) == 0) return 0;
  messageBox(FRAME_NOTICE, textBytes(NOT_FOUND_MESSAGE));
  return -1;
}

int16_t replaceAtCursor(TextId t) {
  const uint8_t* pattern = SearchBuffer + 1;
  const uint8_t* replacement = ReplaceBuffer + 1;
  const uint16_t p = textState[t].cursorByte;
  uint8_t* line = loadEditBuffer(t);
  // Only a hit under the cursor is replaced, so no other bytes are ever lost.
  if (pattern[0] == 0 || line[p] == 0 || !patternAt(line, p, pattern)) return -1;
  dropPrefix(line + p, static_cast<int16_t>(textLength(pattern)));
  const uint16_t replacementBytes = textLength(replacement);
  if (replacementBytes > 0) {
    openGap(line + p, replacementBytes);
    std::memcpy(line + p, replacement, replacementBytes);
  }
  if (refoldLine(t) != 0) return -1;

  // Over the replacement: one step a character; where the re-cut moved the rest of it to the
  // continuation line, the step that only wraps there does not count.
  for (uint16_t i = 0; replacement[i] != 0; i = nextCharacterStart(replacement, i)) {
    const uint8_t* current = lineText(t);
    if (current[textState[t].cursorByte] == 0) {
      if (current[0] != LINE_CONTINUED) break;
      cursorRight(t);
    }
    cursorRight(t);
  }
  cursorLeft(t);
  return 0;
}

int16_t askLineNumber(TextId /*t*/, int16_t column, int16_t row) {
  InputLine[0] = 0;
  const AttributeCodes& colours = EditorSettings.AttributeTable;
  const int16_t box =
      openBoxClamped(column, row, 20, 1, colours.attrWindowFrame, colours.attrWindowText);
  boxTitle(box, textBytes(" 移動する行番号 "));
  blankKeyLabels();
  int32_t key = 0;
  do {
    key = lineInputStep(box, colours.attrWindowText, InputLine);
  } while (key != KEY_RETURN && key != KEY_ESCAPE);
  closeBox(box);
  if (key == KEY_ESCAPE) return -1;
  // A typed 65535 would read as ESC's -1 and leave the menu open; -2 moves nothing as well.
  const auto typed = static_cast<int16_t>(parseDecimal(InputLine));
  return typed == -1 ? static_cast<int16_t>(-2) : typed;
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
  } while (key != KEY_RETURN && key != KEY_SPACE && key != KEY_ESCAPE);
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
        runMenu(menu, SEARCH_MENU_WIDTH, SEARCH_MENU_ITEM_COUNT, SEARCH_MENU_ITEMS, keyF(3));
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
        if (count > 0) textState[t].modified = 1;
        return 0;
      }
      case CHOICE_FIRST_LINE:
        closeBox(menu);
        jumpToLine(t, 0);
        return 0;
      case CHOICE_LINE_NUMBER: {
        const int16_t n =
            askLineNumber(t, static_cast<int16_t>((EditorSettings.screenColumns - 22) / 2),
                          static_cast<int16_t>(EditorSettings.screenRows / 2));
        if (n == -1) continue;
        closeBox(menu);
        // 16-bit: 0 (or an empty input) moves nothing, 32,768 goes to the last line.
        jumpToLine(t, static_cast<int16_t>(n - 1));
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
        return choice == keyF(1) || choice == keyF(2) ? static_cast<KeyCode>(choice) : 0;
    }
  }
}

void resetSearch() {
  std::memset(SearchBuffer, 0, sizeof SearchBuffer);
  std::memset(ReplaceBuffer, 0, sizeof ReplaceBuffer);
  SearchBuffer[0] = LINE_CRLF;
  ReplaceBuffer[0] = LINE_CRLF;
  for (uint16_t i = 0; i < SEARCH_MENU_ITEM_COUNT; ++i) {
    std::memcpy(SEARCH_MENU_ITEMS + i * SEARCH_MENU_WIDTH, MENU_ITEM_TEXTS[i], SEARCH_MENU_WIDTH);
  }
}
