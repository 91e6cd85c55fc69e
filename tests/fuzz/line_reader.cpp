// Fuzz target: the DOS layer's line reader over a file of arbitrary bytes.
//
// The first byte chooses the maximum line length; the rest is the file. Checks: every line has a
// line kind, fits the maximum width and holds no NUL; the reader comes to the end within one line
// per byte, then keeps giving empty LINE_EOF lines; progress grows from 0 to at most 64; and
// when nothing was dropped the lines joined as the file format joins them give the file back.
#include <cstring>
#include <string>

#include "base/line_buffer.h"
#include "base/sjis_strings.h"
#include "editor_session.h"
#include "store/line_list.h"

namespace {

// Display columns of a line as the reader counts them: one a byte, two a pair (a lead byte and
// whatever follows it), TABs to multiples of 8.
size_t columnsOf(const uint8_t* text, size_t length) {
  size_t column = 0;
  for (size_t i = 0; i < length; ++i) {
    if (isLeadByte(text[i]) && i + 1 < length) {
      column += 2;
      ++i;
    } else {
      column = text[i] == '\t' ? (column / 8 + 1) * 8 : column + 1;
    }
  }
  return column;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int16_t maxLineLength = static_cast<int16_t>(8 + data[0] % 248);
  fuzz_support::EditorSession session(maxLineLength, false);  // the file as DOS reads it
  const uint8_t* file = data + 1;
  const size_t fileSize = size - 1;
  fuzz_support::writeScratchFile("IN.TXT", file, fileSize);

  int16_t handle = 0;
  FUZZ_CHECK(dosOpenRead(fuzz_support::bytesOf("A:\\IN.TXT"), &handle) == 0, "open failed");
  std::string joined;
  int16_t lastProgress = 0;
  size_t lines = 0;
  for (;;) {
    FUZZ_CHECK(++lines <= fileSize + 1, "the reader does not come to the end");
    std::memset(LineBuffer, 0xEE, sizeof LineBuffer);
    const int16_t progress = dosReadLine(handle, LineBuffer);
    FUZZ_CHECK(dosReadError() == 0, "a read failed");
    FUZZ_CHECK(progress >= lastProgress && progress <= 64, "progress out of order");
    lastProgress = progress;
    const uint8_t kind = LineBuffer[0];
    FUZZ_CHECK(kind == LINE_CRLF || kind == LINE_CONTINUED || kind == LINE_EOF, "bad line kind");
    const uint8_t* end = static_cast<const uint8_t*>(std::memchr(LineBuffer + 1, 0, 511));
    FUZZ_CHECK(end != nullptr, "line not terminated");
    const size_t length = static_cast<size_t>(end - (LineBuffer + 1));
    FUZZ_CHECK(dosReadLineBytes() == length + 2, "the line's byte count is not its length");
    FUZZ_CHECK(columnsOf(LineBuffer + 1, length) <= static_cast<size_t>(maxLineLength),
               "line wider than the maximum");
    // A NUL cuts the stored line there: the bytes after it on its line are reported dropped.
    joined.append(reinterpret_cast<const char*>(LineBuffer + 1), length);
    if (kind == LINE_CRLF) joined += "\r\n";
    if (kind == LINE_EOF) break;
  }
  dosReadLine(handle, LineBuffer);
  FUZZ_CHECK(LineBuffer[0] == LINE_EOF && LineBuffer[1] == 0, "no empty LINE_EOF after the end");
  const std::string original(reinterpret_cast<const char*>(file), fileSize);
  if (dosReadDroppedBytes() == 0) {
    FUZZ_CHECK(joined == original || joined + "\x1a" == original,
               "lines joined do not give the file back");
  } else {
    FUZZ_CHECK(joined.size() < original.size(), "dropped bytes reported for a whole file");
  }
  FUZZ_CHECK(dosClose(handle) == 0, "a read handle does not close");
  return 0;
}
