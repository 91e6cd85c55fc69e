// The DosLayer over interrupt 21h.
//
// The reader works in place on the I/O buffer: the first 8,192 bytes of a file are read at once;
// when 4,096 bytes of the lower half are taken, the upper half moves down and 4,096 new bytes are
// read behind it, so the byte after the current one (for CR LF) is always in the buffer. The end
// of the data carries a 0x1A marker; its offset is kept (dataEnd), so that a lead byte whose
// "trail" would be the marker is known to stand alone, and so that a ^Z of the file can be told
// from the marker. No refill is made once the end of the data is in the buffer.
#include "files/dos_layer.h"

#include <array>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "base/sjis_strings.h"
#include "platform/critical_error_handler.h"
#include "platform/far_data.h"
#include "store/line_list.h"

namespace {

constexpr uint16_t HALF_BUFFER = IO_BUFFER_BYTES / 2;
// 1 for the lead bytes of double-byte characters: the line reader steps over pairs by table.
constexpr auto LEAD_BYTE_TABLE = [] {
  std::array<uint8_t, 256> table{};
  for (int byte = 0; byte < 256; ++byte) table[byte] = isLeadByte(static_cast<uint8_t>(byte));
  return table;
}();
// The offset of the first byte below 20h (a CR, TAB or other control byte), or `count`; sixteen
// bytes at a step where the processor has SSE2 (a byte is below 20h when min(byte, 1Fh) is itself).
size_t firstControlByte(const uint8_t* bytes, size_t count) {
  size_t at = 0;
#ifdef __SSE2__
  const __m128i highestControl = _mm_set1_epi8(0x1F);
  for (; at + 16 <= count; at += 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
    const int controls =
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(chunk, highestControl), chunk));
    if (controls != 0)
      return at + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(controls)));
  }
#endif
  while (at < count && bytes[at] >= 0x20) ++at;
  return at;
}

constexpr uint16_t NO_DATA_END = 0xFFFF;
constexpr uint8_t END_MARKER = 0x1A;
constexpr uint8_t TAB = 0x09;
constexpr uint16_t FILE_TAB_WIDTH = 8;  // the file format's tab stops, whatever -T says

constexpr uint8_t CR = 0x0D;
constexpr uint8_t LF = 0x0A;
constexpr uint16_t SCRATCH_BYTES = 128;  // a DOS path (at most 67 bytes) with room to spare
constexpr uint16_t MIN_LINE_LENGTH = 8;
constexpr uint16_t MAX_LINE_LENGTH = 255;
constexpr uint16_t ENVIRONMENT_LIMIT = 32768;
constexpr uint8_t CRITICAL_ERROR_VECTOR = 0x24;
constexpr uint8_t ATTRIBUTE_DIRECTORY = 0x10;
constexpr uint16_t PATH_BYTES = 64;  // the callers' path buffers
// Find-first/next results in the DTA.
constexpr uint16_t DTA_ATTRIBUTE = 0x15;
constexpr uint16_t DTA_TIME = 0x16;
constexpr uint16_t DTA_DATE = 0x18;
constexpr uint16_t DTA_SIZE = 0x1A;
constexpr uint16_t DTA_NAME = 0x1E;
constexpr uint16_t DTA_NAME_BYTES = 13;

const char DIRECTORY_TEMPLATE[] = "D             <DIR>    00-00-00  0:00";
const char FILE_TEMPLATE[] = "F                    0 00-00-00  0:00";
static_assert(sizeof DIRECTORY_TEMPLATE == DIR_ENTRY_BYTES);
static_assert(sizeof FILE_TEMPLATE == DIR_ENTRY_BYTES);
static_assert(DIR_ENTRY_BYTES * DIR_ENTRY_MAX < IO_BUFFER_BYTES);

