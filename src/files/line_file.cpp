// The line reader and writer over the DOS layer (see line_file.h).
//
// The reader works in place on the I/O buffer: the first 8,192 bytes of a file are read at once;
// when 4,096 bytes of the lower half are taken, the upper half moves down and 4,096 new bytes are
// read behind it, so the byte after the current one (for CR LF) is always in the buffer. The end
// of the data carries a 0x1A marker; its offset is kept (dataEnd), so that a lead byte whose
// "trail" would be the marker is known to stand alone, and so that a ^Z of the file can be told
// from the marker. No refill is made once the end of the data is in the buffer.
#include "files/line_file.h"

#include <array>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "base/sjis_strings.h"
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

// A line's columns as it is read: with stops of 8, as the file format measures a line, and with
// the stops in effect (-T), as the editor shows and re-cuts it. A fragment ends where either
// would pass the maximum; with stops of 1, 2, 4 or 8 the second is never the wider.
struct ReadColumns {
  uint16_t file = 0;
  uint16_t shown = 0;
  uint16_t widest() const { return file > shown ? file : shown; }
  void pass(uint16_t bytes) {
    file = static_cast<uint16_t>(file + bytes);
    shown = static_cast<uint16_t>(shown + bytes);
  }
  // Past a TAB; false, and nothing changed, when either tab stop would pass maxColumns.
  bool passTab(uint16_t maxColumns) {
    const uint16_t fileNext = tabStopAfter(file, FILE_TAB_WIDTH);
    const uint16_t shownNext = nextTabStop(shown);
    if (fileNext > maxColumns || shownNext > maxColumns) return false;
    file = fileNext;
    shown = shownNext;
    return true;
  }
};

// Where a run from `at` ends: `columnsLeft` bytes on, but short of the lower half's last two
// bytes, so that the byte after the run (for CR LF, or a trail byte) is in the buffer unshifted.
uint16_t reachEnd(uint16_t at, uint16_t columnsLeft) {
  return static_cast<uint16_t>(at + columnsLeft < HALF_BUFFER - 2 ? at + columnsLeft
                                                                  : HALF_BUFFER - 2);
}

// How many lead-valued bytes stand right before `end`, back to `from`.
uint16_t leadBytesBefore(const uint8_t* from, const uint8_t* end) {
  uint16_t leads = 0;
  for (const uint8_t* p = end; p != from && isLeadByte(p[-1]); --p) ++leads;
  return leads;
}

// True when nothing but ^Z bytes stands between the ^Z at `at` and the data's end, which the
// buffer holds (`dataEnd`): the padding of a file written in whole records. Where the end is not
// in the buffer yet, more of the file follows and may hold text.
bool onlyPaddingBehind(const uint8_t* buffer, uint16_t at, uint16_t dataEnd) {
  if (dataEnd == NO_DATA_END) return false;
  for (uint16_t i = static_cast<uint16_t>(at + 1); i < dataEnd; ++i) {
    if (buffer[i] != END_MARKER) return false;
  }
  return true;
}

struct LineFileRecord {
  FarAddress buffer;    // the DOS layer's I/O buffer, taken when the file was opened or created
  uint16_t maxColumns;  // reading: the maximum line length dosInit recorded
  // Reading: file size / 64 + 1, kept in 32 bits so that the progress is right for any size.
  // Writing: the number of lines to write.
  uint32_t progressDivisor;
  uint32_t bytesConsumed;  // reading: bytes taken from the file so far
  // Reading: bytesConsumed / progressDivisor (at most 63), stepped up as the bytes pass each
  // multiple of the divisor, at progressNextStep, rather than divided out at every line.
  int16_t progress;
  uint64_t progressNextStep;
  uint16_t
      bufferPosition;      // reading: offset of the next byte in the buffer; writing: lines written
  uint16_t dataEnd;        // reading: offset of the end marker, NO_DATA_END while not in the buffer
  int16_t readHandle;      // reading: the file being read
  int16_t readError;       // reading: DOS code of a failed read, or 0
  uint16_t droppedBytes;   // reading: DROPPED_* flags
  uint16_t lineBytes = 0;  // reading: the last StoredLine's bytes up to its first NUL, with it
  uint16_t writeFill = 0;  // writing: bytes of lines waiting in the buffer for one DOS write
  // Writing: 64 × lines DOS took / progressDivisor. Lines waiting in the buffer do not count:
  // the disk may turn out full when they go.
  int16_t writeProgress = 0;
  // Reading: what the name held just before the file was opened (dosFileIdentity's bytes).
  bool identityKnown = false;
  uint8_t identityBeforeOpen[FILE_IDENTITY_BYTES] = {};
};

