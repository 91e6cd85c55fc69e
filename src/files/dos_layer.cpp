// The DosLayer over interrupt 21h. Reading and writing a text file's lines is line_file.cpp.
#include "files/dos_layer.h"

#include <cstring>

#include "base/sjis_strings.h"
#include "platform/critical_error_handler.h"
#include "platform/far_data.h"

namespace {

constexpr uint16_t SCRATCH_BYTES = 128;  // a DOS path (at most 67 bytes) with room to spare
constexpr uint16_t MIN_LINE_LENGTH = 8;
constexpr uint16_t MAX_LINE_LENGTH = 255;
constexpr uint16_t ENVIRONMENT_LIMIT = 32768;
constexpr uint8_t CR = 0x0D;  // ends a command tail
constexpr uint8_t CRITICAL_ERROR_VECTOR = 0x24;
constexpr uint16_t PATH_BYTES = 64;  // the callers' path buffers
// Find-first/next results in the DTA.
constexpr uint16_t DTA_ATTRIBUTE = 0x15;
constexpr uint16_t DTA_TIME = 0x16;
constexpr uint16_t DTA_DATE = 0x18;
constexpr uint16_t DTA_SIZE = 0x1A;
constexpr uint16_t DTA_NAME = 0x1E;
constexpr uint16_t DTA_NAME_BYTES = 13;

// Both templates are a whole record with its NUL: the kind letter at 0, the name at 1 to 8, the
// extension with its dot at 9 to 12, and the size's last digit at 21. The date fills 23 to 30 and
// the time 32 to 36. buildDirEntry writes into these fixed places, so a shifted column here must
// be shifted there too.
const char DIRECTORY_TEMPLATE[] = "D             <DIR>    00-00-00  0:00";
const char FILE_TEMPLATE[] = "F                    0 00-00-00  0:00";
static_assert(sizeof DIRECTORY_TEMPLATE == DIR_ENTRY_BYTES);
static_assert(sizeof FILE_TEMPLATE == DIR_ENTRY_BYTES);
// Strictly less, because dosListDir puts a NUL behind the last record: 200 records of 38 bytes
// take 7600, and the NUL goes to index 7600.
static_assert(DIR_ENTRY_BYTES * DIR_ENTRY_MAX < IO_BUFFER_BYTES);

struct DosLayerStateRecord {
  FarAddress dta;                  // find-first and find-next results are read here
  FarAddress savedCriticalVector;  // vector 24h as the latest dosInit found it
  int16_t maxLineLength;           // display columns, 8-255
  FarAddress ioBuffer;
  bool vectorInstalled;
};

// Zeroed state means "not set up yet": a null address is fetched or reserved on first use, and a
// maxLineLength of 0 makes dosMaxLineLength answer 255.
DosLayerStateRecord DosLayerState;

// Far buffers of the layer itself.
struct DosLayerBuffers {
  FarAddress edit;   // the EditBuffer / I/O buffer
  FarAddress pathA;  // scratch paths handed to DOS
  FarAddress pathB;
  FarAddress pathC;
  FarAddress identity;   // what dosFileIdentity asks the machine for
  FarAddress execBlock;  // parameter block of 4B00h
  FarAddress commandTail;
};
DosLayerBuffers buffers;

// Reserved on first use and then shared by nearly every operation here. A path put into it lasts
// only until the next operation copies its own, so an operation needing two or three paths at once
// takes scratchB and scratchC as well.
FarAddress scratchA() {
  if (buffers.pathA.isNull()) buffers.pathA = farDataReserve(SCRATCH_BYTES);
  return buffers.pathA;
}

FarAddress scratchB() {
  if (buffers.pathB.isNull()) buffers.pathB = farDataReserve(SCRATCH_BYTES);
  return buffers.pathB;
}

FarAddress scratchC() {
  if (buffers.pathC.isNull()) buffers.pathC = farDataReserve(SCRATCH_BYTES);
  return buffers.pathC;
}

// Without a buffer from dosInit, or with a null one, the EditBuffer is used and remembered.
FarAddress ioBuffer() {
  if (DosLayerState.ioBuffer.isNull()) DosLayerState.ioBuffer = editBuffer();
  return DosLayerState.ioBuffer;
}

// Copies a path into a far scratch buffer; false when it does not fit (it is then refused rather
// than cut into another path).
bool toFar(FarAddress destination, const uint8_t* path) {
  // The length excludes the NUL, so 127 bytes is the longest path that fits; the copy of length +
  // 1 bytes then fills the buffer exactly.
  const uint16_t length = textLength(path);
  if (length >= SCRATCH_BYTES) return false;
  std::memcpy(farPtr(destination), path, length + 1u);
  return true;
}

// DOS reports failure in the carry flag with the code in AX. The registers stay as the call left
// them, so after a 0 the caller reads its results (a handle in AX, attributes in CX) from the same
// record.
int16_t call21(Registers& regs) {
  callInterrupt(0x21, regs);
  return regs.carry ? static_cast<int16_t>(regs.ax) : 0;
}

bool isAsciiLetter(uint8_t byte) {
  return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z');
}

bool hasDrive(const uint8_t* path) {
  return isAsciiLetter(path[0]) && path[1] == ':';
}

// DOS is asked once and the address kept until dosInit or resetDosLayer clears it. Code that moved
// the DTA in between would leave the listing reading the old place.
FarAddress currentDta() {
  if (DosLayerState.dta.isNull()) {
    Registers regs;
    regs.ax = 0x2F00;
    callInterrupt(0x21, regs);
    DosLayerState.dta = {regs.es, regs.bx};
  }
  return DosLayerState.dta;
}

// Function 62h gives the segment of the program's PSP, where dosGetComspec finds the environment
// and dosExec the two default FCBs.
uint16_t programSegment() {
  Registers regs;
  regs.ax = 0x6200;
  callInterrupt(0x21, regs);
  return regs.bx;
}

// Allocation information of the drive the path names (else the default drive): an unready drive
// raises its critical error here, before any file is touched. An empty path is not checked.
int16_t driveCheck(const uint8_t* path) {
  if (path[0] == 0) return 0;
  Registers regs;
  regs.ax = 0x1C00;
  // Function 1Ch counts drives from 1, with 0 for the default one: "b:\x" gives 'B' - 'A' + 1 = 2.
  // An invalid drive is answered with FFh in AL, which is why AL is tested as well as the carry.
  regs.setDl(hasDrive(path) ? static_cast<uint8_t>(toUpperAscii(path[0]) - 'A' + 1) : 0);
  if (const int16_t error = call21(regs)) return error;
  if (regs.al() == 0xFF) return pc98::DOS_INVALID_DRIVE;
  return 0;
}

// --- Listing.

// Writes value zero-padded into the `digits` places that end at lastDigit.
void formatPadded(uint16_t value, uint8_t* lastDigit, uint16_t digits) {
  // Digits are written from right to left and higher ones that do not fit are dropped: 7 in two
  // places becomes "07".
  for (uint16_t i = 0; i < digits; ++i) {
    *(lastDigit - i) = static_cast<uint8_t>('0' + value % 10);
    value = static_cast<uint16_t>(value / 10);
  }
}

void buildDirEntry(uint8_t* record, const uint8_t* found) {
  const bool directory = (found[DTA_ATTRIBUTE] & DOS_ATTRIBUTE_DIRECTORY) != 0;
  std::memcpy(record, directory ? DIRECTORY_TEMPLATE : FILE_TEMPLATE, DIR_ENTRY_BYTES);
  const uint8_t* name = found + DTA_NAME;
  uint16_t end = 1;  // after the last character written
  // The parent entry needs its own case: the split below would take its first dot as the start of
  // an extension and put both dots in the extension columns.
  if (name[0] == '.' && name[1] == '.' && name[2] == 0) {
    record[1] = '.';
    record[2] = '.';
    end = 3;
  } else {
    uint16_t i = 0;
    // The scan runs on past eight characters to find the dot, but only the first eight are stored.
    // For README.TXT it stops at i = 6; the dot then goes to column 9 and TXT to 10 to 12, leaving
    // end at 13.
    while (i < DTA_NAME_BYTES && name[i] != 0 && name[i] != '.') {
      if (i < 8) record[1 + i] = name[i];
      ++i;
    }
    end = static_cast<uint16_t>(1 + (i < 8 ? i : 8));
    if (i < DTA_NAME_BYTES && name[i] == '.') {
      for (uint16_t j = 0; j < 4 && i + j < DTA_NAME_BYTES && name[i + j] != 0; ++j) {
        record[9 + j] = name[i + j];
        end = static_cast<uint16_t>(10 + j);
      }
    }
  }
  if (directory) {
    // The backslash directly follows the last character of the name, so SUB shows as "SUB\" and
    // not with the mark in a fixed column. At the latest it lands on column 13, just before
    // "<DIR>".
    record[end] = '\\';
  } else {
    uint32_t size = dosFoundFileSize(found);
    if (size > 99999999u) size = 99999999u;  // the eight places of the field
    // The size is split because the formatting helpers are given 16-bit values. 1230045 is written
    // as 0045 in columns 18 to 21 and 123 ending at column 17; the low part must be zero-padded or
    // its inner zeros would be lost. The cap above keeps the high part at 9999 or less.
    if (size < 10000) {
      formatDecimal(static_cast<uint16_t>(size), record + 21);
    } else {
      formatPadded(static_cast<uint16_t>(size % 10000), record + 21, 4);
      formatDecimal(static_cast<uint16_t>(size / 10000), record + 17);
    }
  }
  const uint16_t date = readWord(found + DTA_DATE);
  const uint16_t time = readWord(found + DTA_TIME);
  // The DOS date word holds the years since 1980 in its top seven bits: for 2024 that is 44, and
  // (44 + 80) % 100 gives "24". The month takes the next four bits and the day the low five.
  formatPadded(static_cast<uint16_t>(((date >> 9) + 80) % 100), record + 24, 2);
  formatPadded(static_cast<uint16_t>((date >> 5) & 0x0F), record + 27, 2);
  formatPadded(static_cast<uint16_t>(date & 0x1F), record + 30, 2);
  // The time word has the hour in its top five bits and the minute in the next six; the seconds
  // below them are not shown.
  formatDecimal(static_cast<uint16_t>(time >> 11), record + 33);
  formatPadded(static_cast<uint16_t>((time >> 5) & 0x3F), record + 36, 2);
}

// Unsigned byte order over at most a record, up to the first NUL.
int compareEntries(const uint8_t* a, const uint8_t* b) {
  // The comparison starts at the kind letter, so 'D' records sort before 'F' records, and the
  // names decide within each kind. The blank padding sorts a shorter name before a longer one that
  // begins with it.
  for (uint16_t i = 0; i < DIR_ENTRY_BYTES; ++i) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    if (a[i] == 0) return 0;
  }
  return 0;
}