struct DosLayerStateRecord {
  FarAddress dta;                  // find-first and find-next results are read here
  FarAddress savedCriticalVector;  // vector 24h as the latest dosInit found it
  // Reading: file size / 64 + 1, kept in 32 bits so that the progress is right for any size.
  // Writing: the number of lines to write.
  uint32_t progressDivisor;
  uint32_t bytesConsumed;  // reading: bytes taken from the file so far
  // Reading: bytesConsumed / progressDivisor (at most 63), stepped up as the bytes pass each
  // multiple of the divisor, at progressNextStep, rather than divided out at every line.
  int16_t progress;
  uint64_t progressNextStep;
  int16_t maxLineLength;  // display columns, 8-255
  uint16_t
      bufferPosition;  // reading: offset of the next byte in the buffer; writing: lines written
  FarAddress ioBuffer;
  uint16_t dataEnd;       // reading: offset of the end marker, NO_DATA_END while not in the buffer
  int16_t readHandle;     // reading: the file being read
  int16_t readError;      // reading: DOS code of a failed read, or 0
  uint16_t droppedBytes;  // reading: DROPPED_* flags
  bool vectorInstalled;
};

DosLayerStateRecord DosLayerState;

// Far buffers of the layer itself.
struct DosLayerBuffers {
  FarAddress edit;   // the EditBuffer / I/O buffer
  FarAddress pathA;  // scratch paths handed to DOS
  FarAddress pathB;
  FarAddress execBlock;  // parameter block of 4B00h
  FarAddress commandTail;
};
DosLayerBuffers buffers;

FarAddress scratchA() {
  if (buffers.pathA.isNull()) buffers.pathA = farDataReserve(SCRATCH_BYTES);
  return buffers.pathA;
}

FarAddress scratchB() {
  if (buffers.pathB.isNull()) buffers.pathB = farDataReserve(SCRATCH_BYTES);
  return buffers.pathB;
}

FarAddress ioBuffer() {
  if (DosLayerState.ioBuffer.isNull()) DosLayerState.ioBuffer = editBuffer();
  return DosLayerState.ioBuffer;
}

// Copies a path into a far scratch buffer; false when it does not fit (it is then refused rather
// than cut into another path).
bool toFar(FarAddress destination, const uint8_t* path) {
  const uint16_t length = textLength(path);
  if (length >= SCRATCH_BYTES) return false;
  std::memcpy(farPtr(destination), path, length + 1u);
  return true;
}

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

FarAddress currentDta() {
  if (DosLayerState.dta.isNull()) {
    Registers regs;
    regs.ax = 0x2F00;
    callInterrupt(0x21, regs);
    DosLayerState.dta = {regs.es, regs.bx};
  }
  return DosLayerState.dta;
}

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
  regs.setDl(hasDrive(path) ? static_cast<uint8_t>(toUpperAscii(path[0]) - 'A' + 1) : 0);
  if (const int16_t error = call21(regs)) return error;
  if (regs.al() == 0xFF) return pc98::DOS_INVALID_DRIVE;
  return 0;
}

// --- Reading.

// Reads `count` bytes into the I/O buffer at `offset`; a short read leaves the end marker after
// the data. A failed read is kept in readError and ends the data where it stopped.
void fill(uint16_t offset, uint16_t count) {
  Registers regs;
  regs.ax = 0x3F00;
  regs.bx = static_cast<uint16_t>(DosLayerState.readHandle);
  regs.cx = count;
  regs.ds = ioBuffer().segment;
  regs.dx = static_cast<uint16_t>(ioBuffer().offset + offset);
  uint16_t delivered = 0;
  if (const int16_t error = call21(regs)) {
    DosLayerState.readError = error;
  } else {
    delivered = regs.ax < count ? regs.ax : count;
  }
  if (delivered < count) {
    DosLayerState.dataEnd = static_cast<uint16_t>(offset + delivered);
    farPtr(ioBuffer())[DosLayerState.dataEnd] = END_MARKER;
  }
  DosLayerState.bufferPosition = 0;
}

// Takes the byte at the reading point.
void takeByte(uint8_t* buffer) {
  ++DosLayerState.bytesConsumed;
  if (++DosLayerState.bufferPosition < HALF_BUFFER) return;
  std::memmove(buffer, buffer + HALF_BUFFER, HALF_BUFFER);
  if (DosLayerState.dataEnd != NO_DATA_END) {
    DosLayerState.dataEnd = static_cast<uint16_t>(DosLayerState.dataEnd - HALF_BUFFER);
    DosLayerState.bufferPosition = 0;
  } else {
    fill(HALF_BUFFER, HALF_BUFFER);
  }
}

