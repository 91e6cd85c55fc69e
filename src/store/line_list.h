// The three text slots: two editable texts and the cut buffer, each a circular doubly linked
// list of LineNodes around a sentinel, with the positions the rest of the editor works through.
//
// A LineNode is a 12-byte block of conventional memory (so its links are plain far pointers):
//   0 prev (offset, segment)   4 next (offset, segment)   8 text: BlockHandle of its StoredLine
// A StoredLine is a LineKind byte, the line's Shift-JIS bytes and a NUL. The empty LINE_CRLF line
// (0x0D 0x00) is never stored: its node has a null text and reads as a shared constant.
// A slot in use always ends with one LINE_EOF line; line numbers are never stored, only counted.
#pragma once

#include <cstdint>

#include "platform/machine_access.h"
#include "store/block_store.h"

using TextId = int16_t;
constexpr TextId CUT_BUFFER = 2;
constexpr int16_t TEXT_SLOTS = 3;

enum LineKind : uint8_t {
  LINE_CONTINUED = 0x0A,
  LINE_CRLF = 0x0D,
  LINE_EOF = 0x1A,
};

constexpr uint16_t LINE_NODE_BYTES = 12;

enum TextVisibility : int16_t {
  TEXT_CLOSED = -1,
  TEXT_NOT_SHOWN = 0,
  TEXT_SHOWN = 1,
};

struct TextState {
  FarAddress anchor;   // node just before the pane's first row; the sentinel at line 0
  FarAddress current;  // the current line
  FarAddress mark;     // remembered line, or the sentinel for none
  FarAddress savedAnchor;
  FarAddress savedCurrent;
  int16_t visibility;   // TextVisibility
  uint16_t cursorByte;  // byte index in the current StoredLine: 1 = first character
  uint16_t goalColumn;  // display column vertical moves aim at
  uint16_t modified;    // 1: changed since opened or saved
  // The text's path is PathBuffer[t] of base/settings.h.
};

// Read anywhere; written only through the store's functions: the ones below, the line and view
// operations.
extern TextState textState[TEXT_SLOTS];

inline void textSetVisibility(TextId t, TextVisibility visibility) {
  textState[t].visibility = visibility;
}
inline void textSetModified(TextId t) {
  textState[t].modified = 1;
}
inline void textClearModified(TextId t) {
  textState[t].modified = 0;
}
inline void textSetCursorByte(TextId t, uint16_t index) {
  textState[t].cursorByte = index;
}
inline void textSetGoalColumn(TextId t, uint16_t column) {
  textState[t].goalColumn = column;
}

// An open text holds a file or a new text; a shown one has a pane on the screen.
inline bool textIsOpen(TextId t) {
  return textState[t].visibility != TEXT_CLOSED;
}
inline bool textIsShown(TextId t) {
  return textState[t].visibility == TEXT_SHOWN;
}

// The sentinel node of slot `t` (in far data, reserved on first use).
FarAddress textSentinel(TextId t);

// One empty LINE_EOF line; 0, or -1 when memory ran out even after the retry (the slot is then
// an empty ring around its sentinel and must not be edited).
[[nodiscard]] int16_t textInit(TextId t);
// Frees every line; the slot is empty until the next textInit.
void textFreeLines(TextId t);
// textFreeLines for the program's last text: the lines stay, a sound list, until the next textInit
// of any slot frees them, or until storeRelease gives the store back whole without freeing them
// one by one (the program's end).
void textFreeLinesLater(TextId t);

// A copy of `storedLine` (which must lie outside the store) before the current line; it becomes
// current. -1 when no memory: nothing changes.
[[nodiscard]] int16_t lineInsertBefore(TextId t, const uint8_t* storedLine, uint16_t noRetry);
// A copy of `storedLine` before the current line, which stays current (a loader adds each line
// before the one it loads in front of): lineInsertBefore and lineNext in one. `bytes` is the
// StoredLine's count up to and with its NUL, which the caller has made (a loader's reader has),
// or 0 for a line longer than any block. -1 when no memory: nothing changes.
[[nodiscard]] int16_t lineInsertMeasured(TextId t, const uint8_t* storedLine, uint16_t bytes,
                                         uint16_t noRetry);
// An empty LINE_CRLF line after the current line, made current. -1 when no memory: nothing
// changes.
[[nodiscard]] int16_t lineOpenAfter(TextId t);
// Unlinks and frees the current line; its next becomes current and takes over the mark. Editing
// never deletes the last line; opening a file deletes its initial one, leaving current on the
// sentinel until viewReset. -1 when current is the sentinel.
[[nodiscard]] int16_t lineDelete(TextId t);
// Replaces the current line's text with a copy of `storedLine` in a block of its own. -1 when no
// memory: the line keeps its old text.
[[nodiscard]] int16_t lineSetText(TextId t, const uint8_t* storedLine);
// The current StoredLine: good only until the next operation that allocates, frees or reads
// another line. The shared empty line is never written through.
uint8_t* lineText(TextId t);
int16_t lineNext(TextId t);
int16_t linePrev(TextId t);
int16_t lineAtRow(TextId t, uint16_t row);
void viewReset(TextId t);
uint16_t viewGotoLine(TextId t, uint16_t lineNumber);
int16_t viewScrollDown(TextId t);
int16_t viewScrollUp(TextId t);
void markSet(TextId t);
// For a walk over the nodes (lineNodeNext): `node`, a line of t, becomes current; a mark on line
// `from` moves to line `to`.
void lineGoToNode(TextId t, FarAddress node);
void markMove(TextId t, FarAddress from, FarAddress to);
uint16_t markLineNumber(TextId t);
uint16_t lineCount(TextId t);
void positionSave(TextId t);
void positionRestore(TextId t);

// Node access for the checks and the few places that walk a list themselves.
FarAddress lineNodeNext(FarAddress node);
FarAddress lineNodePrev(FarAddress node);
BlockHandle lineNodeText(FarAddress node);

// Puts every slot back to closed with no lines, forgetting the sentinels' far data.
void textSlotsReset();

// nullptr when slot t's list is a consistent ring ending in its only LINE_EOF line, every text
// block is an in-use block of the store ending in its NUL, and current, anchor and mark are on
// the list; otherwise a description of the first fault found. `lineBlocks` (optional) receives
// the number of store blocks the list holds (nodes and texts).
const char* textInvariantFault(TextId t, uint32_t* lineBlocks = nullptr);
