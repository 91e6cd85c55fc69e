// The DosLayer: the one place where the editor calls DOS for files, directories and child
// programs. Flat operations over a small private state (DosLayerState in dos_layer.cpp).
//
// Results: 0 for success, else the DOS error code (2 not found, 3 path not found, 5 access
// denied, 80 file exists...), -1 for a short write, DRIVE_ABORTED when the user chose abort in
// the critical-error dialog during one of the DOS calls.
//
// Paths are NUL-terminated Shift-JIS strings in the editor's own memory (path buffers of
// PATH_BUFFER_SIZE bytes); every operation copies them into far scratch buffers before DOS sees
// them and copies results back.
//
// Memory shared with the editing code: the 8,192-byte I/O buffer given to dosInit is the
// EditBuffer (editBuffer() below). Reading a file, writing a file and listing a directory all
// overwrite it, so it holds nothing across a file operation: a listing destroys a read in progress
// (line_file.h).
#pragma once

#include <cstdint>

#include "platform/critical_error_handler.h"
#include "platform/dos_errors.h"
#include "platform/machine_access.h"

constexpr int16_t SHORT_WRITE = -1;

constexpr uint16_t IO_BUFFER_BYTES = 8192;
constexpr uint16_t LINE_BUFFER_BYTES = 512;  // one StoredLine on its way to or from a file

// Directory listings: DirEntry records of the file selector, built in the I/O buffer.
constexpr uint16_t DIR_ENTRY_BYTES = 38;
constexpr uint16_t DIR_ENTRY_MAX = 200;
// Output buffers of dosSplitPath.
constexpr uint16_t BASE_NAME_BYTES = 10;  // 8 bytes and a NUL, rounded up
constexpr uint16_t EXTENSION_BYTES = 6;   // '.', 3 bytes and a NUL, rounded up
// A temporary file's path: its directory part (a path buffer's) plus the 13 bytes DOS appends.
constexpr uint16_t TEMP_PATH_BUFFER_SIZE = 64 + 16;
constexpr uint16_t COMMAND_TAIL_MAX = 66;

// The EditBuffer, which is also the DosLayer's I/O buffer: IO_BUFFER_BYTES in far data, reserved
// on first use (after resetDosLayer the next call reserves it again in the new layout).
FarAddress editBuffer();
uint8_t* editBufferBytes();

// Sets the critical-error handler (platform/critical_error_handler.h), records the I/O buffer and
// the maximum line length (clamped to 8-255), the DTA current now, saves vector 24h and installs
// the critical-error entry on it.
void dosInit(CriticalErrorHandler handler, FarAddress ioBuffer, int16_t maxLineLength);
// Puts back the vector 24h that the latest dosInit found.
void dosRestoreVector();

// The routine the machine runs when the host ends the program (a signal, a lost terminal),
// installed with the machine's host service (interrupt 2Fh, AX=D801h). It must not wait for a
// key: none comes. Null removes it.
void dosSetEndingHandler(EndingHandler handler);
[[nodiscard]] int16_t dosClose(int16_t handle);
[[nodiscard]] int16_t dosDelete(const uint8_t* path);
[[nodiscard]] int16_t dosRename(const uint8_t* oldPath, const uint8_t* newPath);
// The machine's replacement of `path` by the temporary file `temporaryPath` (written and closed,
// in the same directory), the old file kept as `backupPath` (the file's own path: no backup);
// a failure leaves all three as they were, and `temporaryPath` (a TEMP_PATH_BUFFER_SIZE
// buffer) then holds the DOS path the new contents are found under. 0 or the DOS error code.
[[nodiscard]] int16_t dosReplace(uint8_t* temporaryPath, const uint8_t* path,
                                 const uint8_t* backupPath);

