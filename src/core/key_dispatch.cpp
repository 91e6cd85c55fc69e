// The editing-key tables and the routine behind each row operation.
//
// The editor programs the PC-98 editing keys to send control codes, so each dedicated key and its
// control-key twin arrive here as one KeyCode: ↑ 05h like CTRL+E, ← 13h like CTRL+S, → 04h like
// CTRL+D, ↓ 18h like CTRL+X, ROLL UP 03h like CTRL+C, ROLL DOWN 12h like CTRL+R, INS 0Fh like
// CTRL+O, DEL 07h like CTRL+G.
#include "core/key_dispatch.h"

#include "base/settings.h"
#include "display/pane_layout.h"
#include "display/pane_rendering.h"
#include "display/panes.h"
#include "display/screen_writer.h"
#include "edit/cursor_editing.h"
#include "edit/line_operations.h"
#include "ui/menus.h"
#include "ui/search_menu.h"

namespace {

constexpr KeyRow CURSOR_KEYS[] = {
    {0x01, WHEN_ALWAYS, KEY_CURSOR_LINE_START},      // CTRL+A
    {0x02, WHEN_ALWAYS, KEY_JUMP_TO_LAST_LINE},      // CTRL+B
    {0x03, WHEN_ALWAYS, KEY_PAGE_DOWN_HALF},         // CTRL+C, ROLL UP
    {0x04, WHEN_GRPH, KEY_SPLIT_LINE_RIGHT},         // CTRL+D, →
    {0x04, WHEN_SHIFT, KEY_CURSOR_LINE_END},         //
    {0x04, WHEN_ALWAYS, KEY_CURSOR_RIGHT},           //
    {0x05, WHEN_GRPH, KEY_SPLIT_LINE_UP},            // CTRL+E, ↑
    {0x05, WHEN_SHIFT, KEY_PAGE_UP_THREE},           //
    {0x05, WHEN_ALWAYS, KEY_CURSOR_UP},              //
    {0x06, WHEN_ALWAYS, KEY_CURSOR_LINE_END},        // CTRL+F
    {0x09, WHEN_OVERWRITE, KEY_CURSOR_TO_NEXT_TAB},  // TAB; typed in insert mode
    {0x0A, WHEN_CTRL, KEY_JUMP_TO_MARK},             // CTRL+J
    {0x0A, WHEN_ALWAYS, KEY_JUMP_TO_FIRST_LINE},     //
    {0x11, WHEN_ALWAYS, KEY_ASK_LINE_NUMBER},        // CTRL+Q
    {0x12, WHEN_ALWAYS, KEY_PAGE_UP_HALF},           // CTRL+R, ROLL DOWN
    {0x13, WHEN_GRPH, KEY_SPLIT_LINE_LEFT},          // CTRL+S, ←
    {0x13, WHEN_SHIFT, KEY_CURSOR_LINE_START},       //
    {0x13, WHEN_ALWAYS, KEY_CURSOR_LEFT},            //
    {0x14, WHEN_ALWAYS, KEY_JUMP_TO_FIRST_LINE},     // CTRL+T
    {0x16, WHEN_ALWAYS, KEY_BEEP},                   // CTRL+V
    {0x17, WHEN_ALWAYS, KEY_PAGE_UP_THREE},          // CTRL+W
    {0x18, WHEN_GRPH, KEY_SPLIT_LINE_DOWN},          // CTRL+X, ↓
    {0x18, WHEN_SHIFT, KEY_PAGE_DOWN_THREE},         //
    {0x18, WHEN_ALWAYS, KEY_CURSOR_DOWN},            //
    {0x1A, WHEN_ALWAYS, KEY_PAGE_DOWN_THREE},        // CTRL+Z
    {0x1E, WHEN_ALWAYS, KEY_MARK_SET},               // CTRL+^
};

constexpr KeyRow EDIT_KEYS[] = {
    {0x07, WHEN_SHIFT, KEY_DELETE_LINE},            // CTRL+G, DEL
    {0x07, WHEN_ALWAYS, KEY_DELETE_CHAR},           //
    {0x08, WHEN_ALWAYS, KEY_BACKSPACE},             // CTRL+H, BS
    {0x0B, WHEN_ALWAYS, KEY_DELETE_TO_LINE_END},    // CTRL+K
    {0x0C, WHEN_ALWAYS, KEY_UNDELETE_LINE},         // CTRL+L
    {0x0D, WHEN_SHIFT, KEY_TOGGLE_LINE_KIND},       // CTRL+M, RETURN
    {0x0D, WHEN_INSERT, KEY_SPLIT_LINE},            //
    {0x0D, WHEN_OVERWRITE, KEY_RETURN_OVERWRITE},   //
    {0x0E, WHEN_ALWAYS, KEY_HAND_BACK},             // CTRL+N
    {0x0F, WHEN_SHIFT, KEY_INSERT_EMPTY_LINE},      // CTRL+O, INS
    {0x0F, WHEN_ALWAYS, KEY_TOGGLE_OVERWRITE},      //
    {0x10, WHEN_ALWAYS, KEY_HAND_BACK},             // CTRL+P
    {0x15, WHEN_ALWAYS, KEY_DELETE_TO_LINE_START},  // CTRL+U
    {0x19, WHEN_ALWAYS, KEY_DELETE_LINE},           // CTRL+Y
    {0x1B, WHEN_CTRL, KEY_UPPER_CASE_CHAR},         // ESC
    {0x1B, WHEN_ALWAYS, KEY_HAND_BACK},             // the file menu
    {0x1D, WHEN_ALWAYS, KEY_LOWER_CASE_CHAR},       // CTRL+]
};

bool conditionHolds(KeyCondition condition, ShiftState shift) {
  switch (condition) {
    case WHEN_ALWAYS:
      return true;
    case WHEN_GRPH:
      return (shift & GRPH_KEY) != 0;
    case WHEN_SHIFT:
      return (shift & SHIFT_KEY) != 0;
    case WHEN_CTRL:
      return (shift & CTRL_KEY) != 0;
    case WHEN_OVERWRITE:
      return EditorSettings.overwriteMode != 0;
    case WHEN_INSERT:
      return EditorSettings.overwriteMode == 0;
  }
  return false;
}

template <size_t N>
KeyOperation findOperation(const KeyRow (&rows)[N], KeyCode key, ShiftState shift,
                           KeyOperation otherwise) {
  for (const KeyRow& row : rows) {
    if (row.key == key && conditionHolds(row.condition, shift)) return row.operation;
  }
  return otherwise;
}

// Half of the pane's text rows.
uint16_t halfPane(TextId t) {
  return static_cast<uint16_t>(textRows(t) / 2);
}

// The text's line that the cursor stands on, 0-based.
int16_t cursorLineNumber(TextId t) {
  return static_cast<int16_t>(panes[t].topLineNumber + panes[t].cursorRow);
}

void doNothing(TextId, KeyCode) {}
void doCursorLineStart(TextId t, KeyCode) {
  cursorLineStart(t);
}
void doCursorLineEnd(TextId t, KeyCode) {
  cursorLineEnd(t);
}
void doCursorLeft(TextId t, KeyCode) {
  cursorLeft(t);
}
void doCursorRight(TextId t, KeyCode) {
  cursorRight(t);
}
void doCursorUp(TextId t, KeyCode) {
  cursorUp(t);
}
void doCursorDown(TextId t, KeyCode) {
  cursorDown(t);
}
void doCursorToNextTab(TextId t, KeyCode) {
  cursorToNextTab(t);
}
void doPageUpThree(TextId t, KeyCode) {
  pageUp(t, 3);
}
void doPageDownThree(TextId t, KeyCode) {
  pageDown(t, 3);
}
void doPageUpHalf(TextId t, KeyCode) {
  pageUp(t, halfPane(t));
}
void doPageDownHalf(TextId t, KeyCode) {
  pageDown(t, halfPane(t));
}
void doJumpToFirstLine(TextId t, KeyCode) {
  jumpToLine(t, 0);
}
void doJumpToLastLine(TextId t, KeyCode) {
  jumpToLine(t, 0x7FFF);
}
// The mark is read before the jump, which gives the mark the line the cursor leaves: pressed
// twice, the key comes back to where it started.
void doJumpToMark(TextId t, KeyCode) {
  jumpToLine(t, static_cast<int16_t>(markLineNumber(t)));
}
// The box drops from the cursor; an empty input, 0 or ESC move nothing.
void doAskLineNumber(TextId t, KeyCode) {
  uint16_t lineNumber = 0;
  if (askLineNumber(menuColumnAtCursor(t), menuRowAtCursor(t), &lineNumber) != 0) return;
  jumpToLine(t, static_cast<int16_t>(lineNumber - 1));
}
void doMarkSet(TextId t, KeyCode) {
  markSet(t);
}
void doSplitLineUp(TextId, KeyCode) {
  resizeSplit(SPLIT_UP);
}
void doSplitLineRight(TextId, KeyCode) {
  resizeSplit(SPLIT_RIGHT);
}
void doSplitLineDown(TextId, KeyCode) {
  resizeSplit(SPLIT_DOWN);
}
void doSplitLineLeft(TextId, KeyCode) {
  resizeSplit(SPLIT_LEFT);
}
void doBeep(TextId, KeyCode) {
  beep();
}

void doTypeChar(TextId t, KeyCode key) {
  typeChar(t, key);
}
void doDeleteChar(TextId t, KeyCode) {
  deleteChar(t);
}
// Nothing at the very start of the text; elsewhere back one character (over a line end) and
// delete it.
void doBackspace(TextId t, KeyCode) {
  if (panes[t].hScroll + panes[t].cursorColumn == 0 && cursorLineNumber(t) == 0) return;
  cursorLeft(t);
  deleteChar(t);
}
void doDeleteLine(TextId t, KeyCode) {
  deleteLine(t);
}
void doUndeleteLine(TextId t, KeyCode) {
  undeleteLine(t);
}
void doDeleteToLineEnd(TextId t, KeyCode) {
  deleteToLineEnd(t);
}
void doDeleteToLineStart(TextId t, KeyCode) {
  deleteToLineStart(t);
}
void doSplitLine(TextId t, KeyCode) {
  splitLine(t);
}
void doReturnOverwrite(TextId t, KeyCode) {
  cursorLineStart(t);
  cursorDown(t);
}
void doToggleLineKind(TextId t, KeyCode) {
  toggleLineKind(t);
}
void doInsertEmptyLine(TextId t, KeyCode) {
  static const uint8_t emptyLine[] = {LINE_CRLF, 0};
  insertLine(t, emptyLine);
  cursorLineStart(t);
}
// Both status lines show the mode; a text that is not shown has no status line to draw.
void doToggleOverwrite(TextId, KeyCode) {
  EditorSettings.overwriteMode = EditorSettings.overwriteMode == 0 ? 1 : 0;
  setCursorShape(EditorSettings.overwriteMode == 0 ? CURSOR_SHAPE_INSERT : CURSOR_SHAPE_FULL);
  for (TextId other = 0; other < PANE_COUNT; ++other) {
    if (textIsShown(other)) drawStatusLine(other);
  }
}
void doUpperCaseChar(TextId t, KeyCode) {
  upperCaseChar(t);
  cursorRight(t);
}
void doLowerCaseChar(TextId t, KeyCode) {
  lowerCaseChar(t);
  cursorRight(t);
}

using KeyRoutine = void (*)(TextId t, KeyCode key);

struct OperationRoutine {
  KeyOperation operation;
  KeyRoutine routine;
};

// Indexed by KeyOperation (checked below).
constexpr OperationRoutine KEY_ROUTINES[] = {
    {KEY_HAND_BACK, doNothing},
    {KEY_CURSOR_LINE_START, doCursorLineStart},
    {KEY_CURSOR_LINE_END, doCursorLineEnd},
    {KEY_CURSOR_LEFT, doCursorLeft},
    {KEY_CURSOR_RIGHT, doCursorRight},
    {KEY_CURSOR_UP, doCursorUp},
    {KEY_CURSOR_DOWN, doCursorDown},
    {KEY_CURSOR_TO_NEXT_TAB, doCursorToNextTab},
    {KEY_PAGE_UP_THREE, doPageUpThree},
    {KEY_PAGE_DOWN_THREE, doPageDownThree},
    {KEY_PAGE_UP_HALF, doPageUpHalf},
    {KEY_PAGE_DOWN_HALF, doPageDownHalf},
    {KEY_JUMP_TO_FIRST_LINE, doJumpToFirstLine},
    {KEY_JUMP_TO_LAST_LINE, doJumpToLastLine},
    {KEY_JUMP_TO_MARK, doJumpToMark},
    {KEY_ASK_LINE_NUMBER, doAskLineNumber},
    {KEY_MARK_SET, doMarkSet},
    {KEY_SPLIT_LINE_UP, doSplitLineUp},
    {KEY_SPLIT_LINE_RIGHT, doSplitLineRight},
    {KEY_SPLIT_LINE_DOWN, doSplitLineDown},
    {KEY_SPLIT_LINE_LEFT, doSplitLineLeft},
    {KEY_BEEP, doBeep},
    {KEY_TYPE_CHAR, doTypeChar},
    {KEY_DELETE_CHAR, doDeleteChar},
    {KEY_BACKSPACE, doBackspace},
    {KEY_DELETE_LINE, doDeleteLine},
    {KEY_UNDELETE_LINE, doUndeleteLine},
    {KEY_DELETE_TO_LINE_END, doDeleteToLineEnd},
    {KEY_DELETE_TO_LINE_START, doDeleteToLineStart},
    {KEY_SPLIT_LINE, doSplitLine},
    {KEY_RETURN_OVERWRITE, doReturnOverwrite},
    {KEY_TOGGLE_LINE_KIND, doToggleLineKind},
    {KEY_INSERT_EMPTY_LINE, doInsertEmptyLine},
    {KEY_TOGGLE_OVERWRITE, doToggleOverwrite},
    {KEY_UPPER_CASE_CHAR, doUpperCaseChar},
    {KEY_LOWER_CASE_CHAR, doLowerCaseChar},
};

constexpr bool routinesInOrder() {
  if (sizeof KEY_ROUTINES / sizeof KEY_ROUTINES[0] != KEY_OPERATION_COUNT) return false;
  for (int i = 0; i < KEY_OPERATION_COUNT; ++i) {
    if (KEY_ROUTINES[i].operation != i) return false;
  }
  return true;
}
static_assert(routinesInOrder(), "one routine per operation, in the order of KeyOperation");

}  // namespace

KeyOperation cursorKeyOperation(KeyCode key, ShiftState shift) {
  return findOperation(CURSOR_KEYS, key, shift, KEY_HAND_BACK);
}

KeyOperation editKeyOperation(KeyCode key, ShiftState shift) {
  return findOperation(EDIT_KEYS, key, shift, KEY_TYPE_CHAR);
}

bool editOperationSetsModified(KeyOperation operation) {
  return operation != KEY_HAND_BACK && operation != KEY_TOGGLE_OVERWRITE;
}

KeyCode cursorKeyDispatch(TextId t, KeyCode key, ShiftState shift) {
  const KeyOperation operation = cursorKeyOperation(key, shift);
  if (operation == KEY_HAND_BACK) return key;
  KEY_ROUTINES[operation].routine(t, key);
  return 0;
}

KeyCode editKeyDispatch(TextId t, KeyCode key, ShiftState shift) {
  const KeyOperation operation = editKeyOperation(key, shift);
  if (operation == KEY_HAND_BACK) return key;
  KEY_ROUTINES[operation].routine(t, key);
  if (editOperationSetsModified(operation)) textState[t].modified = 1;
  return 0;
}
