// Boxes and the dialogs built from them.
//
// A box is an inside of blank cells in a body colour, a one-cell frame in a frame colour and a
// two-column shadow, drawn over the screen after the cells it covers (one column more on the
// left, so that a double-byte character cut by the box comes back whole) were pushed on the
// SaveStack. Up to DIALOG_BOX_SLOTS boxes are open at once; they close last-in first-out, each
// close restoring the newest saved rectangle, the key labels and the cursor shape of its open.
//
// A box that cannot be opened (every slot taken, the SaveStack full, its inside off the screen)
// is refused: openBox returns BOX_REFUSED and neither the screen nor the SaveStack changes. Every
// box operation on a refused or free slot does nothing, and lineInputStep answers it with ESC, so
// a caller's input loop ends as if cancelled. Cells of a box that reach past the screen's edge
// are left out; nothing is ever drawn or saved outside the screen.
//
// Positions inside a box are relative: column 0, row 0 is the first inside cell; row -1 the top
// frame row.
#pragma once

#include <cstdint>

#include "platform/machine_access.h"

constexpr int16_t DIALOG_BOX_SLOTS = 5;
constexpr int16_t BOX_REFUSED = -1;
constexpr int16_t BOX_SLOT_FREE = -1;  // column of a free slot

// Frame colours of the dialogs' callers.
constexpr uint8_t FRAME_WARNING = 0xD0;  // errors and warnings
constexpr uint8_t FRAME_NOTICE = 0x70;   // notices and questions

struct DialogBox {
  int16_t column;             // screen column of the first inside cell; BOX_SLOT_FREE when free
  uint16_t row;               // screen row of the first inside row
  uint16_t width;             // inside columns
  uint16_t height;            // inside rows
  uint16_t savedCursorShape;  // what setCursorShape returned when the box opened
  FarAddress savedKeyLabels;  // the KeyLabelSet shown when the box opened
};

extern DialogBox DialogBoxes[DIALOG_BOX_SLOTS];

// Texts of the DOS critical-error codes 0-13 (13: a device that is not a disk).
constexpr uint16_t DISK_ERROR_MESSAGE_COUNT = 14;
constexpr uint16_t DEVICE_ERROR_CODE = 13;
extern const char* const DiskErrorMessages[DISK_ERROR_MESSAGE_COUNT];

// The answers of lineInputStep and askYesNo.
constexpr int32_t INPUT_KEY_TAKEN = -1;
constexpr int16_t ANSWER_YES = 0;
constexpr int16_t ANSWER_NO = -1;

// Opens a box with its inside at (column, row), width × height cells. The slot, or BOX_REFUSED.
int16_t openBox(int16_t column, int16_t row, uint16_t width, uint16_t height, uint8_t frame,
                uint8_t body);
// openBox moved so that frame, shadow and saved cells stay inside the editing area.
int16_t openBoxClamped(int16_t column, int16_t row, uint16_t width, uint16_t height, uint8_t frame,
                       uint8_t body);
// openBox in the middle of the screen, with blank function-key labels while it is open.
int16_t openCentredBox(uint16_t width, uint16_t height, uint8_t frame, uint8_t body);
void closeBox(int16_t slot);

// Writes up to `count` cells of `text` (Shift-JIS, NUL-terminated; null: blanks) at a position
// inside the box. A shorter text leaves the remaining cells as they were.
void boxWrite(int16_t slot, int16_t column, int16_t row, uint8_t colour, uint16_t count,
              const uint8_t* text);
// The text centred in inside row `row` (a text wider than the inside starts left of it).
void boxWriteCentred(int16_t slot, int16_t row, uint8_t colour, const uint8_t* text);
// 1: inside rows 1.. move up one row; -1: rows ..h-2 move down one. The uncovered row is the
// caller's to draw; any other direction does nothing.
void boxScroll(int16_t slot, int16_t direction);
void boxClear(int16_t slot, uint8_t colour);
void boxPlaceCursor(int16_t slot, int16_t column, int16_t row);
// The title in the top frame row from inside column 2, at most width - 4 cells (callers put a
// blank before and after it).
void boxTitle(int16_t slot, const uint8_t* text);
// Shows BLANK_LABELS on the function-key line.
void blankKeyLabels();
// The KeyLabelSet of ten blank labels (far data).
FarAddress blankLabelSet();

// One keystroke of the input field in row 0 of the box: shows `buffer` (NUL-terminated
// Shift-JIS, at least `width` bytes of room) with the cursor after it, reads a key and edits the
// buffer. INPUT_KEY_TAKEN when the key went into the buffer (or was dropped for want of room),
// else the KeyCode for the caller to act on (RET, ESC, F1-F10, other control keys; BS after
// deleting, 0x7F after emptying the field).
int32_t lineInputStep(int16_t slot, uint8_t colour, uint8_t* buffer);

// A centred message that stays until ESC.
void messageBox(uint8_t frame, const uint8_t* text);
// ANSWER_YES for Y or RET, ANSWER_NO for N or ESC (also when no box could be opened).
int16_t askYesNo(uint8_t frame, const uint8_t* text);
// The critical-error dialog: deviceWord is AX as DOS passed it (top bit set: not a disk), code
// the DOS error code. 1 for retry (R), 21 for abort (A, and when no box could be opened). This is
// the handler editorStartup gives dosInit.
int16_t askAbortRetry(uint16_t deviceWord, uint16_t code);

void resetDialogs();