// Adjacent swaps until a pass makes none. Equal records are left in place, so the passes end.
void sortEntries(uint8_t* records, uint16_t count) {
  uint8_t swap[DIR_ENTRY_BYTES];
  bool swapped = true;
  while (swapped) {
    swapped = false;
    // Written as i + 1 < count so that a count of 0 or 1 makes no comparison; count - 1 would need
    // a guard for 0.
    for (uint16_t i = 0; i + 1 < count; ++i) {
      uint8_t* a = records + i * DIR_ENTRY_BYTES;
      uint8_t* b = a + DIR_ENTRY_BYTES;
      if (compareEntries(a, b) <= 0) continue;
      std::memcpy(swap, a, DIR_ENTRY_BYTES);
      std::memcpy(a, b, DIR_ENTRY_BYTES);
      std::memcpy(b, swap, DIR_ENTRY_BYTES);
      swapped = true;
    }
  }
}

// Interrupt 21h function 3Bh on `path`: 0 or the DOS error.
int16_t changeDirectoryOnce(const uint8_t* path) {
  if (!toFar(scratchA(), path)) return pc98::DOS_PATH_NOT_FOUND;
  Registers regs;
  regs.ax = 0x3B00;
  regs.ds = scratchA().segment;
  regs.dx = scratchA().offset;
  return call21(regs);
}

}  // namespace

