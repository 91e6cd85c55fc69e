// The editor's only event loop: one key at a time from the keyboard, the function keys and a few
// global keys handled here, every other key through the editing-key tables. It marks line ranges
// (F6, F7, F8) for the line-range commands of edit/line_ranges.h, and runs the extension command
// F10, an outside program between the editor's shutdown and restart.
//
// Outside a marking rangeEnd is -1 and drawingSuspended 0 (display/pane_rendering.h); while a
// range is marked drawingSuspended is -1 except during the loop's own redraws.
#pragma once

#include <cstdint>

#include "platform/keyboard.h"
#include "store/line_list.h"

// The text (0 or 1) that has the cursor.
extern TextId currentText;

// Runs until neither editable text is open; returns at once when none is.
void mainLoop();

// F6, F7 or F8 with its ShiftState: marks whole lines from the cursor line, grows the range with
// the cursor keys, then cuts (F7), copies (F8) or cancels. Returns the key that ended the
// marking when it is to be handled next (F1-F3 open their menu; the loop drops any other), or 0.
KeyCode markRange(KeyCode key, ShiftState shift);
// F10: runs the extension program between shutdown and restart; a failed restart is reported on
// the console and the editor goes on with its texts.
void runExtension();

void resetMainLoop();
