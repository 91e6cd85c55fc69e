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

// 0 when the key was a cursor key and has been carried out; otherwise `key`, unchanged.
KeyCode cursorKeyDispatch(TextId t, KeyCode key, ShiftState shift);
// 0 when carried out; 0x1B for ESC without CTRL (the caller opens the file menu); 0x0E or 0x10
// for CTRL+N and CTRL+P, which nothing uses.
KeyCode editKeyDispatch(TextId t, KeyCode key, ShiftState shift);
