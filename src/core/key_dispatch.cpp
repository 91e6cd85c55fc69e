// The editing-key tables: a row per key and variant, carrying its routine.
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

// What must hold of the ShiftState or the mode for a row to apply.
enum KeyCondition : uint8_t {
  WHEN_ALWAYS,     // any ShiftState
  WHEN_GRPH,       // GRPH held
  WHEN_SHIFT,      // SHIFT held, whatever else is
  WHEN_CTRL,       // CTRL held
  WHEN_OVERWRITE,  // overwrite mode
  WHEN_INSERT,     // insert mode
};

// Carries out a row's key on text t.
using KeyRoutine = void (*)(TextId t, KeyCode key);
// The routine of a row whose key goes back to the caller.
constexpr KeyRoutine HAND_BACK = nullptr;

// Whether an editing row's key sets the text's modified flag; the cursor table never sets it.
enum KeyMarks : uint8_t { MARKS_MODIFIED, KEEPS_MODIFIED };

struct KeyRow {
  KeyCode key;
  KeyCondition condition;
  KeyRoutine routine;
  KeyMarks marks = MARKS_MODIFIED;
};

// A row's routine from a procedure of the text alone; what the procedure returns (a cursor that
// could not move) shows on the screen.
template <auto procedure>
void onText(TextId t, KeyCode) {
  static_cast<void>(procedure(t));
}
// A row's routine from a procedure of the text and one fixed argument.
template <auto procedure, auto argument>
void onTextWith(TextId t, KeyCode) {
  procedure(t, argument);
}

// ROLL UP and ROLL DOWN: half of the pane's text rows.
void pageDownHalf(TextId t, KeyCode) {
  pageDown(t, static_cast<uint16_t>(textRows(t) / 2));
}
void pageUpHalf(TextId t, KeyCode) {
  pageUp(t, static_cast<uint16_t>(textRows(t) / 2));
}
// The mark is read before the jump, which gives the mark the line the cursor leaves: pressed
// twice, the key comes back to where it started.
void jumpToMark(TextId t, KeyCode) {
  jumpToLine(t, static_cast<int16_t>(markLineNumber(t)));
}
// The box drops from the cursor; an empty input, 0 or ESC move nothing.
void askLineAndJump(TextId t, KeyCode) {
  uint16_t lineNumber = 0;
  if (askLineNumber(menuColumnAtCursor(t), menuRowAtCursor(t), &lineNumber) != 0) return;
  jumpToLine(t, static_cast<int16_t>(lineNumber - 1));
}
// GRPH with an arrow: the split between the panes moves.
template <int16_t direction>
void moveSplit(TextId, KeyCode) {
  resizeSplit(direction);
}
// CTRL+V does nothing but beep.
void beepOnly(TextId, KeyCode) {
  beep();
}

// Nothing at the very start of the text; elsewhere back one character (over a line end) and
// delete it.
void backspace(TextId t, KeyCode) {
  if (panes[t].hScroll + panes[t].cursorColumn == 0 && cursorLineNumber(t) == 0) return;
  cursorLeft(t);
  deleteChar(t);
}
// RETURN in overwrite mode: to the start of the next line, nothing changes.
void returnInOverwrite(TextId t, KeyCode) {
  cursorLineStart(t);
  cursorDown(t);
}
void insertEmptyLine(TextId t, KeyCode) {
  static const uint8_t emptyLine[] = {LINE_CRLF, 0};
  insertLine(t, emptyLine);
  cursorLineStart(t);
}
// Both status lines show the mode; a text that is not shown has no status line to draw.
void toggleOverwrite(TextId, KeyCode) {
  EditorSettings.overwriteMode = EditorSettings.overwriteMode == 0 ? 1 : 0;
  setCursorShape(EditorSettings.overwriteMode == 0 ? CURSOR_SHAPE_INSERT : CURSOR_SHAPE_FULL);
  for (TextId other = 0; other < PANE_COUNT; ++other) {
    if (textIsShown(other)) drawStatusLine(other);
  }
}
void upperCaseAndOn(TextId t, KeyCode) {
  upperCaseChar(t);
  cursorRight(t);
}
void lowerCaseAndOn(TextId t, KeyCode) {
  lowerCaseChar(t);
  cursorRight(t);
}

