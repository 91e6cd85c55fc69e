// The pull-down menus of the function keys F1-F3 and the one-line input box they ask with.
//
// A menu's items are fixed-width Shift-JIS texts laid one after another with no terminator:
// byte 0 the key letter, byte 1 a blank, the rest the description, perhaps ending in a bracketed
// value field that the menu's owner rewrites (setOnOff) before opening the menu. A PullDownMenu
// is a box whose inside is width + 2 columns by count rows, item i on row i from column 1; it
// lives from openMenu to the caller's closeBox and shows the menu label row while open.
//
// MenuSelection is the highlighted item of the open menu: openMenu sets it to 0 and runMenu keeps
// it between calls, so a menu re-run after a cancelled or refused input keeps its highlight.
#pragma once

#include <cstdint>

#include "platform/keyboard.h"
#include "platform/machine_access.h"
#include "store/line_list.h"

constexpr uint16_t INPUT_LINE_BYTES = 64;  // at most 63 bytes of text and a NUL
constexpr uint16_t INPUT_FIELD_WIDTH = 64;

// runMenu's answer when the menu was left without choosing (ESC, an unknown letter).
constexpr int32_t MENU_CANCELLED = -1;

// inputDialog's answers.
constexpr KeyCode INPUT_ACCEPTED = KEY_RETURN;
constexpr KeyCode INPUT_CANCELLED = KEY_ESC;

extern uint16_t MenuSelection;
// The edit buffer of inputDialog; the caller fills it before the call.
extern uint8_t InputLine[INPUT_LINE_BYTES];

// The function-key label rows (KeyLabelSets in far data): " ﾌｧｲﾙ  環境  移動 " over F1-F3
// while a menu is open, all blank, and blank with "履歴" over F10 for an input with recall.
FarAddress menuLabelRow();
FarAddress blankLabelRow();
FarAddress recallLabelRow();

// Opens the menu box at (column, row), kept inside the screen, with its title and every item in
// attrWindowText, the menu label row shown and MenuSelection 0. The box slot, or BOX_REFUSED.
int16_t openMenu(int16_t column, int16_t row, uint16_t width, uint16_t count, const uint8_t* title,
                 const uint8_t* items);
// The screen cell of t's text cursor, where a menu on t drops down from.
int16_t menuColumnAtCursor(TextId t);
int16_t menuRowAtCursor(TextId t);
// openMenu at t's text cursor.
int16_t openMenuAtCursor(TextId t, uint16_t width, uint16_t count, const uint8_t* title,
                         const uint8_t* items);

// Lets the user pick an item of the open menu: the chosen index (0 .. count-1), MENU_CANCELLED,
// or the KeyCode of F1, F2 or F3 (the neighbouring menu, or one asked for by its key; ownKey
// itself included). ownKey is the function key that opened this menu. The box stays open.
int32_t runMenu(int16_t box, uint16_t width, uint16_t count, const uint8_t* items, KeyCode ownKey);

// Writes "ON " (flag not 0) or "OFF" over the three bytes at field, without a terminator.
void setOnOff(uint8_t* field, int16_t flag);

// Edits InputLine in a one-row box 64 columns wide at (column, row), kept inside the screen, until
// RET or ESC. RET copies InputLine to destination (64 bytes; it may be InputLine itself) and
// answers INPUT_ACCEPTED; ESC leaves destination as it was and answers INPUT_CANCELLED. With
// recall set, F10 brings destination back into InputLine for editing. The box is stored in *box
// and left open for the caller to close.
KeyCode inputDialog(int16_t column, int16_t row, const uint8_t* title, uint8_t* destination,
                    int16_t recall, int16_t* box);

// MenuSelection, InputLine and the label rows' far data back to their start.
void resetMenus();