FarAddress editBuffer() {
  if (buffers.edit.isNull()) buffers.edit = farDataReserve(IO_BUFFER_BYTES);
  return buffers.edit;
}

uint8_t* editBufferBytes() {
  return farPtr(editBuffer());
}

void dosInit(CriticalErrorHandler handler, FarAddress buffer, int16_t maxLineLength) {
  setCriticalErrorHandler(handler);
  DosLayerState.ioBuffer = buffer;
  DosLayerState.maxLineLength =
      static_cast<int16_t>(maxLineLength < MIN_LINE_LENGTH   ? MIN_LINE_LENGTH
                           : maxLineLength > MAX_LINE_LENGTH ? MAX_LINE_LENGTH
                                                             : maxLineLength);
  // Cleared first so that currentDta asks DOS again instead of returning an address kept from an
  // earlier start.
  DosLayerState.dta = {};
  currentDta();

  const FarAddress entry = criticalErrorHandlerAddress();
  Registers regs;
  regs.ax = 0x3500 | CRITICAL_ERROR_VECTOR;
  callInterrupt(0x21, regs);
  const FarAddress found{regs.es, regs.bx};
  // Called again without dosRestoreVector: keep the vector saved first, not the editor's own.
  if (!(DosLayerState.vectorInstalled && found == entry)) DosLayerState.savedCriticalVector = found;
  // With no entry to install, vector 24h stays as it is and vectorInstalled is not set here.
  if (entry.isNull()) return;
  // The registers still hold the answer of function 35h, so they are cleared before function 25h,
  // which takes the new vector from DS:DX.
  regs = Registers{};
  regs.ax = 0x2500 | CRITICAL_ERROR_VECTOR;
  regs.ds = entry.segment;
  regs.dx = entry.offset;
  callInterrupt(0x21, regs);
  DosLayerState.vectorInstalled = true;
}