int16_t readProgress() {
  DosLayerStateRecord& s = DosLayerState;
  const uint32_t divisor = s.progressDivisor == 0 ? 1 : s.progressDivisor;
  while (s.progress < 63 && s.bytesConsumed >= s.progressNextStep) {
    ++s.progress;
    s.progressNextStep += divisor;
  }
  return s.progress;
}

// --- Listing.

// Writes value zero-padded into the `digits` places that end at lastDigit.
void formatPadded(uint16_t value, uint8_t* lastDigit, uint16_t digits) {
  for (uint16_t i = 0; i < digits; ++i) {
    *(lastDigit - i) = static_cast<uint8_t>('0' + value % 10);
    value = static_cast<uint16_t>(value / 10);
  }
}

void buildDirEntry(uint8_t* record, const uint8_t* found) {
  const bool directory = (found[DTA_ATTRIBUTE] & ATTRIBUTE_DIRECTORY) != 0;
  std::memcpy(record, directory ? DIRECTORY_TEMPLATE : FILE_TEMPLATE, DIR_ENTRY_BYTES);
  const uint8_t* name = found + DTA_NAME;
  uint16_t end = 1;  // after the last character written
  if (name[0] == '.' && name[1] == '.' && name[2] == 0) {
    record[1] = '.';
    record[2] = '.';
    end = 3;
  } else {
    uint16_t i = 0;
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
    record[end] = '\\';
  } else {
    uint32_t size = static_cast<uint32_t>(readWord(found + DTA_SIZE)) |
                    (static_cast<uint32_t>(readWord(found + DTA_SIZE + 2)) << 16);
    if (size > 99999999u) size = 99999999u;  // the eight places of the field
    if (size < 10000) {
      formatDecimal(static_cast<uint16_t>(size), record + 21);
    } else {
      formatPadded(static_cast<uint16_t>(size % 10000), record + 21, 4);
      formatDecimal(static_cast<uint16_t>(size / 10000), record + 17);
    }
  }
  const uint16_t date = readWord(found + DTA_DATE);
  const uint16_t time = readWord(found + DTA_TIME);
  formatPadded(static_cast<uint16_t>(((date >> 9) + 80) % 100), record + 24, 2);
  formatPadded(static_cast<uint16_t>((date >> 5) & 0x0F), record + 27, 2);
  formatPadded(static_cast<uint16_t>(date & 0x1F), record + 30, 2);
  formatDecimal(static_cast<uint16_t>(time >> 11), record + 33);
  formatPadded(static_cast<uint16_t>((time >> 5) & 0x3F), record + 36, 2);
}

// Unsigned byte order over at most a record, up to the first NUL.
int compareEntries(const uint8_t* a, const uint8_t* b) {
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

// True when text[index] is a separator of a path: ':', '\' or '/' that is no trail byte.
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
  DosLayerState.dta = {};
  currentDta();

  const FarAddress entry = criticalErrorHandlerAddress();
  Registers regs;
  regs.ax = 0x3500 | CRITICAL_ERROR_VECTOR;
  callInterrupt(0x21, regs);
  const FarAddress found{regs.es, regs.bx};
  // Called again without dosRestoreVector: keep the vector saved first, not the editor's own.
  if (!(DosLayerState.vectorInstalled && found == entry)) DosLayerState.savedCriticalVector = found;
  if (entry.isNull()) return;
  regs = Registers{};
  regs.ax = 0x2500 | CRITICAL_ERROR_VECTOR;
  regs.ds = entry.segment;
  regs.dx = entry.offset;
  callInterrupt(0x21, regs);
  DosLayerState.vectorInstalled = true;
}