constexpr KeyRow CURSOR_KEYS[] = {
    {0x01, WHEN_ALWAYS, onText<cursorLineStart>},         // CTRL+A
    {0x02, WHEN_ALWAYS, onTextWith<jumpToLine, 0x7FFF>},  // CTRL+B
    {0x03, WHEN_ALWAYS, pageDownHalf},                    // CTRL+C, ROLL UP
    {0x04, WHEN_GRPH, moveSplit<SPLIT_RIGHT>},            // CTRL+D, →
    {0x04, WHEN_SHIFT, onText<cursorLineEnd>},            //
    {0x04, WHEN_ALWAYS, onText<cursorRight>},             //
    {0x05, WHEN_GRPH, moveSplit<SPLIT_UP>},               // CTRL+E, ↑
    {0x05, WHEN_SHIFT, onTextWith<pageUp, 3>},            //
    {0x05, WHEN_ALWAYS, onText<cursorUp>},                //
    {0x06, WHEN_ALWAYS, onText<cursorLineEnd>},           // CTRL+F
    {0x09, WHEN_OVERWRITE, onText<cursorToNextTab>},      // TAB; typed in insert mode
    {0x0A, WHEN_CTRL, jumpToMark},                        // CTRL+J
    {0x0A, WHEN_ALWAYS, onTextWith<jumpToLine, 0>},       //
    {0x11, WHEN_ALWAYS, askLineAndJump},                  // CTRL+Q
    {0x12, WHEN_ALWAYS, pageUpHalf},                      // CTRL+R, ROLL DOWN
    {0x13, WHEN_GRPH, moveSplit<SPLIT_LEFT>},             // CTRL+S, ←
    {0x13, WHEN_SHIFT, onText<cursorLineStart>},          //
    {0x13, WHEN_ALWAYS, onText<cursorLeft>},              //
    {0x14, WHEN_ALWAYS, onTextWith<jumpToLine, 0>},       // CTRL+T
    {0x16, WHEN_ALWAYS, beepOnly},                        // CTRL+V
    {0x17, WHEN_ALWAYS, onTextWith<pageUp, 3>},           // CTRL+W
    {0x18, WHEN_GRPH, moveSplit<SPLIT_DOWN>},             // CTRL+X, ↓
    {0x18, WHEN_SHIFT, onTextWith<pageDown, 3>},          //
    {0x18, WHEN_ALWAYS, onText<cursorDown>},              //
    {0x1A, WHEN_ALWAYS, onTextWith<pageDown, 3>},         // CTRL+Z
    {0x1E, WHEN_ALWAYS, onText<markSet>},                 // CTRL+^
};

constexpr KeyRow EDIT_KEYS[] = {
    {0x07, WHEN_SHIFT, onText<deleteLine>},                // CTRL+G, DEL
    {0x07, WHEN_ALWAYS, onText<deleteChar>},               //
    {0x08, WHEN_ALWAYS, backspace},                        // CTRL+H, BS
    {0x0B, WHEN_ALWAYS, onText<deleteToLineEnd>},          // CTRL+K
    {0x0C, WHEN_ALWAYS, onText<undeleteLine>},             // CTRL+L
    {0x0D, WHEN_SHIFT, onText<toggleLineKind>},            // CTRL+M, RETURN
    {0x0D, WHEN_INSERT, onText<splitLine>},                //
    {0x0D, WHEN_OVERWRITE, returnInOverwrite},             //
    {0x0E, WHEN_ALWAYS, HAND_BACK},                        // CTRL+N
    {0x0F, WHEN_SHIFT, insertEmptyLine},                   // CTRL+O, INS
    {0x0F, WHEN_ALWAYS, toggleOverwrite, KEEPS_MODIFIED},  //
    {0x10, WHEN_ALWAYS, HAND_BACK},                        // CTRL+P
    {0x15, WHEN_ALWAYS, onText<deleteToLineStart>},        // CTRL+U
    {0x19, WHEN_ALWAYS, onText<deleteLine>},               // CTRL+Y
    {0x1B, WHEN_CTRL, upperCaseAndOn},                     // ESC
    {0x1B, WHEN_ALWAYS, HAND_BACK},                        // the file menu
    {0x1D, WHEN_ALWAYS, lowerCaseAndOn},                   // CTRL+]
};

// A key that no editing row takes is typed.
constexpr KeyRow TYPED_KEY = {0, WHEN_ALWAYS, typeChar};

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

// The first row for the key whose condition holds, or `otherwise`.
template <size_t N>
const KeyRow* findRow(const KeyRow (&rows)[N], KeyCode key, ShiftState shift,
                      const KeyRow* otherwise) {
  for (const KeyRow& row : rows) {
    if (row.key == key && conditionHolds(row.condition, shift)) return &row;
  }
  return otherwise;
}

}  // namespace

KeyCode cursorKeyDispatch(TextId t, KeyCode key, ShiftState shift) {
  const KeyRow* row = findRow(CURSOR_KEYS, key, shift, nullptr);
  if (row == nullptr || row->routine == HAND_BACK) return key;
  row->routine(t, key);
  return 0;
}

KeyCode editKeyDispatch(TextId t, KeyCode key, ShiftState shift) {
  const KeyRow* row = findRow(EDIT_KEYS, key, shift, &TYPED_KEY);
  if (row->routine == HAND_BACK) return key;
  row->routine(t, key);
  if (row->marks == MARKS_MODIFIED) textSetModified(t);
  return 0;
}
