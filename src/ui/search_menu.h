// The F3 menu " 検索・置換・移動 " with its eight items, the search again of F5 with its report,
// the go-to-line box and the replace confirmation box. The search itself is edit/search.h.
#pragma once

#include <cstdint>

#include "platform/keyboard.h"
#include "store/line_list.h"

constexpr uint16_t SEARCH_MENU_WIDTH = 24;
constexpr uint16_t SEARCH_MENU_ITEM_COUNT = 8;

// askReplace's answers.
constexpr KeyCode REPLACE_THIS = KEY_RETURN;
constexpr KeyCode REPLACE_SKIP = KEY_SPACE;
constexpr KeyCode REPLACE_STOP = KEY_ESC;

// The F3 menu's items, SEARCH_MENU_ITEM_COUNT texts of SEARCH_MENU_WIDTH bytes; item 6 ends in
// the remembered line's number, rewritten each time the menu opens.
extern uint8_t SEARCH_MENU_ITEMS[SEARCH_MENU_WIDTH * SEARCH_MENU_ITEM_COUNT];

// findNext, showing "検索・置換文字列が見つかりません" when it answers -1.
int16_t findOrReport(TextId t, int16_t direction);

// The F3 menu at the cursor of text t. KEY_F1 or KEY_F2 when the user asked for that menu
// instead (the main loop opens it next), else 0.
KeyCode searchMenu(TextId t);

// The box " 移動する行番号 " at (column, row). 0 with the number whose digits start the input
// (modulo 65,536, 0 for none) in *lineNumber; -1 for ESC, *lineNumber unchanged.
int16_t askLineNumber(int16_t column, int16_t row, uint16_t* lineNumber);
// The box "置換<Ret>，次へ<Space>，中止<ESC>" placed above (row >= 12) or below the cell
// (column, row): REPLACE_THIS, REPLACE_SKIP or REPLACE_STOP.
KeyCode askReplace(int16_t column, int16_t row);

// The menu items as built (fresh run or test).
void resetSearchMenu();