// Host text formats, the machine's services for them (interrupt 2Fh, AX=D804h-D806h): the
// machine shows DOS every text as Shift-JIS with CR LF, whatever form its file has, and writes a
// text back in the form it was read in when the program hands that on. The format is a word
// the program keeps for each text and does not look into.
constexpr int16_t DOS_NEW_TEXT = -1;  // the handle of dosTextFormat for a text that had no file
// The format of the file read through `handle` (or of a new text): DOS's own (0) when unknown.
uint16_t dosTextFormat(int16_t handle);
// The file written through `handle` (nothing written yet) takes its text in `format`: 0, or the
// DOS error code.
[[nodiscard]] int16_t dosSetTextFormat(int16_t handle, uint16_t format);
// What the machine refused for `handle` since it was opened (a text read as its bytes, bytes
// the format cannot hold), Shift-JIS in `message` of `size` bytes: false when nothing.
bool dosTextFormatNotice(int16_t handle, uint8_t* message, uint16_t size);
// What the name `path` holds now, from the machine (interrupt 2Fh, AX=D807h), as
// FILE_IDENTITY_BYTES: byte 0 one of IDENTITY_*, then what tells that file from another and from
// itself changed. Equal bytes: the name holds the same unchanged file the same way. 0 or the DOS
// error code.
constexpr uint16_t FILE_IDENTITY_BYTES = 40;
constexpr uint8_t IDENTITY_NONE = 0;  // nothing at the name
constexpr uint8_t IDENTITY_FILE = 1;  // a regular file
constexpr uint8_t IDENTITY_LINK = 2;  // a link on the host to a regular file
[[nodiscard]] int16_t dosFileIdentity(const uint8_t* path, uint8_t* identity);
// How many versions of the file `path` (which need not exist) a run of the program left that
// are newer than it, and not told of yet this run: recovery files of a save cut short or of
// the host ending the program. The machine says where at the end. 0 when none.
int16_t dosVersionsLeft(const uint8_t* path);
// The full path DOS gives for `path` (a link on the host leads to the file it names) into a
// PATH_BUFFER_SIZE buffer; DOS's error code, or 3 when the result would not fit.
[[nodiscard]] int16_t dosTrueName(const uint8_t* path, uint8_t* trueName);
// The file's attribute bits (DOS_ATTRIBUTE_READ_ONLY...).
[[nodiscard]] int16_t dosGetAttributes(const uint8_t* path, uint16_t* attributes);
constexpr uint16_t DOS_ATTRIBUTE_READ_ONLY = 0x01;
constexpr uint16_t DOS_ATTRIBUTE_SYSTEM = 0x04;  // a device, FIFO or socket on the host
constexpr uint16_t DOS_ATTRIBUTE_DIRECTORY = 0x10;

// Spaces removed, ASCII letters upper-cased, Shift-JIS pairs unchanged; in place.
void dosNormalizePath(uint8_t* path);
// Normalises path in place and splits it: directory (a buffer as long as path; up to and
// including the last ':', '\' or '/'), base name (BASE_NAME_BYTES), extension with its '.'
// (EXTENSION_BYTES). 3 when the base name is over 8 bytes or the extension over 4; the
// directory is filled in either case.
[[nodiscard]] int16_t dosSplitPath(uint8_t* path, uint8_t* directory, uint8_t* baseName,
                                   uint8_t* extension);
// True when `path` names a DOS device (NUL, CON...: DOS finds one under its name in every
// directory, whatever the extension), asked of DOS through an open and its device information.
[[nodiscard]] bool dosIsDevice(const uint8_t* path);
// 0 when a new file of that name can be created (it is created and deleted again); 3 when DOS
// denied access; else the DOS code (80 when the file exists, which is left untouched).
[[nodiscard]] int16_t dosProbeNew(const uint8_t* path);
// Lists mask into sorted DirEntry records in the I/O buffer (NUL after the last); *count 0-200.
[[nodiscard]] int16_t dosListDir(const uint8_t* mask, uint16_t* count);
// The current drive and directory as A:\DIR\SUB\ (the root as A:\) in a PATH_BUFFER_SIZE buffer.
// 3, with an empty buffer, when it would not fit: a cut path would name another directory.
[[nodiscard]] int16_t dosGetCwd(uint8_t* buffer);
// Changes directory (and drive, for a path with one); 0, or 3. The path may lose trailing
// backslashes in place.
[[nodiscard]] int16_t dosChangeDir(uint8_t* path);
// The command processor path from COMSPEC, else "\COMMAND.COM" (also when the value would not
// fit the PATH_BUFFER_SIZE buffer).
void dosGetComspec(uint8_t* buffer);
// Runs program with the command tail (at most COMMAND_TAIL_MAX bytes); 0 when it ran.
[[nodiscard]] int16_t dosExec(const uint8_t* program, const uint8_t* tail);

// Forgets the state and the far buffers (fresh run or test).
// For the line file (line_file.cpp), which reads and writes through the same DOS layer: the I/O
// buffer, the maximum line length dosInit recorded (255 before), the path copied into the far
// scratch buffer (a null address when it does not fit), the drive check made before a file is
// touched, the DTA and one interrupt 21h call (0, or the DOS code of a failure).
FarAddress dosIoBuffer();
int16_t dosMaxLineLength();
FarAddress dosScratchPath(const uint8_t* path);
[[nodiscard]] int16_t dosDriveCheck(const uint8_t* path);
FarAddress dosCurrentDta();
// The file size in a find-first or find-next result (`found`, the DTA it was made in).
uint32_t dosFoundFileSize(const uint8_t* found);
[[nodiscard]] int16_t dosCall21(Registers& regs);

void resetDosLayer();
