// The editor's global settings, its screen attributes, the file masks of the function keys and the
// path buffers.
//
// Everything here is plain host memory. The path buffers are NUL-terminated Shift-JIS strings of at
// most PATH_CHARACTERS bytes; code that hands one to DOS copies it into a far buffer first (the DOS
// layer does that at its call sites), so every other part of the editor works on them directly.
#pragma once

#include <cstdint>

constexpr uint16_t PATH_BUFFER_SIZE = 64;
constexpr uint16_t PATH_CHARACTERS = PATH_BUFFER_SIZE - 1;

constexpr uint16_t GAUGE_TEXT_LENGTH = 256;  // characters of gaugeText before its NUL

// The screen writer's attribute codes, in their fixed order.
struct AttributeCodes {
  uint8_t attrWindowTitle;       // title text of windows and dialogs
  uint8_t attrWindowFrame;       // frame of windows and dialogs
  uint8_t attrWindowText;        // body text of windows and dialogs
  uint8_t attrSelection;         // highlighted item of a list or menu
  uint8_t attrShadow;            // shadow of a window, cleared cells of a pane
  uint8_t attrPaneTitle;         // title line of a pane
  uint8_t attrLineNumber;        // line-number column
  uint8_t attrGauge;             // column gauge and column indicator
  uint8_t attrTextFill;          // blank cells after the end of a line
  uint8_t attrText;              // text of a line outside the marked range
  uint8_t attrLineEndMark;       // line-end mark outside the marked range
  uint8_t attrEofMark;           // end-of-file mark
  uint8_t attrRangeText;         // text inside the marked range, and a search hit
  uint8_t attrRangeLineEndMark;  // line-end mark inside the marked range
};
static_assert(sizeof(AttributeCodes) == 14);

constexpr AttributeCodes DEFAULT_ATTRIBUTES = {0x06, 0xB0, 0x27, 0x86, 0x00, 0x27, 0x25,
                                               0x25, 0x47, 0x47, 0x46, 0x44, 0x87, 0xF0};
// The set option -B selects for monochrome displays.
constexpr AttributeCodes MONOCHROME_ATTRIBUTES = {0x06, 0xA0, 0x27, 0x86, 0x00, 0x27, 0x05,
                                                  0x05, 0x07, 0x07, 0x06, 0x04, 0x87, 0xF0};

constexpr int16_t DEFAULT_TAB_WIDTH = 8;
// The tab width a setting of n stands for: n itself within 1-8, else the default.
constexpr int16_t validTabWidth(int n) {
  return static_cast<int16_t>(n >= 1 && n <= 8 ? n : DEFAULT_TAB_WIDTH);
}

struct EditorSettingsRecord {
  int16_t tabExpansionSave;       // 1: TABs are written as spaces on saving
  int16_t lineNumberControl;      // 1: line numbers stripped on loading, written on saving
  int16_t keySound;               // 1: keys click and the program may beep
  int16_t showTabsAndWideSpaces;  // 1: TABs and full-width spaces drawn with marks
  int16_t tabWidth;               // columns between tab stops, 1-8
  uint8_t gaugeText[GAUGE_TEXT_LENGTH + 1];  // column gauge, one byte per column, and a NUL
  int16_t splitSideBySide;                   // 0: panes one above the other, 1: side by side
  int16_t lineNumberColumns;                 // 5, or 0 to hide line numbers
  int16_t gaugeRows;                         // 1, or 0 to hide the gauge
  int16_t maxLineLength;                     // display columns, 8-255
  int16_t overwriteMode;                     // 0 insert, 1 overwrite
  int16_t useEms;                            // 1: the block store may take EMS pages
  int16_t startLine;  // 0-based line text 0 is moved to after start-up; 0: no move
  AttributeCodes AttributeTable;
  int16_t screenColumns;     // columns of the screen in use
  int16_t screenRows;        // rows for the editor, not counting the function-key line
  int16_t requestedColumns;  // 0 (the driver's) or 80-255
  int16_t requestedRows;     // 0 (the driver's) or 20-99
  int16_t splitColumn;       // width of the first pane of a side-by-side split
  int16_t splitRow;          // height of the first pane of a split one above the other
  uint8_t helpProgramPath[PATH_BUFFER_SIZE];  // program run by F10
};

extern EditorSettingsRecord EditorSettings;

// The paths of the two editable texts (index: TextId 0 or 1); empty when a text has none.
constexpr uint16_t PATH_TEXT_COUNT = 2;
extern uint8_t PathBuffer[PATH_TEXT_COUNT][PATH_BUFFER_SIZE];
extern uint8_t ComspecPath[PATH_BUFFER_SIZE];  // the command processor
extern uint8_t SelectorDir[PATH_BUFFER_SIZE];  // where the file selector starts

// The file masks on F1-F10, laid out as ten 6-byte function-key labels: a space, then the mask
// padded with spaces to 5 bytes. No NUL.
constexpr uint16_t MASK_KEY_COUNT = 10;
constexpr uint16_t MASK_LABEL_BYTES = 6;
constexpr uint16_t MASK_CHARACTERS = MASK_LABEL_BYTES - 1;
extern uint8_t MaskTable[MASK_KEY_COUNT * MASK_LABEL_BYTES];

// Fills gaugeText with the column gauge and marks every column from maxColumns on with '<'.
void buildGaugeText(uint16_t maxColumns);

// Every setting, the attribute table, the masks and the path buffers back to their initial values.
void resetEditorSettings();