void dosRestoreVector() {
  if (!DosLayerState.vectorInstalled) return;
  Registers regs;
  regs.ax = 0x2500 | CRITICAL_ERROR_VECTOR;
  regs.ds = DosLayerState.savedCriticalVector.segment;
  regs.dx = DosLayerState.savedCriticalVector.offset;
  callInterrupt(0x21, regs);
  DosLayerState.vectorInstalled = false;
}

void dosSetEndingHandler(EndingHandler handler) {
  setHostEndingHandler(handler);
  const FarAddress entry = handler != nullptr ? hostEndingEntryAddress() : FarAddress{};
  Registers regs;
  regs.ax = 0xD801;
  regs.es = entry.segment;
  regs.bx = entry.offset;
  callInterrupt(0x2F, regs);
}

int16_t dosCreateRecovery(const uint8_t* path, int16_t* handle, uint16_t lineCount) {
  if (!toFar(scratchA(), path)) return pc98::DOS_PATH_NOT_FOUND;
  Registers regs;
  regs.ax = 0xD802;
  regs.ds = scratchA().segment;
  regs.dx = scratchA().offset;
  callInterrupt(0x2F, regs);
  if (regs.carry) return static_cast<int16_t>(regs.ax);
  *handle = static_cast<int16_t>(regs.ax);
  DosLayerState.bufferPosition = 0;
  DosLayerState.progressDivisor = lineCount == 0 ? 1 : lineCount;
  return 0;
}

int16_t dosOpenRead(const uint8_t* path, int16_t* handle) {
  if (const int16_t error = driveCheck(path)) return error;
  if (!toFar(scratchA(), path)) return pc98::DOS_PATH_NOT_FOUND;
  Registers regs;
  regs.ax = 0x3D00;
  regs.ds = scratchA().segment;
  regs.dx = scratchA().offset;
  if (const int16_t error = call21(regs)) return error;
  const int16_t opened = static_cast<int16_t>(regs.ax);

  regs = Registers{};
  regs.ax = 0x4E00;
  regs.cx = 0;
  regs.ds = scratchA().segment;
  regs.dx = scratchA().offset;
  if (const int16_t error = call21(regs)) {
    dosClose(opened);
    return error;
  }
  const uint8_t* found = farPtr(currentDta());
  const uint32_t size = static_cast<uint32_t>(readWord(found + DTA_SIZE)) |
                        (static_cast<uint32_t>(readWord(found + DTA_SIZE + 2)) << 16);
  DosLayerState.progressDivisor = size / 64 + 1;
  DosLayerState.bytesConsumed = 0;
  DosLayerState.progress = 0;
  DosLayerState.progressNextStep = DosLayerState.progressDivisor;
  DosLayerState.readHandle = opened;
  DosLayerState.readError = 0;
  DosLayerState.droppedBytes = 0;
  DosLayerState.dataEnd = NO_DATA_END;
  fill(0, IO_BUFFER_BYTES);
  if (const int16_t error = DosLayerState.readError) {
    dosClose(opened);
    return error;
  }
  *handle = opened;
  return 0;
}