void dosRestoreVector() {
  // The flag makes a call without an installed vector, or a second call, do nothing; otherwise a
  // null saved address could be written to vector 24h.
  if (!DosLayerState.vectorInstalled) return;
  Registers regs;
  regs.ax = 0x2500 | CRITICAL_ERROR_VECTOR;
  regs.ds = DosLayerState.savedCriticalVector.segment;
  regs.dx = DosLayerState.savedCriticalVector.offset;
  callInterrupt(0x21, regs);
  DosLayerState.vectorInstalled = false;
}

void dosSetEndingHandler(EndingHandler handler) {
  // The handler is recorded before the machine learns the entry address, so the entry has a
  // handler to run as soon as it can be called. A null handler sends the address 0:0, which
  // removes the service.
  setHostEndingHandler(handler);
  const FarAddress entry = handler != nullptr ? hostEndingEntryAddress() : FarAddress{};
  Registers regs;
  regs.ax = 0xD801;
  regs.es = entry.segment;
  regs.bx = entry.offset;
  callInterrupt(0x2F, regs);
}

uint16_t dosTextFormat(int16_t handle) {
  Registers regs;
  regs.ax = 0xD804;
  regs.bx = static_cast<uint16_t>(handle);
  callInterrupt(0x2F, regs);
  return regs.carry ? 0 : regs.ax;
}

int16_t dosSetTextFormat(int16_t handle, uint16_t format) {
  Registers regs;
  regs.ax = 0xD805;
  regs.bx = static_cast<uint16_t>(handle);
  regs.cx = format;
  callInterrupt(0x2F, regs);
  return regs.carry ? static_cast<int16_t>(regs.ax) : 0;
}

bool dosTextFormatNotice(int16_t handle, uint8_t* message, uint16_t size) {
  // Emptied first, so that the caller has a valid empty string on each path that returns false.
  message[0] = 0;
  const FarAddress scratch = scratchB();
  Registers regs;
  regs.ax = 0xD806;
  regs.bx = static_cast<uint16_t>(handle);
  regs.cx = size < SCRATCH_BYTES ? size : SCRATCH_BYTES;
  regs.es = scratch.segment;
  regs.di = scratch.offset;
  callInterrupt(0x2F, regs);
  if (regs.carry || regs.ax == 0) return false;
  copyTextFitting(message, farPtr(scratch), size);
  return true;
}

int16_t dosClose(int16_t handle) {
  Registers regs;
  regs.ax = 0x3E00;
  regs.bx = static_cast<uint16_t>(handle);
  return call21(regs);
}

int16_t dosDelete(const uint8_t* path) {
  if (!toFar(scratchA(), path)) return pc98::DOS_PATH_NOT_FOUND;
  Registers regs;
  regs.ax = 0x4100;
  regs.ds = scratchA().segment;
  regs.dx = scratchA().offset;
  return call21(regs);
}

