// The editing keys: two tables that every key the main loop does not take itself goes through,
// first the cursor keys (which move the cursor and the view and never change a text), then, when
// the key is not a cursor key, the editing keys (which change the text or type the key).
//
// A table is a list of rows, one per key and variant. For a key the first row whose condition
// holds wins, so a key's GRPH row stands before its SHIFT row, and its plain row last. During a
// range marking only the cursor table is consulted.
//
// Every key the editing table carries out sets the text's modified flag, whether or not the text
// changed; the insert/overwrite toggle is the one row that leaves it alone. The cursor table never
// touches the flag.
#pragma once

#include <cstdint>

#include "platform/keyboard.h"
#include "store/line_list.h"

// What must hold of the ShiftState or the mode for a row to apply.
enum KeyCondition : uint8_t {
  WHEN_ALWAYS,     // any ShiftState
  WHEN_GRPH,       // GRPH held
  WHEN_SHIFT,      // SHIFT held, whatever else is
  WHEN_CTRL,       // CTRL held
  WHEN_OVERWRITE,  // overwrite mode
  WHEN_INSERT,     // insert mode
};

// The operations the rows name; each has one routine in key_dispatch.cpp.
enum KeyOperation : uint8_t {
  KEY_HAND_BACK,  // not carried out: the key goes back to the caller
  // cursor table
  KEY_CURSOR_LINE_START,
  KEY_CURSOR_LINE_END,
  KEY_CURSOR_LEFT,
  KEY_CURSOR_RIGHT,
  KEY_CURSOR_UP,
  KEY_CURSOR_DOWN,
  KEY_CURSOR_TO_NEXT_TAB,
  KEY_PAGE_UP_THREE,
  KEY_PAGE_DOWN_THREE,
  KEY_PAGE_UP_HALF,
  KEY_PAGE_DOWN_HALF,
  KEY_JUMP_TO_FIRST_LINE,
  KEY_JUMP_TO_LAST_LINE,
  KEY_JUMP_TO_MARK,
  KEY_ASK_LINE_NUMBER,
  KEY_MARK_SET,
  KEY_SPLIT_LINE_UP,
  KEY_SPLIT_LINE_RIGHT,
  KEY_SPLIT_LINE_DOWN,
  KEY_SPLIT_LINE_LEFT,
  KEY_BEEP,
  // editing table
  KEY_TYPE_CHAR,
  KEY_DELETE_CHAR,
  KEY_BACKSPACE,
  KEY_DELETE_LINE,
  KEY_UNDELETE_LINE,
  KEY_DELETE_TO_LINE_END,
  KEY_DELETE_TO_LINE_START,
  KEY_SPLIT_LINE,
  KEY_RETURN_OVERWRITE,  // to the start of the next line, nothing changes
  KEY_TOGGLE_LINE_KIND,
  KEY_INSERT_EMPTY_LINE,
  KEY_TOGGLE_OVERWRITE,
  KEY_UPPER_CASE_CHAR,
  KEY_LOWER_CASE_CHAR,
  KEY_OPERATION_COUNT
};

struct KeyRow {
  KeyCode key;
  KeyCondition condition;
  KeyOperation operation;
};

// The row operation for a key: KEY_HAND_BACK when the cursor table has none.
KeyOperation cursorKeyOperation(KeyCode key, ShiftState shift);
// The row operation for a key: KEY_TYPE_CHAR when the editing table has none.
KeyOperation editKeyOperation(KeyCode key, ShiftState shift);
// Whether carrying out `operation` from the editing table sets the text's modified flag.
bool editOperationSetsModified(KeyOperation operation);

// 0 when the key was a cursor key and has been carried out; otherwise `key`, unchanged.
KeyCode cursorKeyDispatch(TextId t, KeyCode key, ShiftState shift);
// 0 when carried out; 0x1B for ESC without CTRL (the caller opens the file menu); 0x0E or 0x10
// for CTRL+N and CTRL+P, which nothing uses.
KeyCode editKeyDispatch(TextId t, KeyCode key, ShiftState shift);
