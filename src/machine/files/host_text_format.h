// Host text formats: the forms in which host files hold the texts that DOS reads and writes as
// Shift-JIS with CR LF line ends and a final 0x1A. A file opened for reading is looked at once,
// whole (lookAtText); when every byte of it goes to the DOS form and back unchanged, DOS reads it
// in that form (TextDecoder), and a text written to a handle given the format goes back to the
// host in it (TextEncoder). A file already in DOS's form passes byte for byte, as every file does
// with the translation switched off.
//
// Decided the same way every time, from the bytes alone: a file that is not valid UTF-8 is
// Shift-JIS, one of ASCII alone is both. A Shift-JIS or ASCII file with a CR LF anywhere (or no
// line end at all) is a DOS text: nothing in it needs translating, and a bare LF in it stays a
// character of its line, as DOS always had it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace pc98 {

// A text format: flags over DOS's own form. The program keeps the word of each text it read and
// hands it back for the files it writes that text to (interrupt 2Fh, AX=D804h-D806h).
using TextFormat = uint16_t;
constexpr TextFormat TEXT_FORMAT_DOS = 0;
constexpr TextFormat TEXT_FORMAT_UTF8 = 0x01;         // characters in UTF-8
constexpr TextFormat TEXT_FORMAT_LF = 0x02;           // lines end in LF alone
constexpr TextFormat TEXT_FORMAT_BOM = 0x04;          // a UTF-8 byte-order mark first
constexpr TextFormat TEXT_FORMAT_NO_END_MARK = 0x08;  // no 0x1A ends the file: DOS's goes
constexpr TextFormat TEXT_FORMAT_UTF8_LF =
    TEXT_FORMAT_UTF8 | TEXT_FORMAT_LF | TEXT_FORMAT_NO_END_MARK;

// Known flags only, and a byte-order mark only with UTF-8.
bool isTextFormat(TextFormat format);
// True when the format changes bytes on their way to DOS (not only the final 0x1A).
constexpr bool translatesText(TextFormat format) {
  return (format & (TEXT_FORMAT_UTF8 | TEXT_FORMAT_LF)) != 0;
}
// "UTF-8, LF line ends", "Shift-JIS, LF line ends, a final ^Z", "DOS (Shift-JIS, CR LF)".
std::string textFormatName(TextFormat format);

// Why a text that needed translating is read as its bytes.
enum class TextRefusal : uint8_t {
  None,
  NoShiftJisCode,      // a character Shift-JIS has no code for (é, an emoji)
  ReadsBackAsAnother,  // a character whose code reads back as another (〜 U+301C → ～ U+FF5E)
  MixedLineEnds,       // a UTF-8 text with lines ending in LF and in CR LF
  NeitherEncoding,     // an LF text whose bytes are valid in neither UTF-8 nor Shift-JIS
};

// What the look at a file found.
struct TextVerdict {
  TextFormat format = TEXT_FORMAT_DOS;  // how its bytes reach DOS and go back
  uint64_t dosSize = 0;                 // the bytes DOS reads
  TextRefusal refusal = TextRefusal::None;
  uint32_t line = 0;       // the line (from 1) where the refusal's cause is
  uint32_t otherLine = 0;  // mixed line ends: the first line of the other kind
  uint32_t codePoint = 0;  // the character refused
  uint32_t readsBackAs = 0;
};

// Looks at a whole file through `readAt` (the bytes at an offset into a buffer: their count, 0 at
// the end, negative on an error) with `buffer` of `bufferBytes` (at least 16). A file that cannot
// be read whole is given the DOS form: its reads then meet the error themselves.
using ReadAt = std::function<long(uint64_t offset, uint8_t* buffer, size_t bytes)>;
TextVerdict lookAtText(const ReadAt& readAt, uint8_t* buffer, size_t bufferBytes);
// For tests: the bytes given, read into a buffer of `bufferBytes`.
TextVerdict lookAtText(std::string_view bytes, size_t bufferBytes = 16);

// What a refused read or write tells the user: in Shift-JIS for the program's message box
// (Japanese, as its screens are), and in UTF-8 English for the report at the end.
std::string refusalNotice(const TextVerdict& verdict);
std::string refusalReport(const TextVerdict& verdict);

// DOS bytes from a file's bytes, a piece at a time.
class TextDecoder {
 public:
  void start(TextFormat format);
  // Turns host bytes [in, inEnd) into DOS bytes in [out, outEnd); both move past what was used.
  // The bytes of a character cut at inEnd wait for more unless `atEnd` says the file ends there.
  // False on bytes that do not convert (the file changed since it was looked at).
  bool decode(const uint8_t*& in, const uint8_t* inEnd, bool atEnd, uint8_t*& out, uint8_t* outEnd);
  // True when nothing waits: every byte taken has been handed on.
  bool drained() const { return !holding_; }

 private:
  TextFormat format_ = TEXT_FORMAT_DOS;
  bool markPending_ = false;  // the byte-order mark is still to be passed over
  bool holding_ = false;      // the second byte of a character that found no room
  uint8_t held_ = 0;
};

// Why bytes the program wrote cannot go to the host in the handle's format.
enum class TextWriteRefusal : uint8_t {
  None,
  NoCharacter,          // UTF-8: a byte or pair that is no Shift-JIS character
  NotShiftJis,          // Shift-JIS with LF: a byte or pair that is no Shift-JIS character
  LoneLineFeed,         // an LF that ends no line: the file would end a line there
  ReturnBeforeLineEnd,  // LF line ends: a CR before a line end would make the file's a CR LF
};

// A file's bytes from DOS bytes, as a program writes them a piece at a time.
class TextEncoder {
 public:
  void start(TextFormat format);
  TextFormat format() const { return format_; }
  // The most host bytes encode makes of `count` DOS bytes, and finish makes.
  static constexpr size_t maxEncodedBytes(size_t count) { return count * 3 + 4; }
  static constexpr size_t MAX_FINISH_BYTES = 4;
  // Writes the host form of `count` DOS bytes to `out` (room for maxEncodedBytes) and returns
  // its length. It stops at the first byte the format cannot hold, refusal() saying what and
  // where; the bytes before it are written.
  size_t encode(const uint8_t* in, size_t count, uint8_t* out);
  // The text's end: the byte held back to see what follows it (refused when it is a lone lead
  // byte).
  size_t finish(uint8_t* out);
  TextWriteRefusal refusal() const { return refusal_; }
  std::string refusalNotice() const;  // Shift-JIS, for the program's message box
  std::string refusalReport() const;  // UTF-8 English

 private:
  bool refuse(TextWriteRefusal why, uint8_t first, int second);
  TextFormat format_ = TEXT_FORMAT_DOS;
  bool markDue_ = false;        // the byte-order mark is still to be written
  int held_ = -1;               // a lead byte, CR or 0x1A waiting for the next byte; -1 none
  bool lastWasReturn_ = false;  // the last byte written to the host was a CR
  uint32_t line_ = 1;           // DOS line ends so far, plus one
  TextWriteRefusal refusal_ = TextWriteRefusal::None;
  uint32_t refusedLine_ = 0;
  uint8_t refusedBytes_[2] = {0, 0};
  int refusedCount_ = 0;
};

// UTF-8 text in Shift-JIS by the code table (for the machine's own messages, every character of
// which Shift-JIS holds); a character without a code becomes '?'.
std::string shiftJisOfMessage(std::string_view utf8);

}  // namespace pc98