int16_t dosRename(const uint8_t* oldPath, const uint8_t* newPath) {
  // Both paths must be in far memory at the same time, hence two buffers. If either is too long,
  // DOS is not called and no file is touched.
  if (!toFar(scratchA(), oldPath) || !toFar(scratchB(), newPath)) {
    return pc98::DOS_PATH_NOT_FOUND;
  }
  Registers regs;
  regs.ax = 0x5600;
  regs.ds = scratchA().segment;
  regs.dx = scratchA().offset;
  regs.es = scratchB().segment;
  regs.di = scratchB().offset;
  return call21(regs);
}

int16_t dosReplace(uint8_t* temporaryPath, const uint8_t* path, const uint8_t* backupPath) {
  if (!toFar(scratchA(), temporaryPath) || !toFar(scratchB(), path) ||
      !toFar(scratchC(), backupPath)) {
    return pc98::DOS_PATH_NOT_FOUND;
  }
  // DS:DX and DS:SI share a segment: the far buffers all lie in the program's far data.
  Registers regs;
  regs.ax = 0xD803;
  regs.ds = scratchA().segment;
  regs.dx = scratchA().offset;
  regs.es = scratchB().segment;
  regs.di = scratchB().offset;
  // DS has to serve both DX and SI, so the backup path can only be passed if it lies in the
  // segment of the temporary path; otherwise the replacement is refused before the machine is
  // called.
  if (scratchC().segment != regs.ds) return pc98::DOS_PATH_NOT_FOUND;
  regs.si = scratchC().offset;
  callInterrupt(0x2F, regs);
  if (!regs.carry) return 0;
  // On failure the path at DS:DX is copied back into the caller's buffer, since the new contents
  // may now be found under another name. The early returns above leave that buffer unchanged.
  copyTextFitting(temporaryPath, farPtr(scratchA()), TEMP_PATH_BUFFER_SIZE);
  return static_cast<int16_t>(regs.ax);
}

int16_t dosFileIdentity(const uint8_t* path, uint8_t* identity) {
  if (!toFar(scratchA(), path)) return pc98::DOS_PATH_NOT_FOUND;
  if (buffers.identity.isNull()) buffers.identity = farDataReserve(FILE_IDENTITY_BYTES);
  Registers regs;
  regs.ax = 0xD807;
  regs.ds = scratchA().segment;
  regs.dx = scratchA().offset;
  regs.es = buffers.identity.segment;
  regs.di = buffers.identity.offset;
  callInterrupt(0x2F, regs);
  if (regs.carry) return static_cast<int16_t>(regs.ax);
  // The answer is copied only on success; after an error the caller's identity bytes are as they
  // were.
  std::memcpy(identity, farPtr(buffers.identity), FILE_IDENTITY_BYTES);
  return 0;
}

int16_t dosVersionsLeft(const uint8_t* path) {
  // The result is a count with no room for an error code, so a path that is too long and a failed
  // call both count as no versions.
  if (!toFar(scratchA(), path)) return 0;
  Registers regs;
  regs.ax = 0xD809;
  regs.ds = scratchA().segment;
  regs.dx = scratchA().offset;
  callInterrupt(0x2F, regs);
  return regs.carry ? 0 : static_cast<int16_t>(regs.ax);
}

int16_t dosTrueName(const uint8_t* path, uint8_t* trueName) {
  if (!toFar(scratchA(), path)) return pc98::DOS_PATH_NOT_FOUND;
  Registers regs;
  regs.ax = 0x6000;
  regs.ds = scratchA().segment;
  regs.si = scratchA().offset;
  regs.es = scratchB().segment;
  regs.di = scratchB().offset;
  if (const int16_t error = call21(regs)) return error;
  const uint8_t* result = farPtr(scratchB());
  // The buffer holds 63 bytes and the NUL. A longer result is refused, because a cut path would
  // name something else, and trueName is then left alone.
  if (textLength(result) >= PATH_BYTES) return pc98::DOS_PATH_NOT_FOUND;
  copyTextFitting(trueName, result, PATH_BYTES);
  return 0;
}

int16_t dosGetAttributes(const uint8_t* path, uint16_t* attributes) {
  if (!toFar(scratchA(), path)) return pc98::DOS_PATH_NOT_FOUND;
  Registers regs;
  regs.ax = 0x4300;
  regs.ds = scratchA().segment;
  regs.dx = scratchA().offset;
  if (const int16_t error = call21(regs)) return error;
  *attributes = regs.cx;
  return 0;
}