LineFileRecord LineFile{{}, 0, 0, 0, 0, 0, 0, NO_DATA_END, 0, 0, 0};

// Reads `count` bytes into the I/O buffer at `offset`; a short read leaves the end marker after
// the data. A failed read is kept in readError and ends the data where it stopped.
void fill(uint16_t offset, uint16_t count) {
  Registers regs;
  regs.ax = 0x3F00;
  regs.bx = static_cast<uint16_t>(LineFile.readHandle);
  regs.cx = count;
  regs.ds = LineFile.buffer.segment;
  regs.dx = static_cast<uint16_t>(LineFile.buffer.offset + offset);
  uint16_t delivered = 0;
  if (const int16_t error = dosCall21(regs)) {
    LineFile.readError = error;
  } else {
    delivered = regs.ax < count ? regs.ax : count;
  }
  if (delivered < count) {
    LineFile.dataEnd = static_cast<uint16_t>(offset + delivered);
    farPtr(LineFile.buffer)[LineFile.dataEnd] = END_MARKER;
  }
  LineFile.bufferPosition = 0;
}

// Takes the byte at the reading point.
void takeByte(uint8_t* buffer) {
  ++LineFile.bytesConsumed;
  if (++LineFile.bufferPosition < HALF_BUFFER) return;
  std::memmove(buffer, buffer + HALF_BUFFER, HALF_BUFFER);
  if (LineFile.dataEnd != NO_DATA_END) {
    LineFile.dataEnd = static_cast<uint16_t>(LineFile.dataEnd - HALF_BUFFER);
    LineFile.bufferPosition = 0;
  } else {
    fill(HALF_BUFFER, HALF_BUFFER);
  }
}

int16_t readProgress() {
  LineFileRecord& s = LineFile;
  const uint32_t divisor = s.progressDivisor == 0 ? 1 : s.progressDivisor;
  while (s.progress < 63 && s.bytesConsumed >= s.progressNextStep) {
    ++s.progress;
    s.progressNextStep += divisor;
  }
  return s.progress;
}

// Registers for the DOS function `ax` on the path copied to `path` (DS:DX).
Registers pathCall(uint16_t ax, FarAddress path) {
  Registers regs;
  regs.ax = ax;
  regs.ds = path.segment;
  regs.dx = path.offset;
  return regs;
}

// Readies the writer for a file just created: the I/O buffer empty, `lineCount` lines to come.
void startWriting(uint16_t lineCount) {
  LineFile.bufferPosition = 0;
  LineFile.writeFill = 0;
  LineFile.writeProgress = 0;
  LineFile.progressDivisor = lineCount == 0 ? 1 : lineCount;
  LineFile.buffer = dosIoBuffer();
}

// Ends the line whose `length` bytes stand at `line`, the fill of the I/O buffer: its line end
// (CR LF for LINE_CRLF, 0x1A for LINE_EOF, nothing for LINE_CONTINUED) after them, the fill past
// it, and the line counted for the progress. A line that would not leave room for its line end
// is LINE_NO_ROOM, nothing added.
inline LineAdded endLine(uint8_t kind, uint8_t* line, uint16_t length, int16_t* progress) {
  LineFileRecord& s = LineFile;
  if (s.writeFill + length + 2u > IO_BUFFER_BYTES) return LINE_NO_ROOM;
  uint8_t* end = line + length;
  if (kind == LINE_CRLF) {
    end[0] = CR;
    end[1] = LF;
    length = static_cast<uint16_t>(length + 2);
  } else if (kind == LINE_EOF) {
    end[0] = END_MARKER;
    ++length;
  }
  s.writeFill = static_cast<uint16_t>(s.writeFill + length);
  ++s.bufferPosition;
  *progress = s.writeProgress;
  return LINE_ADDED;
}

}  // namespace

int16_t dosCreateRecovery(const uint8_t* path, int16_t* handle, uint16_t lineCount) {
  const FarAddress scratch = dosScratchPath(path);
  if (scratch.isNull()) return pc98::DOS_PATH_NOT_FOUND;
  Registers regs = pathCall(0xD802, scratch);
  callInterrupt(0x2F, regs);
  if (regs.carry) return static_cast<int16_t>(regs.ax);
  *handle = static_cast<int16_t>(regs.ax);
  startWriting(lineCount);
  return 0;
}

