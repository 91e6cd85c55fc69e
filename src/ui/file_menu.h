// The file menu of F1: saving, closing, renaming, merging into and adding texts.
//
// It runs on the current text t. Items that need a name (R, M, N) go back to the open menu when
// the name is cancelled or refused; every other outcome closes the menu. After E, Q and A the
// current text may change or vanish: fileMenu reports it through its out argument, and once both
// slots are closed the main loop ends.
//
// A text that stays open after a failed save keeps its view and cursor (the save walks the text
// from its first line to its last).
#pragma once

#include <cstdint>

#include "platform/keyboard.h"
#include "store/line_list.h"

constexpr uint16_t FILE_MENU_WIDTH = 26;
constexpr uint16_t FILE_MENU_ITEMS = 7;

// The items, FILE_MENU_WIDTH bytes each, no terminator.
extern uint8_t FileMenuItems[FILE_MENU_WIDTH * FILE_MENU_ITEMS];

// Messages, for the tests.
extern const char* const PATH_NAME_INVALID;
extern const char* const RENAME_ONTO_EXISTING;
extern const char* const TOO_MANY_TEXTS;

// Opens the file menu at t's cursor and carries out the chosen item. *current becomes the text
// that has the cursor afterwards (a closed slot when none is left). 0, or the KeyCode of F2 or F3
// when the user moved on to that menu.
KeyCode fileMenu(TextId t, TextId* current);

// 0 when a file of that name can be created and the name is a valid 8.3 name (path normalised
// in place); 80 when the file exists; 3, after the message PATH_NAME_INVALID, when the path is
// invalid; any other DOS code as it came.
int16_t checkNewPath(uint8_t* path);