int16_t dosReadLine(int16_t handle, uint8_t* lineBuffer) {
  (void)handle;  // the read state belongs to the file dosOpenRead opened
  uint8_t* buffer = farPtr(ioBuffer());
  DosLayerStateRecord& s = DosLayerState;
  const uint16_t maxColumns =
      static_cast<uint16_t>(s.maxLineLength == 0 ? MAX_LINE_LENGTH : s.maxLineLength);
  if (s.readHandle == 0) {  // nothing opened for reading: the buffer holds no text
    lineBuffer[0] = LINE_EOF;
    lineBuffer[1] = 0;
    return 0;
  }
  // Most lines are TABs to indent them, then printable bytes ending in CR LF within the column
  // limit and the lower half, their double-byte characters whole: taken at once, as the steps
  // below would take them.
  {
    const uint16_t at = s.bufferPosition;
    uint16_t start = at;
    uint16_t column = 0, shownColumn = 0;
    while (start < HALF_BUFFER - 2 && buffer[start] == TAB) {
      const uint16_t next = tabStopAfter(column, FILE_TAB_WIDTH),
                     shownNext = nextTabStop(shownColumn);
      if (next > maxColumns || shownNext > maxColumns) break;
      column = next;
      shownColumn = shownNext;
      ++start;
    }
    const uint16_t widest = column > shownColumn ? column : shownColumn;
    const uint16_t limit = static_cast<uint16_t>(start + (maxColumns - widest) < HALF_BUFFER - 2
                                                     ? start + (maxColumns - widest)
                                                     : HALF_BUFFER - 2);
    if (start < limit) {
      const uint8_t* from = buffer + start;
      const auto length = static_cast<uint16_t>(firstControlByte(from, limit - start));
      if (start + length < limit && from[length] == CR && from[length + 1] == LF) {
        uint16_t leadsBeforeEnd = 0;
        for (const uint8_t* p = from + length; p != from && isLeadByte(p[-1]); --p) {
          ++leadsBeforeEnd;
        }
        if (leadsBeforeEnd % 2 == 0) {
          const uint16_t bytes = static_cast<uint16_t>(start + length - at);
          lineBuffer[0] = LINE_CRLF;
          std::memcpy(lineBuffer + 1, buffer + at, bytes);
          lineBuffer[bytes + 1] = 0;
          s.bufferPosition = static_cast<uint16_t>(at + bytes + 2);
          s.bytesConsumed += bytes + 2u;
          return readProgress();
        }
      }
    }
  }
  // The reading point and the data end are kept in locals (the stores into lineBuffer could
  // alias the state record); they go back to the record whenever takeByte has to shift.
  uint16_t at = s.bufferPosition;
  uint16_t dataEnd = s.dataEnd;
  uint32_t taken = 0;
  auto take = [&]() {
    ++taken;
    if (++at < HALF_BUFFER) return;
    s.bufferPosition = static_cast<uint16_t>(at - 1);
    s.bytesConsumed += taken - 1;
    taken = 0;
    takeByte(buffer);
    at = s.bufferPosition;
    dataEnd = s.dataEnd;
  };
  // Columns with stops of 8, as the file format measures a line, and with the stops in effect
  // (-T), as the editor shows and re-cuts it: a fragment ends where either would pass the
  // maximum. With stops of 1, 2, 4 or 8 the second is never the wider.
  uint16_t column = 0, shownColumn = 0;
  auto widest = [&] { return column > shownColumn ? column : shownColumn; };
  uint16_t out = 1;
  uint8_t kind = LINE_CONTINUED;
  for (;;) {
    // Printable characters in bulk while two bytes more keep the reading point inside the lower
    // half (no shift can fall due): the walk only steps over pairs, the bytes are copied after
    // it. A control byte, a trail byte that is the NUL or the end marker, and a pair that would
    // pass the column limit are left to the byte-by-byte steps below.
    {
      const uint16_t runStart = at;
      const uint16_t columnsLeft = static_cast<uint16_t>(maxColumns - widest());
      const uint16_t limit = static_cast<uint16_t>(
          runStart + columnsLeft < HALF_BUFFER - 2 ? runStart + columnsLeft : HALF_BUFFER - 2);
      // Most lines end in a CR LF within reach and hold no control byte; then the pairs need no
      // walking. A byte that cannot be a lead byte always ends a character, so the lead-valued
      // bytes between the last such byte and the end of the reach pair up among themselves: an
      // odd count leaves a lead byte that takes the CR as its trail (the walk decides then), or
      // whose pair would pass the reach's end (it stays for the next step).
      const uint8_t* from = buffer + runStart;
      const auto reach = static_cast<uint16_t>(at < limit ? limit - at : 0);
      // The step ends at the first CR, TAB or other control byte within reach.
      auto length = static_cast<uint16_t>(firstControlByte(from, reach));
      const bool stopsAtByte = length != reach;  // ends before a byte a lead byte would take
      uint16_t leadsBeforeEnd = 0;
      for (const uint8_t* p = from + length; p != from && isLeadByte(p[-1]); --p) ++leadsBeforeEnd;
      if (!stopsAtByte || leadsBeforeEnd % 2 == 0) {
        at = static_cast<uint16_t>(at + length - leadsBeforeEnd % 2);
      }
      while (at < limit) {
        const uint8_t first = buffer[at];
        if (first < 0x20) break;
        const uint16_t pair = LEAD_BYTE_TABLE[first];
        if (pair != 0 && (buffer[at + 1] <= END_MARKER || at + 1 >= limit)) break;
        at = static_cast<uint16_t>(at + 1 + pair);
      }
      const uint16_t run = static_cast<uint16_t>(at - runStart);
      std::memcpy(lineBuffer + out, buffer + runStart, run);
      out = static_cast<uint16_t>(out + run);
      column = static_cast<uint16_t>(column + run);
      shownColumn = static_cast<uint16_t>(shownColumn + run);
      taken += run;
    }
    const uint8_t byte = buffer[at];
    if (byte == END_MARKER) {
      // A ^Z of the file with more data behind it: those bytes are not part of the text.
      if (at != dataEnd && at + 1 != dataEnd) s.droppedBytes |= DROPPED_AFTER_EOF;
      kind = LINE_EOF;
      break;
    }
    if (byte == TAB) {
      const uint16_t next = tabStopAfter(column, FILE_TAB_WIDTH),
                     shownNext = nextTabStop(shownColumn);
      if (next > maxColumns || shownNext > maxColumns) break;
      lineBuffer[out++] = byte;
      take();
      column = next;
      shownColumn = shownNext;
      continue;
    }
    // A lead byte takes the next byte whatever it is, except the end marker: a lead byte at the
    // end of the data stays a single byte, and so does one before a ^Z that is the file's last
    // byte (what the writer leaves after a text ending in a lone lead byte, which would otherwise
    // grow by a ^Z at every load). Nor does it take a NUL, which would end the stored line there
    // and lose the rest of it unreported: that NUL is dropped with its line's rest like any other.
    const uint8_t next = buffer[at + 1];
    if (isLeadByte(byte) && at + 1 != dataEnd && next != 0 &&
        !(next == END_MARKER && at + 2 == dataEnd)) {
      if (widest() + 2 > maxColumns) break;
      lineBuffer[out++] = byte;
      take();
      lineBuffer[out++] = buffer[at];
      take();
      column = static_cast<uint16_t>(column + 2);
      shownColumn = static_cast<uint16_t>(shownColumn + 2);
      continue;
    }
    if (byte == CR && buffer[at + 1] == LF) {
      take();
      take();
      kind = LINE_CRLF;
      break;
    }
    if (widest() + 1 > maxColumns) break;
    if (byte == 0) s.droppedBytes |= DROPPED_AFTER_NUL;
    lineBuffer[out++] = byte;
    take();
    ++column;
    ++shownColumn;
  }
  s.bufferPosition = at;
  s.bytesConsumed += taken;
  lineBuffer[0] = kind;
  lineBuffer[out] = 0;
  return readProgress();
}

