// Shift-JIS byte-string routines shared by the whole editor.
//
// Strings are NUL-terminated Shift-JIS bytes. A double-byte character is a lead byte (0x81-0x9F,
// 0xE0-0xFC) followed by any trail byte. A lead byte directly before the NUL has no trail: every
// routine here takes such a lone lead byte as a single-byte character and never reads past the
// NUL. Routines named for StoredLines expect the LineKind byte at index 0 and the characters from
// index 1 on. Display columns count one per byte, except TAB, which runs to the next tab stop.
#pragma once

#include <cstdint>

// Byte classes returned by byteClass.
constexpr int16_t BYTE_SINGLE = 0;
constexpr int16_t BYTE_LEAD = 1;
constexpr int16_t BYTE_TRAIL = 2;

// The cell codes expandTabs writes when marks are asked for.
constexpr uint8_t TAB_START_MARK = 0x09;
constexpr uint8_t TAB_FILL_MARK = 0x80;
constexpr uint16_t WIDE_SPACE = 0x8140;       // full-width space
constexpr uint16_t WIDE_SPACE_MARK = 0x81AC;  // what marks show in its place

// The editor's string literals are Shift-JIS bytes; this views one as such.
inline const uint8_t* textBytes(const char* literal) {
  return reinterpret_cast<const uint8_t*>(literal);
}

uint16_t maxUnsigned(uint16_t a, uint16_t b);
uint16_t minUnsigned(uint16_t a, uint16_t b);

// Inline: the line reader and the screen writer test every byte they pass.
constexpr bool isLeadByte(uint8_t byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}
// BYTE_SINGLE, BYTE_LEAD or BYTE_TRAIL for text[index], found by walking from text[0]. An index at
// or beyond the NUL is BYTE_SINGLE.
int16_t byteClass(const uint8_t* text, uint16_t index);
uint16_t textLength(const uint8_t* text);
// Length of the directory part of a path: everything up to and including the last ':', '\' or
// '/' that is a character of its own (not the trail byte of a double-byte character); 0 when none.
uint16_t directoryPartLength(const uint8_t* path);

// Copies source up to and including its NUL, but at most max bytes (max >= 1): a source longer than
// max - 1 bytes leaves the destination without a NUL. Returns destination.
uint8_t* copyText(uint8_t* destination, const uint8_t* source, uint16_t max);
// Copies as much of source as fits in capacity bytes together with a NUL, cut before a double-byte
// character that would not fit whole; always terminates (capacity >= 1). Returns destination.
uint8_t* copyTextFitting(uint8_t* destination, const uint8_t* source, uint16_t capacity);
// Appends source so that the result with its NUL fits in capacity bytes, never splitting a
// double-byte character; a destination already capacity bytes long or more is left alone.
uint8_t* appendText(uint8_t* destination, const uint8_t* source, uint16_t capacity);
// Moves the string with its NUL count bytes to the right; the first count bytes keep their old
// contents for the caller to fill.
void openGap(uint8_t* text, uint16_t count);
// Removes the first count bytes; a string of count bytes or fewer becomes empty. A count of 0 or
// below changes nothing.
void dropPrefix(uint8_t* text, int16_t count);
// Stores the high byte of code, then the low byte; writes no NUL.
void storeDoubleByte(uint8_t* destination, uint16_t code);

// Codes whose high byte is 0 get their ASCII letter case changed; other codes stay.
uint16_t upperChar(uint16_t code);
uint16_t lowerChar(uint16_t code);
uint8_t toUpperAscii(uint8_t byte);
uint8_t toLowerAscii(uint8_t byte);

// The next multiple of `width` (>= 1) strictly greater than column: the one tab-stop rule.
constexpr uint16_t tabStopAfter(uint16_t column, uint16_t width) {
  return static_cast<uint16_t>((column + width) / width * width);
}
// tabStopAfter for EditorSettings.tabWidth (8 while the setting is outside 1-8).
uint16_t nextTabStop(uint16_t column);

// Writes the display form of a StoredLine into destination (LineKind byte first, NUL last): TABs
// become blanks up to the next tab stop; with marks, a TAB becomes TAB_START_MARK and
// TAB_FILL_MARKs and a full-width space becomes WIDE_SPACE_MARK. Writes at most capacity bytes
// with the NUL (the line is cut there, never inside a character). Returns the display width of
// what was written.
uint16_t expandTabs(const uint8_t* source, uint8_t* destination, bool marks, uint16_t capacity);
// Display column at which byte index (>= 1) of a StoredLine starts.
uint16_t displayColumnAt(const uint8_t* line, uint16_t index);
// Start column of the character of a StoredLine that covers column, its byte index stored through
// outIndex. Past the end of the line: the line's display width and the index of its NUL. A
// negative column counts as 0.
uint16_t byteIndexAtColumn(const uint8_t* line, int16_t column, uint16_t* outIndex);
// True when the first n bytes are the same or both strings end at the same place before that.
bool bytesEqual(const uint8_t* text, const uint8_t* pattern, uint16_t n);

// Writes value in decimal backwards so that its last digit lands at lastDigit; returns a pointer to
// its first digit. Writes no NUL.
uint8_t* formatDecimal(uint16_t value, uint8_t* lastDigit);
// The value of the decimal digits at the start of text (wrapping in 16 bits); 0 without digits.
uint16_t parseDecimal(const uint8_t* text);
