// Reading and writing a text file's lines over a DOS handle: the line reader, which cuts a file
// into StoredLines, and the line writer, which writes them back with their line ends.
//
// Both work in the DOS layer's I/O buffer (the EditBuffer, dos_layer.h), so a read (from
// dosOpenRead to the last dosReadLine) and a write (from dosCreateTemp or dosCreateRecovery to
// the last dosWriteLine) belong to one file at a time, and a directory listing in between
// destroys a read in progress.
#pragma once

#include <cstdint>

#include "files/dos_layer.h"

// What loading dropped: flags of dosReadDroppedBytes.
constexpr uint16_t DROPPED_AFTER_NUL = 0x01;  // a NUL and the rest of its line
constexpr uint16_t DROPPED_AFTER_EOF = 0x02;  // bytes after the ^Z that ended the text

// A fresh recovery file beside the file `path` names (the host name plus ".save", never an
// existing file), open for writing with dosWriteLine; resets the write progress as
// dosCreateTemp does. 0 and the handle, or an error code.
[[nodiscard]] int16_t dosCreateRecovery(const uint8_t* path, int16_t* handle, uint16_t lineCount);

// Opens path for reading and reads its first 8,192 bytes; the progress starts at 0. A handle
// opened before a later step fails is closed again.
[[nodiscard]] int16_t dosOpenRead(const uint8_t* path, int16_t* handle);
// What the name held just before the last dosOpenRead opened it as `handle` (dosFileIdentity's
// bytes, FILE_IDENTITY_BYTES): false when that could not be told or `handle` is another.
[[nodiscard]] bool dosIdentityBeforeOpen(int16_t handle, uint8_t* identity);
// The next StoredLine of the open file into lineBuffer (LINE_BUFFER_BYTES); returns the progress
// 0-63. At the end of the text it keeps returning empty LINE_EOF lines.
int16_t dosReadLine(int16_t handle, uint8_t* lineBuffer);
// The bytes of the StoredLine the last dosReadLine gave, up to and with its first NUL (a NUL of
// the file ends it there, as it ends any stored line).
uint16_t dosReadLineBytes();
// The DOS code of a failed read since dosOpenRead (the text then ends where the data stopped),
// or 0.
int16_t dosReadError();
// DROPPED_* flags for bytes of the file that the lines read so far do not hold.
uint16_t dosReadDroppedBytes();

// Creates a fresh temporary file in directory (empty, or ending in ':', '\' or '/'; a buffer of
// TEMP_PATH_BUFFER_SIZE bytes), to which DOS's generated name is appended. lineCount is the
// number of lines to be written, for the progress.
[[nodiscard]] int16_t dosCreateTemp(uint8_t* directory, int16_t* handle, uint16_t lineCount);
// The temporary file of a save of `path` (which need not exist), in its directory, from the
// machine (interrupt 2Fh, AX=D808h): as dosCreateTemp, its DOS path into `temporaryPath` (a
// buffer of TEMP_PATH_BUFFER_SIZE bytes). On the host it is hidden while it is written and
// named after the file once it is closed whole, so that a save cut short leaves the new text
// under a name that says what it holds.
[[nodiscard]] int16_t dosCreateSaveFile(const uint8_t* path, uint8_t* temporaryPath,
                                        int16_t* handle, uint16_t lineCount);
// Adds a StoredLine's bytes, then CR LF for LINE_CRLF, 0x1A for LINE_EOF, nothing for
// LINE_CONTINUED, to the lines waiting in the I/O buffer, writing those first where it would not
// hold them all. progress = 64 × lines DOS took / lineCount (the lines still waiting are not
// counted, so a bar never shows lines a full disk then refuses). A DOS error or SHORT_WRITE of a
// write of waiting lines comes back from the call that made it.
[[nodiscard]] int16_t dosWriteLine(int16_t handle, const uint8_t* storedLine, int16_t* progress);
// Writes the lines waiting in the I/O buffer in one DOS write (after the last dosWriteLine,
// before the close): 0, a DOS error or SHORT_WRITE.
[[nodiscard]] int16_t dosFlushLines(int16_t handle);
// What dosAddLine did.
enum LineAdded : int16_t {
  LINE_ADDED,     // the line and its line end wait in the I/O buffer
  LINE_NO_ROOM,   // they would not fit: nothing added (dosFlushLines, then again)
  LINE_TOO_LONG,  // the text is longer than `longest`: nothing added
};
// dosWriteLine without a DOS call, for a line whose text is at most `longest` bytes: measured and
// copied in one pass, so it reads up to 15 bytes past the NUL: the line lies in the machine's
// memory, or is empty. Since it makes no DOS call the line may lie in the store, whose mapping a
// DOS call's critical-error dialog can move (it redraws the screen).
[[nodiscard]] LineAdded dosAddLine(const uint8_t* storedLine, uint16_t longest, int16_t* progress);

// No file being read or written.
void resetLineFile();