int16_t dosOpenRead(const uint8_t* path, int16_t* handle) {
  if (const int16_t error = dosDriveCheck(path)) return error;
  // Looked at before the open: the file opened is that one or one put there since, never one
  // that was there before, so a text read from it knows no later file than the one it holds.
  const int16_t looked = dosFileIdentity(path, LineFile.identityBeforeOpen);
  if (looked == DRIVE_ABORTED) return looked;  // the user chose to stop in the dialog
  LineFile.identityKnown = looked == 0;
  const FarAddress scratch = dosScratchPath(path);
  if (scratch.isNull()) return pc98::DOS_PATH_NOT_FOUND;
  Registers regs = pathCall(0x3D00, scratch);
  if (const int16_t error = dosCall21(regs)) return error;
  const int16_t opened = static_cast<int16_t>(regs.ax);

  regs = pathCall(0x4E00, scratch);  // CX 0: a plain file
  if (const int16_t error = dosCall21(regs)) {
    static_cast<void>(dosClose(opened));  // a read handle: the failure to report is this one
    return error;
  }
  const uint32_t size = dosFoundFileSize(farPtr(dosCurrentDta()));
  LineFile.progressDivisor = size / 64 + 1;
  LineFile.bytesConsumed = 0;
  LineFile.progress = 0;
  LineFile.progressNextStep = LineFile.progressDivisor;
  LineFile.readHandle = opened;
  LineFile.readError = 0;
  LineFile.droppedBytes = 0;
  LineFile.dataEnd = NO_DATA_END;
  LineFile.buffer = dosIoBuffer();
  LineFile.maxColumns = static_cast<uint16_t>(dosMaxLineLength());
  fill(0, IO_BUFFER_BYTES);
  if (const int16_t error = LineFile.readError) {
    static_cast<void>(dosClose(opened));  // a read handle: the failure to report is this one
    return error;
  }
  *handle = opened;
  return 0;
}

bool dosIdentityBeforeOpen(int16_t handle, uint8_t* identity) {
  if (!LineFile.identityKnown || handle <= 0 || handle != LineFile.readHandle) return false;
  std::memcpy(identity, LineFile.identityBeforeOpen, FILE_IDENTITY_BYTES);
  return true;
}

