// Search, replace and go-to-line.
//
// Owns the SearchBuffer and ReplaceBuffer (StoredLine form, byte 0 always LINE_CRLF), the items
// of the F3 menu and the two small boxes. The search walks the text's line list from the current
// line with lineNext / linePrev and, when nothing is found, puts the current line back on the
// cursor row, so a failed search leaves the text, its view and its cursor exactly as they were.
#include "edit/search.h"

#include <cstring>

#include "core/settings.h"
#include "display/pane_rendering.h"
#include "display/panes.h"
#include "display/screen_writer.h"
#include "display/strings/sjis_strings.h"
#include "files/line_buffer.h"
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

}  // namespace

uint16_t findInLine(const uint8_t* storedLine, const uint8_t* pattern, uint16_t start,
                    int16_t direction) {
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
  return static_cast<int16_t>(parseDecimal(InputLine));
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

void resetSearch() {
  std::memset(SearchBuffer, 0, sizeof SearchBuffer);
  std::memset(ReplaceBuffer, 0, sizeof ReplaceBuffer);
  SearchBuffer[0] = LINE_CRLF;
  ReplaceBuffer[0] = LINE_CRLF;
}