// Works in place because out never gets ahead of in: each step writes at most as many bytes as it
// has read. "my file.txt" becomes "MYFILE.TXT".
void dosNormalizePath(uint8_t* path) {
  uint16_t in = 0, out = 0;
  while (path[in] != 0) {
    const uint8_t byte = path[in];
    // The second byte of a pair can have the value of an ASCII letter, and upper-casing it would
    // change the character, so pairs are copied whole. A lead byte right before the NUL takes the
    // single-byte way, or the loop would step over the end.
    if (isLeadByte(byte) && path[in + 1] != 0) {
      path[out++] = byte;
      path[out++] = path[in + 1];
      in = static_cast<uint16_t>(in + 2);
      continue;
    }
    ++in;
    if (byte == ' ') continue;
    path[out++] = toUpperAscii(byte);
  }
  path[out] = 0;
}

// After normalising, "a:\dir\note.txt" gives "A:\DIR\", "NOTE" and ".TXT". The extension runs from
// the first dot to the end, so "A.TAR.GZ" has a seven-byte one and is refused, with base name and
// extension left empty.
int16_t dosSplitPath(uint8_t* path, uint8_t* directory, uint8_t* baseName, uint8_t* extension) {
  dosNormalizePath(path);
  const uint16_t directoryEnd = directoryPartLength(path);
  std::memcpy(directory, path, directoryEnd);
  directory[directoryEnd] = 0;
  baseName[0] = 0;
  extension[0] = 0;

  const uint8_t* name = path + directoryEnd;
  uint16_t baseLength = 0;
  while (name[baseLength] != 0 && name[baseLength] != '.') ++baseLength;
  const uint16_t extensionLength = textLength(name + baseLength);
  if (baseLength > 8 || extensionLength > 4) return pc98::DOS_PATH_NOT_FOUND;
  std::memcpy(baseName, name, baseLength);
  baseName[baseLength] = 0;
  std::memcpy(extension, name + baseLength, extensionLength + 1u);
  return 0;
}

bool dosIsDevice(const uint8_t* path) {
  if (!toFar(scratchA(), path)) return false;
  Registers regs;
  regs.ax = 0x3D00;
  regs.ds = scratchA().segment;
  regs.dx = scratchA().offset;
  if (call21(regs) != 0) return false;
  // The handle is saved before the registers are cleared for the next call; it is needed both for
  // the device query and for closing.
  const int16_t handle = static_cast<int16_t>(regs.ax);
  regs = Registers{};
  regs.ax = 0x4400;
  regs.bx = static_cast<uint16_t>(handle);
  constexpr uint16_t CHARACTER_DEVICE = 0x80;
  // The && order matters: DX holds the device information only once the call has succeeded.
  const bool device = call21(regs) == 0 && (regs.dx & CHARACTER_DEVICE) != 0;
  static_cast<void>(dosClose(handle));  // opened only to ask
  return device;
}

int16_t dosProbeNew(const uint8_t* path) {
  if (!toFar(scratchA(), path)) return pc98::DOS_PATH_NOT_FOUND;
  Registers regs;
  // Function 5Bh fails if the name exists instead of truncating the file, so the delete below can
  // only be reached for the file created here.
  regs.ax = 0x5B00;
  regs.cx = 0;
  regs.ds = scratchA().segment;
  regs.dx = scratchA().offset;
  if (const int16_t error = call21(regs)) {
    return error == pc98::DOS_ACCESS_DENIED ? static_cast<int16_t>(pc98::DOS_PATH_NOT_FOUND)
                                            : error;
  }
  // The answer stands: an empty probe file that stays behind holds nothing to lose.
  static_cast<void>(dosClose(static_cast<int16_t>(regs.ax)));
  static_cast<void>(dosDelete(path));
  return 0;
}