int16_t dosReadLine(int16_t handle, uint8_t* lineBuffer) {
  (void)handle;  // the read state belongs to the file dosOpenRead opened
  uint8_t* buffer = farPtr(LineFile.buffer);
  LineFileRecord& s = LineFile;
  const uint16_t maxColumns = s.maxColumns;
  if (s.readHandle == 0) {  // nothing opened for reading: the buffer holds no text
    lineBuffer[0] = LINE_EOF;
    lineBuffer[1] = 0;
    s.lineBytes = 2;
    return 0;
  }
  uint16_t at = s.bufferPosition;
  // Most lines are TABs to indent them, then printable bytes ending in CR LF within the column
  // limit and the lower half, their double-byte characters whole. The TABs are walked once,
  // here; such a line is then taken at once, as the steps below would take it, and any other
  // goes on to them after its TABs.
  ReadColumns columns;
  uint16_t start = at;
  while (start < HALF_BUFFER - 2 && buffer[start] == TAB && columns.passTab(maxColumns)) ++start;
  const uint16_t limit = reachEnd(start, static_cast<uint16_t>(maxColumns - columns.widest()));
  if (start < limit) {
    const uint8_t* from = buffer + start;
    const auto length = static_cast<uint16_t>(firstControlByte(from, limit - start));
    if (start + length < limit && from[length] == CR && from[length + 1] == LF &&
        leadBytesBefore(from, from + length) % 2 == 0) {
      const auto bytes = static_cast<uint16_t>(start + length - at);
      lineBuffer[0] = LINE_CRLF;
      std::memcpy(lineBuffer + 1, buffer + at, bytes);
      lineBuffer[bytes + 1] = 0;
      s.lineBytes = static_cast<uint16_t>(bytes + 2);
      s.bufferPosition = static_cast<uint16_t>(at + bytes + 2);
      s.bytesConsumed += bytes + 2u;
      return readProgress();
    }
  }
  const auto tabs = static_cast<uint16_t>(start - at);
  std::memset(lineBuffer + 1, TAB, tabs);
  uint16_t out = static_cast<uint16_t>(1 + tabs);
  at = start;
  // The reading point and the data end are kept in locals (the stores into lineBuffer could
  // alias the state record); they go back to the record whenever takeByte has to shift.
  uint16_t dataEnd = s.dataEnd;
  uint32_t taken = tabs;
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
  uint16_t firstNul = 0;  // where a NUL of the file went into the line (it ends the StoredLine)
  uint8_t kind = LINE_CONTINUED;
  for (;;) {
    // Printable characters in bulk while two bytes more keep the reading point inside the lower
    // half (no shift can fall due): the walk only steps over pairs, the bytes are copied after
    // it. A control byte, a trail byte that is the NUL or the end marker, and a pair that would
    // pass the column limit are left to the byte-by-byte steps below.
    {
      const uint16_t runStart = at;
      const uint16_t limit =
          reachEnd(runStart, static_cast<uint16_t>(maxColumns - columns.widest()));
      // Most lines end in a CR LF within reach and hold no control byte; then the pairs need no
      // walking. A byte that cannot be a lead byte always ends a character, so the lead-valued
      // bytes between the last such byte and the end of the reach pair up among themselves: an
      // odd count leaves a lead byte that takes the CR as its trail (the walk decides then), or
      // whose pair would pass the reach's end (it stays for the next step).
      const uint8_t* from = buffer + runStart;
      const auto reach = static_cast<uint16_t>(at < limit ? limit - at : 0);
      // The step ends at the first CR, TAB or other control byte within reach.
      const auto length = static_cast<uint16_t>(firstControlByte(from, reach));
      const bool stopsAtByte = length != reach;  // ends before a byte a lead byte would take
      const uint16_t leadsBeforeEnd = leadBytesBefore(from, from + length);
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
      columns.pass(run);
      taken += run;
    }
    const uint8_t byte = buffer[at];
    if (byte == END_MARKER) {
      // A ^Z of the file with more data behind it: those bytes are not part of the text. More
      // ^Z bytes up to the end are a record's padding, which holds no text.
      if (at != dataEnd && !onlyPaddingBehind(buffer, at, dataEnd)) {
        s.droppedBytes |= DROPPED_AFTER_EOF;
      }
      kind = LINE_EOF;
      break;
    }
    if (byte == TAB) {
      if (!columns.passTab(maxColumns)) break;
      lineBuffer[out++] = byte;
      take();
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
      if (columns.widest() + 2 > maxColumns) break;
      lineBuffer[out++] = byte;
      take();
      lineBuffer[out++] = buffer[at];
      take();
      columns.pass(2);
      continue;
    }
    if (byte == CR && buffer[at + 1] == LF) {
      take();
      take();
      kind = LINE_CRLF;
      break;
    }
    if (columns.widest() + 1 > maxColumns) break;
    if (byte == 0) {
      s.droppedBytes |= DROPPED_AFTER_NUL;
      if (firstNul == 0) firstNul = out;
    }
    lineBuffer[out++] = byte;
    take();
    columns.pass(1);
  }
  s.bufferPosition = at;
  s.bytesConsumed += taken;
  lineBuffer[0] = kind;
  lineBuffer[out] = 0;
  s.lineBytes = static_cast<uint16_t>((firstNul != 0 ? firstNul : out) + 1);
  return readProgress();
}

uint16_t dosReadLineBytes() {
  return LineFile.lineBytes;
}

int16_t dosReadError() {
  return LineFile.readError;
}

uint16_t dosReadDroppedBytes() {
  return LineFile.droppedBytes;
}

int16_t dosCreateTemp(uint8_t* directory, int16_t* handle, uint16_t lineCount) {
  if (const int16_t error = dosDriveCheck(directory)) return error;
  // DOS appends up to 13 bytes to the directory it is given.
  if (textLength(directory) + 14u > TEMP_PATH_BUFFER_SIZE) return pc98::DOS_PATH_NOT_FOUND;
  const FarAddress scratch = dosScratchPath(directory);
  if (scratch.isNull()) return pc98::DOS_PATH_NOT_FOUND;
  Registers regs = pathCall(0x5A00, scratch);  // CX 0: a plain file
  if (const int16_t error = dosCall21(regs)) return error;
  *handle = static_cast<int16_t>(regs.ax);
  copyTextFitting(directory, farPtr(scratch), TEMP_PATH_BUFFER_SIZE);
  startWriting(lineCount);
  return 0;
}