int16_t dosReadError() {
  return DosLayerState.readError;
}

uint16_t dosReadDroppedBytes() {
  return DosLayerState.droppedBytes;
}

int16_t dosCreateTemp(uint8_t* directory, int16_t* handle, uint16_t lineCount) {
  if (const int16_t error = driveCheck(directory)) return error;
  // DOS appends up to 13 bytes to the directory it is given.
  if (textLength(directory) + 14u > TEMP_PATH_BUFFER_SIZE) return pc98::DOS_PATH_NOT_FOUND;
  if (!toFar(scratchA(), directory)) return pc98::DOS_PATH_NOT_FOUND;
  Registers regs;
  regs.ax = 0x5A00;
  regs.cx = 0;
  regs.ds = scratchA().segment;
  regs.dx = scratchA().offset;
  if (const int16_t error = call21(regs)) return error;
  *handle = static_cast<int16_t>(regs.ax);
  copyTextFitting(directory, farPtr(scratchA()), TEMP_PATH_BUFFER_SIZE);
  DosLayerState.bufferPosition = 0;
  DosLayerState.progressDivisor = lineCount == 0 ? 1 : lineCount;
  return 0;
}

int16_t dosWriteLine(int16_t handle, const uint8_t* storedLine, int16_t* progress) {
  uint8_t* buffer = farPtr(ioBuffer());
  uint16_t length = textLength(storedLine + 1);
  if (length > IO_BUFFER_BYTES - 2) length = IO_BUFFER_BYTES - 2;
  std::memcpy(buffer, storedLine + 1, length);
  if (storedLine[0] == LINE_CRLF) {
    buffer[length++] = CR;
    buffer[length++] = LF;
  } else if (storedLine[0] == LINE_EOF) {
    buffer[length++] = END_MARKER;
  }
  Registers regs;
  regs.ax = 0x4000;
  regs.bx = static_cast<uint16_t>(handle);
  regs.cx = length;
  regs.ds = ioBuffer().segment;
  regs.dx = ioBuffer().offset;
  if (const int16_t error = call21(regs)) return error;
  if (regs.ax != length) return SHORT_WRITE;
  ++DosLayerState.bufferPosition;
  const uint32_t divisor = DosLayerState.progressDivisor == 0 ? 1 : DosLayerState.progressDivisor;
  *progress = static_cast<int16_t>(64u * DosLayerState.bufferPosition / divisor);
  return 0;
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

void dosNormalizePath(uint8_t* path) {
  uint16_t in = 0, out = 0;
  while (path[in] != 0) {
    const uint8_t byte = path[in];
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

int16_t dosProbeNew(const uint8_t* path) {
  if (!toFar(scratchA(), path)) return pc98::DOS_PATH_NOT_FOUND;
  Registers regs;
  regs.ax = 0x5B00;
  regs.cx = 0;
  regs.ds = scratchA().segment;
  regs.dx = scratchA().offset;
  if (const int16_t error = call21(regs)) {
    return error == pc98::DOS_ACCESS_DENIED ? static_cast<int16_t>(pc98::DOS_PATH_NOT_FOUND)
                                            : error;
  }
  dosClose(static_cast<int16_t>(regs.ax));
  dosDelete(path);
  return 0;
}

int16_t dosListDir(const uint8_t* mask, uint16_t* count) {
  *count = 0;
  if (!toFar(scratchA(), mask)) return pc98::DOS_PATH_NOT_FOUND;
  uint8_t* records = farPtr(ioBuffer());
  Registers regs;
  regs.ax = 0x4E00;
  regs.cx = ATTRIBUTE_DIRECTORY;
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
  if (const int16_t error = call21(regs)) return error;
  regs = Registers{};
  regs.ax = 0x1900;
  callInterrupt(0x21, regs);
  scratch[SCRATCH_BYTES - 1] = 0;
  const uint16_t directoryLength = textLength(scratch);
  // Drive, ':', '\', the directory, its final '\' and the NUL.
  const uint16_t needed =
      static_cast<uint16_t>(3 + directoryLength + (directoryLength ? 1 : 0) + 1);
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
    while (changeDirectoryOnce(path) != 0) {
      const uint16_t length = textLength(path);
      if (length == 0 || path[length - 1] != '\\' || byteClass(path, length - 1) == BYTE_TRAIL) {
        return pc98::DOS_PATH_NOT_FOUND;
      }
      path[length - 1] = 0;
    }
    if (!hasDrive(path)) return 0;
  }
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
  while (at < ENVIRONMENT_LIMIT && strings[at] != 0) {
    const uint8_t* entry = strings + at;
    uint16_t length = 0;
    while (at + length < ENVIRONMENT_LIMIT && entry[length] != 0) ++length;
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
  if (buffers.execBlock.isNull()) buffers.execBlock = farDataReserve(14);
  if (buffers.commandTail.isNull()) buffers.commandTail = farDataReserve(COMMAND_TAIL_MAX + 2);
  uint8_t* commandTail = farPtr(buffers.commandTail);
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

void resetDosLayer() {
  DosLayerState = DosLayerStateRecord{};
  DosLayerState.dataEnd = NO_DATA_END;
  buffers = DosLayerBuffers{};
}