int16_t dosListDir(const uint8_t* mask, uint16_t* count) {
  *count = 0;
  if (!toFar(scratchA(), mask)) return pc98::DOS_PATH_NOT_FOUND;
  uint8_t* records = farPtr(ioBuffer());
  Registers regs;
  regs.ax = 0x4E00;
  // With the directory attribute DOS returns ordinary files as well as directories, so one search
  // yields both.
  regs.cx = DOS_ATTRIBUTE_DIRECTORY;
  regs.ds = scratchA().segment;
  regs.dx = scratchA().offset;
  if (const int16_t error = call21(regs)) {
    records[0] = 0;
    return error;
  }
  uint16_t listed = 0;
  for (;;) {
    const uint8_t* found = farPtr(currentDta());
    const uint8_t* name = found + DTA_NAME;
    if (!(name[0] == '.' && name[1] == 0)) {
      // The record must be built before the next find-next, which overwrites the DTA. "." is
      // skipped and ".." is kept; after 200 records the listing stops and further entries are not
      // shown.
      buildDirEntry(records + listed * DIR_ENTRY_BYTES, found);
      if (++listed == DIR_ENTRY_MAX) break;
    }
    regs = Registers{};
    regs.ax = 0x4F00;
    if (call21(regs) != 0) break;
  }
  records[listed * DIR_ENTRY_BYTES] = 0;
  *count = listed;
  if (listed >= 2) sortEntries(records, listed);
  return 0;
}

int16_t dosGetCwd(uint8_t* buffer) {
  buffer[0] = 0;
  uint8_t* scratch = farPtr(scratchA());
  std::memset(scratch, 0, SCRATCH_BYTES);
  Registers regs;
  regs.ax = 0x4700;
  regs.setDl(0);
  regs.ds = scratchA().segment;
  regs.si = scratchA().offset;
  // Function 47h gives the directory without drive letter or leading backslash, so the drive is
  // asked for separately below, where 0 stands for A.
  if (const int16_t error = call21(regs)) return error;
  regs = Registers{};
  regs.ax = 0x1900;
  callInterrupt(0x21, regs);
  scratch[SCRATCH_BYTES - 1] = 0;
  const uint16_t directoryLength = textLength(scratch);
  // Drive, ':', '\', the directory, its final '\' and the NUL.
  const uint16_t needed =
      static_cast<uint16_t>(3 + directoryLength + (directoryLength ? 1 : 0) + 1);
  // A directory of 59 bytes needs 3 + 59 + 1 + 1 = 64 and just fits; 60 bytes is refused. The root
  // has an empty directory and needs 4, for "A:\".
  if (needed > PATH_BYTES) return pc98::DOS_PATH_NOT_FOUND;
  buffer[0] = static_cast<uint8_t>('A' + regs.al());
  buffer[1] = ':';
  buffer[2] = '\\';
  std::memcpy(buffer + 3, scratch, directoryLength);
  uint16_t end = static_cast<uint16_t>(3 + directoryLength);
  if (directoryLength != 0) buffer[end++] = '\\';
  buffer[end] = 0;
  return 0;
}

int16_t dosChangeDir(uint8_t* path) {
  if (path[0] == 0) return 0;
  const bool driveOnly = hasDrive(path) && path[2] == 0;
  if (!driveOnly) {
    // The path is tried as given, then again with a trailing backslash removed, so "A:\DIR\" is
    // followed by "A:\DIR". The byteClass test keeps a double-byte character whose second byte has
    // the backslash's value from being cut in half.
    while (changeDirectoryOnce(path) != 0) {
      const uint16_t length = textLength(path);
      if (length == 0 || path[length - 1] != '\\' || byteClass(path, length - 1) == BYTE_TRAIL) {
        return pc98::DOS_PATH_NOT_FOUND;
      }
      path[length - 1] = 0;
    }
    if (!hasDrive(path)) return 0;
  }
  // Function 3Bh sets the directory of a drive without making that drive current, so the drive is
  // selected as well. Function 0Eh reports no error for a bad drive; asking for the current one
  // afterwards shows whether the change took effect.
  const uint8_t wanted = static_cast<uint8_t>(toUpperAscii(path[0]) - 'A');
  Registers regs;
  regs.ax = 0x0E00;
  regs.setDl(wanted);
  callInterrupt(0x21, regs);
  regs = Registers{};
  regs.ax = 0x1900;
  callInterrupt(0x21, regs);
  return regs.al() == wanted ? 0 : static_cast<int16_t>(pc98::DOS_PATH_NOT_FOUND);
}