int16_t dosCreateSaveFile(const uint8_t* path, uint8_t* temporaryPath, int16_t* handle,
                          uint16_t lineCount) {
  if (const int16_t error = dosDriveCheck(path)) return error;
  // The path's directory and the 8 + 1 bytes of a name, with room to spare.
  if (textLength(path) + 14u > TEMP_PATH_BUFFER_SIZE) return pc98::DOS_PATH_NOT_FOUND;
  const FarAddress scratch = dosScratchPath(path);
  if (scratch.isNull()) return pc98::DOS_PATH_NOT_FOUND;
  const FarAddress out = dosIoBuffer();  // free until the first line is written
  Registers regs = pathCall(0xD808, scratch);
  regs.es = out.segment;
  regs.di = out.offset;
  callInterrupt(0x2F, regs);
  if (regs.carry) return static_cast<int16_t>(regs.ax);
  *handle = static_cast<int16_t>(regs.ax);
  copyTextFitting(temporaryPath, farPtr(out), TEMP_PATH_BUFFER_SIZE);
  startWriting(lineCount);
  return 0;
}

int16_t dosFlushLines(int16_t handle) {
  const uint16_t length = LineFile.writeFill;
  if (length == 0) return 0;
  LineFile.writeFill = 0;
  Registers regs;
  regs.ax = 0x4000;
  regs.bx = static_cast<uint16_t>(handle);
  regs.cx = length;
  regs.ds = LineFile.buffer.segment;
  regs.dx = LineFile.buffer.offset;
  if (const int16_t error = dosCall21(regs)) return error;
  if (regs.ax != length) return SHORT_WRITE;
  // Every line added so far is on its way to the disk now.
  const uint32_t divisor = LineFile.progressDivisor == 0 ? 1 : LineFile.progressDivisor;
  const uint32_t reached = 64u * LineFile.bufferPosition / divisor;
  LineFile.writeProgress = static_cast<int16_t>(reached > 64 ? 64 : reached);
  return 0;
}

LineAdded dosAddLine(const uint8_t* storedLine, uint16_t longest, int16_t* progress) {
  const uint8_t* text = storedLine + 1;
  uint8_t* out = farPtr(LineFile.buffer) + LineFile.writeFill;
  const auto room = static_cast<uint16_t>(IO_BUFFER_BYTES - LineFile.writeFill);
  // An empty line may be a constant outside the machine's memory (the store's shared one).
  if (text[0] == 0) return endLine(storedLine[0], out, 0, progress);
  // The text is copied as it is measured: sixteen bytes at a step where the processor has SSE2,
  // while a whole step stays inside the buffer. Bytes stored past the NUL lie beyond the line,
  // where its line end and the next line go; a read past the NUL stays inside the machine's
  // memory, which is addressable for 64 KiB beyond any address.
  size_t length = 0;
#ifdef __SSE2__
  // Steps start up to the last one that both fits in the room and begins within the length
  // allowed.
  if (room >= 16) {
    const size_t lastStep = room - 16u < longest ? room - 16u : longest;
    const __m128i zero = _mm_setzero_si128();
    for (; length <= lastStep; length += 16) {
      const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + length));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + length), chunk);
      if (const int nul = _mm_movemask_epi8(_mm_cmpeq_epi8(chunk, zero)); nul != 0) {
        length += static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(nul)));
        if (length > longest) return LINE_TOO_LONG;
        return endLine(storedLine[0], out, static_cast<uint16_t>(length), progress);
      }
    }
  }
#endif
  while (length < room && length <= longest && text[length] != 0) {
    out[length] = text[length];
    ++length;
  }
  if (length > longest) return LINE_TOO_LONG;
  if (length == room) return LINE_NO_ROOM;  // the buffer ends before the NUL
  return endLine(storedLine[0], out, static_cast<uint16_t>(length), progress);
}

int16_t dosWriteLine(int16_t handle, const uint8_t* storedLine, int16_t* progress) {
  // A handle the line file did not create writes through the I/O buffer all the same.
  if (LineFile.buffer.isNull()) LineFile.buffer = dosIoBuffer();
  uint16_t length = textLength(storedLine + 1);
  if (length > IO_BUFFER_BYTES - 2) length = IO_BUFFER_BYTES - 2;
  // Lines gather in the buffer and go to DOS a buffer at a time: one DOS call a line was most
  // of a save's instructions.
  if (LineFile.writeFill + length + 2u > IO_BUFFER_BYTES) {
    if (const int16_t error = dosFlushLines(handle)) return error;
  }
  uint8_t* line = farPtr(LineFile.buffer) + LineFile.writeFill;
  std::memcpy(line, storedLine + 1, length);
  endLine(storedLine[0], line, length, progress);
  return 0;
}

void resetLineFile() {
  LineFile = LineFileRecord{};
  LineFile.dataEnd = NO_DATA_END;
}
