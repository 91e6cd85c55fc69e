// The environment and execution menu of F2: five switches of the display and file settings, each
// showing "ON " or "OFF", the command processor as a shell, and one DOS command with recall of the
// last one. The menu's bottom frame shows the free EMS pages and conventional memory.
//
// The shell and the command run between editorShutdown and the restart after a child program,
// so the block store, every text, the cut buffer and the cursors stay as they were.
#pragma once

#include <cstdint>

#include "platform/keyboard.h"
#include "store/line_list.h"

constexpr uint16_t ENV_MENU_WIDTH = 28;
constexpr uint16_t ENV_MENU_COUNT = 7;
constexpr uint16_t ENV_MENU_VALUE_BYTE = 24;  // the three bytes inside "[   ]"

// Item indexes, in the order of the menu.
constexpr int32_t ENV_LINE_NUMBERS = 0;
constexpr int32_t ENV_GAUGE = 1;
constexpr int32_t ENV_TABS_AND_WIDE_SPACES = 2;
constexpr int32_t ENV_TAB_EXPANSION_SAVE = 3;
constexpr int32_t ENV_LINE_NUMBER_CONTROL = 4;
constexpr int32_t ENV_SHELL = 5;
constexpr int32_t ENV_DOS_COMMAND = 6;

// "/C " and the last command typed (at most 63 bytes and a NUL): the command tail of the command
// processor. It is kept between uses, so the last command can be recalled.
constexpr uint16_t COMMAND_LINE_BYTES = 68;
constexpr uint16_t COMMAND_TEXT_OFFSET = 3;
extern uint8_t CommandLine[COMMAND_LINE_BYTES];

// The item texts, ENV_MENU_COUNT × ENV_MENU_WIDTH bytes without terminators (and a NUL after
// them), laid out by resetEnvironmentMenu; the value fields are rewritten each time the menu
// opens.
extern uint8_t EnvMenuItems[ENV_MENU_COUNT * ENV_MENU_WIDTH + 1];

// The memory texts of the bottom frame: "EMS[ nnnPAGE]" with its last digit as the 7th
// character, "MAIN[ nnnKB]" (KB = free Arenas × 16) with its last digit as the 8th. Both buffers
// are filled whole with a NUL.
constexpr uint16_t EMS_TEXT_BYTES = 16;
constexpr uint16_t MAIN_TEXT_BYTES = 13;
void formatEmsText(uint8_t* text, uint16_t freePages);
void formatMainText(uint8_t* text, uint16_t freeKilobytes);

// Opens the menu at t's cursor and carries out the chosen item: 0, or KEY_F1 / KEY_F3 when the
// user moved to the file menu or the search menu.
KeyCode envMenu(TextId t);

void resetEnvironmentMenu();
