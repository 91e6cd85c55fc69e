// The main loop, the function keys and the marking of line ranges.
#include "core/main_loop.h"

#include "base/settings.h"
#include "core/debug_checks.h"
#include "core/key_dispatch.h"
#include "core/loop_key_wait.h"
#include "core/startup.h"
#include "display/pane_layout.h"
#include "display/pane_rendering.h"
#include "display/panes.h"
#include "edit/cursor_editing.h"
#include "edit/line_ranges.h"
#include "edit/search.h"
#include "ui/environment_menu.h"
#include "ui/file_menu.h"
#include "ui/search_menu.h"

TextId currentText = 0;

namespace {

constexpr ShiftState LITERAL_SHIFT = CTRL_KEY | SHIFT_KEY;

bool isMenuKey(KeyCode key) {
  return key >= KEY_F1 && key <= KEY_F3;
}

// The file menu may close texts and change the current one.
KeyCode fileMenuKey(KeyCode, ShiftState) {
  return fileMenu(currentText, &currentText);
}

KeyCode envMenuKey(KeyCode, ShiftState) {
  return envMenu(currentText);
}

KeyCode searchMenuKey(KeyCode, ShiftState) {
  return searchMenu(currentText);
}
// The string last entered in the F3 menu again: forward, backward with SHIFT.
KeyCode searchAgainKey(KeyCode, ShiftState shift) {
  findOrReport(currentText, (shift & SHIFT_KEY) != 0 ? SEARCH_BACKWARD : SEARCH_FORWARD);
  return 0;
}

KeyCode macroKey(KeyCode, ShiftState shift) {
  if ((shift & CTRL_KEY) != 0) startMacroPlayback();
  return 0;
}

KeyCode switchPaneKey(KeyCode, ShiftState) {
  currentText = switchPane(currentText);
  return 0;
}

KeyCode splitKey(KeyCode, ShiftState shift) {
  if (textIsShown(0) && textIsShown(1)) {
    showSinglePane(currentText);
  } else if (textIsOpen(0) && textIsOpen(1)) {
    EditorSettings.splitSideBySide = (shift & SHIFT_KEY) != 0 ? 1 : 0;
    splitPanes(currentText);
  }
  return 0;
}

KeyCode rangeKey(KeyCode key, ShiftState shift) {
  return markRange(key, shift);
}

KeyCode pasteKey(KeyCode, ShiftState) {
  pasteCutBuffer(currentText);
  return 0;
}

KeyCode extensionKey(KeyCode, ShiftState) {
  runExtension();
  return 0;
}

// Every other key: a cursor key, else an editing key; ESC opens the file menu.
KeyCode editingKey(KeyCode key, ShiftState shift) {
  if (cursorKeyDispatch(currentText, key, shift) == 0) return 0;
  if (editKeyDispatch(currentText, key, shift) == KEY_ESC) return fileMenuKey(key, shift);
  return 0;
}

using LoopCommand = KeyCode (*)(KeyCode key, ShiftState shift);

struct LoopKeyRow {
  KeyCode key;
  LoopCommand command;
};

constexpr LoopKeyRow LOOP_KEYS[] = {
    {0x1C, macroKey},  // with CTRL: replay the recorded keys
    {0x1F, macroKey},         {KEY_HOME_CLR, switchPaneKey},
    {KEY_F1, fileMenuKey},    {KEY_F2, envMenuKey},
    {KEY_F3, searchMenuKey},  {KEY_F4, splitKey},
    {KEY_F5, searchAgainKey}, {KEY_F6, rangeKey},
    {KEY_F7, rangeKey},       {KEY_F8, rangeKey},
    {KEY_F9, pasteKey},       {KEY_F10, extensionKey},  // also the HELP key
};

// Carries out one key; returns the key a command left behind, or 0.
KeyCode dispatchLoopKey(KeyCode key, ShiftState shift) {
  for (const LoopKeyRow& row : LOOP_KEYS) {
    if (row.key == key) return row.command(key, shift);
  }
  return editingKey(key, shift);
}

// Ends a marking: no range, drawing again, the cursor back on its line at the goal column.
void endMarking(TextId t) {
  rangeEnd = -1;
  drawingSuspended = 0;
  redrawPane(t);
  moveCursorToColumn(t, cursorColumnFromGoal(t));
}

}  // namespace

KeyCode markRange(KeyCode key, ShiftState shift) {
  const TextId t = currentText;
  const int16_t anchorTopLine = panes[t].topLineNumber;
  const int16_t anchorRow = panes[t].cursorRow;
  const uint16_t anchorLine = static_cast<uint16_t>(anchorTopLine + anchorRow);
  for (;;) {
    const uint16_t cursorLine = static_cast<uint16_t>(cursorLineNumber(t));
    rangeStart = static_cast<int16_t>(anchorLine < cursorLine ? anchorLine : cursorLine);
    rangeEnd = static_cast<int16_t>(anchorLine < cursorLine ? cursorLine : anchorLine);
    drawingSuspended = 0;
    redrawPane(t);
    markCursor(t, MARKS_SHOWN);
    drawingSuspended = -1;
    // F7 or F8 outside a marking takes the cursor line alone; F6 waits for the range to grow.
    if (key != KEY_F7 && key != KEY_F8) {
      key = readKey();
      shift = lastShiftState();
    }
    KeyCode kept = 0;
    if ((shift & LITERAL_SHIFT) == LITERAL_SHIFT) {
      kept = key;
    } else if (key == KEY_F7) {
      cutRange(t, anchorTopLine, anchorRow);
    } else if (key == KEY_F8) {
      copyRange(t);
    } else if (key == KEY_F6 || (shift & GRPH_KEY) != 0) {
      kept = 0;  // cancelled; the key is dropped
    } else if (cursorKeyDispatch(t, key, shift) == 0) {
      continue;  // the cursor moved: the range follows it
    } else {
      kept = key;
    }
    endMarking(t);
    return kept;
  }
}

void runExtension() {
  static const uint8_t emptyTail[] = {0};
  const int16_t result = runChildProgram(EditorSettings.helpProgramPath, emptyTail);
  if (result != 0) printRestartError(result);
}

void mainLoop() {
  for (;;) {
    if (!textIsOpen(0) && !textIsOpen(1)) return;
    drawColumnIndicator(currentText);
    markCursor(currentText, MARKS_SHOWN);
    checkEditorInvariants();
    waitForLoopKey(currentText);  // lays the panes out again when the terminal changes size
    KeyCode key = readKey();
    const ShiftState shift = lastShiftState();
    if (redrawRequested != 0) {
      redrawRequested = 0;
      redrawPane(currentText);
    }
    if ((shift & LITERAL_SHIFT) == LITERAL_SHIFT) {
      if (key != KEY_CTRL_Z) typeChar(currentText, key);
      textSetModified(currentText);
      continue;
    }
    key = dispatchLoopKey(key, shift);
    // A menu hands back the key of its neighbour when the user moves across the menu bar.
    while (isMenuKey(key)) key = dispatchLoopKey(key, shift);
  }
}

void resetMainLoop() {
  currentText = 0;
}