void dosGetComspec(uint8_t* buffer) {
  static const uint8_t DEFAULT_COMSPEC[] = "\\COMMAND.COM";
  const uint16_t environment = readWord(farPtr(programSegment(), 0x2C));
  const uint8_t* strings = farPtr(environment, 0);
  uint16_t at = 0;
  // The environment is a run of NUL-terminated strings closed by an empty one. The limit ends the
  // walk if no empty string turns up.
  while (at < ENVIRONMENT_LIMIT && strings[at] != 0) {
    const uint8_t* entry = strings + at;
    uint16_t length = 0;
    while (at + length < ENVIRONMENT_LIMIT && entry[length] != 0) ++length;
    // More than 8 bytes means that something follows the '=', so an empty COMSPEC is passed over
    // and the default is used.
    if (length > 8 && std::memcmp(entry, "COMSPEC=", 8) == 0) {
      const uint16_t valueLength = static_cast<uint16_t>(length - 8);
      // A value that does not fit is not cut into another path: the default serves instead.
      if (valueLength < PATH_BYTES) {
        std::memcpy(buffer, entry + 8, valueLength);
        buffer[valueLength] = 0;
        return;
      }
      break;
    }
    at = static_cast<uint16_t>(at + length + 1);
  }
  std::memcpy(buffer, DEFAULT_COMSPEC, sizeof DEFAULT_COMSPEC);
}

int16_t dosExec(const uint8_t* program, const uint8_t* tail) {
  const uint16_t tailLength = textLength(tail);
  if (tailLength > COMMAND_TAIL_MAX) return DOS_TAIL_TOO_LONG;
  if (!toFar(scratchA(), program)) return pc98::DOS_PATH_NOT_FOUND;
  // Fourteen bytes: the environment word and three far pointers of four bytes, to the command tail
  // and the two FCBs.
  if (buffers.execBlock.isNull()) buffers.execBlock = farDataReserve(14);
  if (buffers.commandTail.isNull()) buffers.commandTail = farDataReserve(COMMAND_TAIL_MAX + 2);
  uint8_t* commandTail = farPtr(buffers.commandTail);
  // The count byte leaves out the closing CR. With it and the CR, a tail of 66 bytes fills the 68
  // reserved.
  commandTail[0] = static_cast<uint8_t>(tailLength);
  std::memcpy(commandTail + 1, tail, tailLength);
  commandTail[1 + tailLength] = CR;

  const uint16_t psp = programSegment();
  uint8_t* block = farPtr(buffers.execBlock);
  writeWord(block, 0);  // the child gets a copy of the editor's environment
  writeFarAddress(block + 2, buffers.commandTail);
  writeFarAddress(block + 6, FarAddress{psp, 0x5C});
  writeFarAddress(block + 10, FarAddress{psp, 0x6C});

  Registers regs;
  regs.ax = 0x4B00;
  regs.ds = scratchA().segment;
  regs.dx = scratchA().offset;
  regs.es = buffers.execBlock.segment;
  regs.bx = buffers.execBlock.offset;
  return call21(regs);
}

FarAddress dosIoBuffer() {
  return ioBuffer();
}

int16_t dosMaxLineLength() {
  return DosLayerState.maxLineLength == 0 ? MAX_LINE_LENGTH : DosLayerState.maxLineLength;
}

// The address is that of the shared scratch buffer, so it must be used before another operation
// here copies a path.
FarAddress dosScratchPath(const uint8_t* path) {
  return toFar(scratchA(), path) ? scratchA() : FarAddress{};
}

int16_t dosDriveCheck(const uint8_t* path) {
  return driveCheck(path);
}

uint32_t dosFoundFileSize(const uint8_t* found) {
  // The size is stored low word first: 86A0h followed by 0001h is 186A0h, or 100000 bytes.
  return static_cast<uint32_t>(readWord(found + DTA_SIZE)) |
         (static_cast<uint32_t>(readWord(found + DTA_SIZE + 2)) << 16);
}

FarAddress dosCurrentDta() {
  return currentDta();
}

int16_t dosCall21(Registers& regs) {
  return call21(regs);
}

// This also drops the saved vector 24h and its flag, without touching the vector itself.
// dosRestoreVector has to run before it, since afterwards it finds nothing to restore.
void resetDosLayer() {
  DosLayerState = DosLayerStateRecord{};
  buffers = DosLayerBuffers{};
}
