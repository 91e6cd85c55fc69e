#include "machine/files/host_text_format.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "machine/base/shift_jis_table.h"
#include "machine/base/sjis_bytes.h"
#include "machine/files/host_text_wide.h"

namespace pc98 {

namespace {

constexpr uint8_t LF = 0x0A;
constexpr uint8_t CR = 0x0D;
constexpr uint8_t END_MARK = 0x1A;
constexpr uint8_t BYTE_ORDER_MARK[3] = {0xEF, 0xBB, 0xBF};

// The length of a run from `p` (at most `count` bytes) that stops at a byte above ASCII when
// `stopHigh` and at an LF when `stopLineFeed`: sixteen bytes at a step where the processor has
// SSE2.
inline size_t runLength(const uint8_t* p, size_t count, bool stopHigh, bool stopLineFeed) {
  size_t at = 0;
#ifdef __SSE2__
  const __m128i lineFeed = _mm_set1_epi8(static_cast<char>(LF));
  const int highMask = stopHigh ? 0xFFFF : 0;
  for (; at + 16 <= count; at += 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
    int stops = _mm_movemask_epi8(chunk) & highMask;
    if (stopLineFeed) stops |= _mm_movemask_epi8(_mm_cmpeq_epi8(chunk, lineFeed));
    if (stops != 0) return at + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(stops)));
  }
#endif
  for (; at < count; ++at) {
    if ((stopHigh && p[at] >= 0x80) || (stopLineFeed && p[at] == LF)) return at;
  }
  return count;
}

// The index of each lead byte in the pair tables; NOT_A_LEAD for the other bytes.
constexpr uint8_t NOT_A_LEAD = 0xFF;
constexpr auto LEAD_INDEX = [] {
  std::array<uint8_t, 256> table{};
  for (int byte = 0; byte < 256; ++byte) {
    table[byte] = isShiftJisLead(static_cast<uint8_t>(byte))
                      ? static_cast<uint8_t>(leadIndex(static_cast<uint8_t>(byte)))
                      : NOT_A_LEAD;
  }
  return table;
}();

// memcpy for the short runs of ASCII between characters, without a call for each.
inline void copyBytes(uint8_t* out, const uint8_t* in, size_t count) {
  if (count >= 32) {
    std::memcpy(out, in, count);
    return;
  }
  for (size_t i = 0; i < count; ++i) out[i] = in[i];
}

// The length of a run of printable ASCII (20h-7Fh) from `p`, at most `count` bytes.
inline size_t printableRun(const uint8_t* p, size_t count) {
  size_t at = 0;
#ifdef __SSE2__
  const __m128i space = _mm_set1_epi8(0x20);
  for (; at + 16 <= count; at += 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
    // As signed bytes, those above ASCII are below 20h too.
    const int stops = _mm_movemask_epi8(_mm_cmplt_epi8(chunk, space));
    if (stops != 0) return at + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(stops)));
  }
#endif
  while (at < count && p[at] >= 0x20 && p[at] < 0x80) ++at;
  return at;
}

// One UTF-8 character at `p` with `left` bytes there: its length with the code point, 0 when
// the bytes are no UTF-8, -1 when the character is cut at the end of the bytes given.
inline int decodeUtf8(const uint8_t* p, size_t left, uint32_t& codePoint) {
  const uint8_t b = p[0];
  if (b < 0xC2 || b > 0xF4) return 0;
  if (b < 0xE0) {
    if (left < 2) return -1;
    if ((p[1] & 0xC0) != 0x80) return 0;
    codePoint = static_cast<uint32_t>(b & 0x1F) << 6 | (p[1] & 0x3F);
    return 2;
  }
  if (b < 0xF0) {
    if (left < 3) return left == 2 && (p[1] & 0xC0) != 0x80 ? 0 : -1;
    if ((p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80) return 0;
    if ((b == 0xE0 && p[1] < 0xA0) || (b == 0xED && p[1] >= 0xA0)) return 0;  // long or surrogate
    codePoint = static_cast<uint32_t>(b & 0x0F) << 12 | static_cast<uint32_t>(p[1] & 0x3F) << 6 |
                (p[2] & 0x3F);
    return 3;
  }
  if (left < 4) return -1;
  if ((p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80 || (p[3] & 0xC0) != 0x80) return 0;
  if ((b == 0xF0 && p[1] < 0x90) || (b == 0xF4 && p[1] >= 0x90)) return 0;
  codePoint = static_cast<uint32_t>(b & 0x07) << 18 | static_cast<uint32_t>(p[1] & 0x3F) << 12 |
              static_cast<uint32_t>(p[2] & 0x3F) << 6 | (p[3] & 0x3F);
  return 4;
}

inline uint8_t* putUtf8(uint8_t* out, uint32_t codePoint) {
  if (codePoint < 0x80) {
    *out++ = static_cast<uint8_t>(codePoint);
  } else if (codePoint < 0x800) {
    *out++ = static_cast<uint8_t>(0xC0 | codePoint >> 6);
    *out++ = static_cast<uint8_t>(0x80 | (codePoint & 0x3F));
  } else {
    *out++ = static_cast<uint8_t>(0xE0 | codePoint >> 12);
    *out++ = static_cast<uint8_t>(0x80 | (codePoint >> 6 & 0x3F));
    *out++ = static_cast<uint8_t>(0x80 | (codePoint & 0x3F));
  }
  return out;
}

// The look as UTF-8: whether the file is that, and what translating it would meet. The counts
// are those the wide steps keep too.
struct Utf8Look : text_wide::LookCounts {
  bool valid = true;
  TextRefusal refusal = TextRefusal::None;
  uint32_t refusalLine = 0, codePoint = 0, readsBackAs = 0;

  void lineEnd(bool afterReturn) {
    ++lineEnds;
    if (afterReturn) {
      if (returnLineEnds++ == 0) firstReturnLine = lineEnds;
    } else if (bareLineEnds++ == 0) {
      firstBareLine = lineEnds;
    }
  }
};

// Takes the bytes [base, end); `returnBefore` says whether the byte before `base` was a CR.
// Returns where it stopped: `end`, the start of a character cut there (unless `atEnd`), or the
// first byte that is no UTF-8 (valid then false).
const uint8_t* lookAsUtf8(Utf8Look& look, const uint8_t* base, const uint8_t* end, bool atEnd,
                          bool returnBefore) {
  const uint8_t* p = base;
  const bool wide = text_wide::enabled();
  const uint8_t* wideFrom = p;  // where wide steps are tried again, past a block they left
  while (p < end) {
    if (wide && p >= wideFrom) {
      p = text_wide::look(look, p, end, p == base ? returnBefore : p[-1] == CR);
      wideFrom = p + 64;
      continue;
    }
    const uint8_t b = *p;
    if (b < 0x80) {
      if (b == LF) look.lineEnd(p == base ? returnBefore : p[-1] == CR);
      ++p;
      p += runLength(p, static_cast<size_t>(end - p), true, true);
      continue;
    }
    look.aboveAscii = true;
    // Runs of three-byte characters with double-byte codes (most of a Japanese text) are
    // measured here, four bytes read at a time; anything else is left to the steps below.
    const uint8_t* runStart = p;
    for (const uint8_t* last = end - 3; p < last; p += 3) {
      const uint32_t word = fourBytes(p);
      if (!isThreeByteCharacter(word)) break;
      const uint32_t codePoint = threeByteCodePoint(word);
      if (((shift_jis_data::HAS_DOUBLE_CODE[codePoint >> 5] >> (codePoint & 31)) & 1) == 0) break;
    }
    look.shrink += static_cast<uint64_t>(p - runStart) / 3;  // three bytes become two
    if (p != runStart) continue;
    uint32_t codePoint = 0;
    const int length = decodeUtf8(p, static_cast<size_t>(end - p), codePoint);
    if (length < 0 && !atEnd) return p;
    if (length <= 0) {
      look.valid = false;
      return p;
    }
    const uint16_t code = shiftJisOfUnicode(codePoint);
    if (code != 0) {
      look.shrink += static_cast<uint64_t>(length - (code > 0xFF ? 2 : 1));
    } else if (look.refusal == TextRefusal::None) {
      const uint16_t oneWay = codePoint <= 0xFFFF ? oneWayShiftJisOf(codePoint) : 0;
      look.refusal = oneWay != 0 ? TextRefusal::ReadsBackAsAnother : TextRefusal::NoShiftJisCode;
      look.refusalLine = look.lineEnds + 1;
      look.codePoint = codePoint;
      if (oneWay != 0) {
        const int32_t single = unicodeOfShiftJisByte(static_cast<uint8_t>(oneWay));
        look.readsBackAs = oneWay > 0xFF ? unicodeOfShiftJisPair(static_cast<uint8_t>(oneWay >> 8),
                                                                 static_cast<uint8_t>(oneWay))
                                         : static_cast<uint32_t>(single);
      }
    }
    p += length;
  }
  return p;
}

// The look as Shift-JIS, for a file that is no UTF-8: its line ends, and whether every byte is
// a Shift-JIS character.
struct ShiftJisLook {
  bool valid = true;
  bool returnLineEnd = false;  // a CR LF: a DOS text, looked at no further
  uint32_t lineEnds = 0;
  uint32_t invalidLine = 0;
  int lead = -1;  // a lead byte waiting for its trail
  bool afterReturn = false;

  void take(const uint8_t* p, const uint8_t* end) {
    for (; p < end; ++p) {
      const uint8_t b = *p;
      if (b == LF) {
        if (afterReturn) {
          returnLineEnd = true;
          return;
        }
        ++lineEnds;
      }
      afterReturn = b == CR;
      if (lead >= 0) {
        if (!isShiftJisTrail(b)) invalid(b == LF ? lineEnds : lineEnds + 1);
        lead = -1;
      } else if (isShiftJisLead(b)) {
        lead = b;
      } else if (b == 0x80 || b == 0xA0 || b >= 0xFD) {
        invalid(lineEnds + 1);
      }
    }
  }
  void invalid(uint32_t line) {
    if (valid) invalidLine = line;
    valid = false;
  }
};

TextVerdict dosVerdict() {
  return TextVerdict{};
}

TextVerdict refused(TextRefusal why, uint32_t line, uint8_t lastByte) {
  TextVerdict verdict;
  verdict.format = lastByte == END_MARK ? TEXT_FORMAT_DOS : TEXT_FORMAT_NO_END_MARK;
  verdict.refusal = why;
  verdict.line = line;
  return verdict;
}

std::string hex(uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}

std::string codePointName(uint32_t codePoint) {
  return "U+" + hex(codePoint, 4);
}

std::string bytesName(const uint8_t* bytes, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += (i > 0 ? " 0x" : "0x") + hex(bytes[i], 2);
  return text;
}

}  // namespace

bool isTextFormat(TextFormat format) {
  constexpr TextFormat known =
      TEXT_FORMAT_UTF8 | TEXT_FORMAT_LF | TEXT_FORMAT_BOM | TEXT_FORMAT_NO_END_MARK;
  if ((format & ~known) != 0) return false;
  return (format & TEXT_FORMAT_BOM) == 0 || (format & TEXT_FORMAT_UTF8) != 0;
}

std::string textFormatName(TextFormat format) {
  if (!translatesText(format)) {
    return (format & TEXT_FORMAT_NO_END_MARK) != 0 ? "its bytes, without a final ^Z"
                                                   : "DOS (Shift-JIS, CR LF)";
  }
  std::string name = (format & TEXT_FORMAT_UTF8) != 0 ? "UTF-8" : "Shift-JIS";
  if ((format & TEXT_FORMAT_BOM) != 0) name += " with a byte-order mark";
  name += (format & TEXT_FORMAT_LF) != 0 ? ", LF line ends" : ", CR LF line ends";
  if ((format & TEXT_FORMAT_NO_END_MARK) == 0) name += ", a final ^Z";
  return name;
}

TextVerdict lookAtText(const ReadAt& readAt, uint8_t* buffer, size_t bufferBytes) {
  Utf8Look look;
  uint64_t size = 0;
  uint8_t last = 0;
  size_t kept = 0;  // bytes of a cut character carried to the buffer's start
  bool returnBefore = false;
  bool markFirst = false;
  for (bool firstRead = true;; firstRead = false) {
    long got = 0;
    do {
      got = readAt(size, buffer + kept, bufferBytes - kept);
    } while (got < 0 && errno == EINTR);
    if (got < 0) return dosVerdict();
    const bool atEnd = got == 0;
    if (got > 0) last = buffer[kept + got - 1];
    size += static_cast<uint64_t>(got);
    const uint8_t* start = buffer;
    if (firstRead && got >= 3 && std::memcmp(buffer, BYTE_ORDER_MARK, 3) == 0) {
      markFirst = true;
      start += 3;
    }
    const uint8_t* end = buffer + kept + got;
    const uint8_t* stop = lookAsUtf8(look, start, end, atEnd, returnBefore);
    if (!look.valid || atEnd) break;
    kept = static_cast<size_t>(end - stop);
    if (stop > buffer) returnBefore = stop[-1] == CR;
    std::memmove(buffer, stop, kept);
  }
  if (look.valid) {
    if (!look.aboveAscii && !markFirst) {
      // ASCII alone: a DOS text unless every line ends in LF.
      if (look.returnLineEnds > 0 || look.bareLineEnds == 0) return dosVerdict();
      TextVerdict verdict;
      verdict.format = TEXT_FORMAT_LF | (last == END_MARK ? 0 : TEXT_FORMAT_NO_END_MARK);
      verdict.dosSize = size + look.bareLineEnds;
      return verdict;
    }
    if (look.returnLineEnds > 0 && look.bareLineEnds > 0) {
      TextVerdict verdict = refused(TextRefusal::MixedLineEnds,
                                    std::min(look.firstReturnLine, look.firstBareLine), last);
      verdict.otherLine = std::max(look.firstReturnLine, look.firstBareLine);
      return verdict;
    }
    if (look.refusal != TextRefusal::None) {
      TextVerdict verdict = refused(look.refusal, look.refusalLine, last);
      verdict.codePoint = look.codePoint;
      verdict.readsBackAs = look.readsBackAs;
      return verdict;
    }
    TextVerdict verdict;
    const bool lineFeeds = look.bareLineEnds > 0;
    verdict.format = static_cast<TextFormat>(TEXT_FORMAT_UTF8 | (lineFeeds ? TEXT_FORMAT_LF : 0) |
                                             (markFirst ? TEXT_FORMAT_BOM : 0) |
                                             (last == END_MARK ? 0 : TEXT_FORMAT_NO_END_MARK));
    verdict.dosSize =
        size - (markFirst ? 3 : 0) - look.shrink + (lineFeeds ? look.bareLineEnds : 0);
    return verdict;
  }
  // No UTF-8: Shift-JIS. A CR LF seen already makes it a DOS text; else it is looked at again
  // from the start as Shift-JIS, until a CR LF shows it is one.
  if (look.returnLineEnds > 0) return dosVerdict();
  ShiftJisLook shiftJis;
  size = 0;
  for (;;) {
    long got = 0;
    do {
      got = readAt(size, buffer, bufferBytes);
    } while (got < 0 && errno == EINTR);
    if (got < 0) return dosVerdict();
    if (got == 0) break;
    last = buffer[got - 1];
    size += static_cast<uint64_t>(got);
    shiftJis.take(buffer, buffer + got);
    if (shiftJis.returnLineEnd) return dosVerdict();
  }
  if (shiftJis.lineEnds == 0) return dosVerdict();
  if (shiftJis.lead >= 0) shiftJis.invalid(shiftJis.lineEnds + 1);
  if (!shiftJis.valid) return refused(TextRefusal::NeitherEncoding, shiftJis.invalidLine, last);
  TextVerdict verdict;
  verdict.format = TEXT_FORMAT_LF | (last == END_MARK ? 0 : TEXT_FORMAT_NO_END_MARK);
  verdict.dosSize = size + shiftJis.lineEnds;
  return verdict;
}

TextVerdict lookAtText(std::string_view bytes, size_t bufferBytes) {
  std::vector<uint8_t> buffer(bufferBytes);
  return lookAtText(
      [&](uint64_t offset, uint8_t* out, size_t count) -> long {
        if (offset >= bytes.size()) return 0;
        const size_t n = std::min(count, bytes.size() - static_cast<size_t>(offset));
        std::memcpy(out, bytes.data() + offset, n);
        return static_cast<long>(n);
      },
      buffer.data(), buffer.size());
}

std::string refusalNotice(const TextVerdict& verdict) {
  const std::string line = std::to_string(verdict.line);
  std::string text;
  switch (verdict.refusal) {
    case TextRefusal::None:
      return "";
    case TextRefusal::NoShiftJisCode:
      text = line + "行目の" + codePointName(verdict.codePoint) + "はShift-JISにない文字です";
      break;
    case TextRefusal::ReadsBackAsAnother:
      text = line + "行目の" + codePointName(verdict.codePoint) + "はShift-JISで" +
             codePointName(verdict.readsBackAs) + "になります";
      break;
    case TextRefusal::MixedLineEnds:
      text = "改行がLFとCR LFの両方です（" + line + "行目と" + std::to_string(verdict.otherLine) +
             "行目）";
      break;
    case TextRefusal::NeitherEncoding:
      text = line + "行目にUTF-8でもShift-JISでもないバイトがあります";
      break;
  }
  return shiftJisOfMessage(text + "。バイトのまま読みました");
}

std::string refusalReport(const TextVerdict& verdict) {
  const std::string line = "line " + std::to_string(verdict.line);
  switch (verdict.refusal) {
    case TextRefusal::None:
      return "";
    case TextRefusal::NoShiftJisCode:
      return line + " holds " + codePointName(verdict.codePoint) +
             ", which Shift-JIS has no code for";
    case TextRefusal::ReadsBackAsAnother:
      return line + " holds " + codePointName(verdict.codePoint) +
             ", whose Shift-JIS code reads back as " + codePointName(verdict.readsBackAs);
    case TextRefusal::MixedLineEnds:
      return "its lines end in LF and in CR LF (lines " + std::to_string(verdict.line) + " and " +
             std::to_string(verdict.otherLine) + ")";
    case TextRefusal::NeitherEncoding:
      return line + " holds bytes that are neither UTF-8 nor Shift-JIS";
  }
  return "";
}

// ---------------------------------------------------------------------------------------------
// Reading.

void TextDecoder::start(TextFormat format) {
  format_ = format;
  markPending_ = (format & TEXT_FORMAT_BOM) != 0;
  holding_ = false;
}

bool TextDecoder::decode(const uint8_t*& inAt, const uint8_t* inEnd, bool atEnd, uint8_t*& outAt,
                         uint8_t* outEnd) {
  // Worked on in locals, handed back on every return: the bytes stored could alias the callers'
  // pointers, which would then be loaded again after each byte.
  const uint8_t* in = inAt;
  uint8_t* out = outAt;
  struct HandBack {
    const uint8_t*& inAt;
    const uint8_t*& in;
    uint8_t*& outAt;
    uint8_t*& out;
    ~HandBack() {
      inAt = in;
      outAt = out;
    }
  } handBack{inAt, in, outAt, out};
  if (holding_) {
    if (out == outEnd) return true;
    *out++ = held_;
    holding_ = false;
  }
  if (markPending_) {
    if (inEnd - in < 3) return !atEnd;
    if (std::memcmp(in, BYTE_ORDER_MARK, 3) != 0) return false;
    in += 3;
    markPending_ = false;
  }
  const bool utf8 = (format_ & TEXT_FORMAT_UTF8) != 0;
  const bool lineFeeds = (format_ & TEXT_FORMAT_LF) != 0;
  if (!utf8 && !lineFeeds) {
    const size_t count =
        std::min<size_t>(static_cast<size_t>(inEnd - in), static_cast<size_t>(outEnd - out));
    std::memcpy(out, in, count);
    in += count;
    out += count;
    return true;
  }
  const bool wide = utf8 && text_wide::enabled();
  const uint8_t* wideFrom = in;  // where wide steps are tried again, past a block they left
  while (out < outEnd && in < inEnd) {
    if (wide && in >= wideFrom) {
      const uint8_t* from = in;
      text_wide::decode(in, inEnd, out, outEnd, lineFeeds);
      wideFrom = in + 64;
      if (in != from) continue;
    }
    const uint8_t b = *in;
    if (b >= 0x80 && utf8) {
      const uint8_t* runStart = in;
      // Runs of three-byte characters with double-byte codes (most of a Japanese text), four
      // bytes read at a time; anything else is left to the general steps below.
      for (const uint8_t* inLast = inEnd - 3; in < inLast && out + 1 < outEnd; in += 3) {
        const uint32_t word = fourBytes(in);
        if (!isThreeByteCharacter(word)) break;
        const uint8_t* code = shift_jis_data::DOUBLE_CODE_OF[threeByteCodePoint(word)];
        if (code[0] == 0) break;
        std::memcpy(out, code, 2);
        out += 2;
      }
      if (in != runStart) continue;
      uint32_t codePoint = 0;
      const int length = decodeUtf8(in, static_cast<size_t>(inEnd - in), codePoint);
      if (length < 0) return !atEnd;
      const uint16_t code = length == 0 ? 0 : shiftJisOfUnicode(codePoint);
      if (code == 0) return false;
      in += length;
      if (code <= 0xFF) {
        *out++ = static_cast<uint8_t>(code);
      } else {
        *out++ = static_cast<uint8_t>(code >> 8);
        if (out < outEnd) {
          *out++ = static_cast<uint8_t>(code);
        } else {
          held_ = static_cast<uint8_t>(code);
          holding_ = true;
        }
      }
      continue;
    }
    if (b == LF && lineFeeds) {
      ++in;
      *out++ = CR;
      if (out < outEnd) {
        *out++ = LF;
      } else {
        held_ = LF;
        holding_ = true;
      }
      continue;
    }
    const size_t room =
        std::min<size_t>(static_cast<size_t>(inEnd - in), static_cast<size_t>(outEnd - out));
    const size_t run = 1 + runLength(in + 1, room - 1, utf8, lineFeeds);
    copyBytes(out, in, run);
    in += run;
    out += run;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Writing.

void TextEncoder::start(TextFormat format) {
  format_ = format;
  markDue_ = (format & TEXT_FORMAT_BOM) != 0;
  held_ = -1;
  lastWasReturn_ = false;
  line_ = 1;
  refusal_ = TextWriteRefusal::None;
  refusedLine_ = 0;
  refusedCount_ = 0;
}

bool TextEncoder::refuse(TextWriteRefusal why, uint8_t first, int second) {
  refusal_ = why;
  refusedLine_ = line_;
  refusedBytes_[0] = first;
  refusedCount_ = 1;
  if (second >= 0) {
    refusedBytes_[1] = static_cast<uint8_t>(second);
    refusedCount_ = 2;
  }
  return false;
}

size_t TextEncoder::encode(const uint8_t* in, size_t count, uint8_t* out) {
  if (refusal_ != TextWriteRefusal::None) return 0;
  uint8_t* o = out;
  const auto done = [&](bool) { return static_cast<size_t>(o - out); };
  if (markDue_) {
    std::memcpy(o, BYTE_ORDER_MARK, 3);
    o += 3;
    markDue_ = false;
  }
  const bool utf8 = (format_ & TEXT_FORMAT_UTF8) != 0;
  const bool lineFeeds = (format_ & TEXT_FORMAT_LF) != 0;
  const bool checked = translatesText(format_);  // bytes as they are are never refused
  const bool noMark = (format_ & TEXT_FORMAT_NO_END_MARK) != 0;
  size_t i = 0;
  if (held_ >= 0 && count > 0) {
    const auto held = static_cast<uint8_t>(held_);
    held_ = -1;
    const uint8_t b = in[0];
    if (held == CR) {
      if (b == LF) {
        // Held only with LF line ends.
        if (lastWasReturn_) return done(refuse(TextWriteRefusal::ReturnBeforeLineEnd, CR, LF));
        *o++ = LF;
        lastWasReturn_ = false;
        ++line_;
        i = 1;
      } else {
        *o++ = CR;
        lastWasReturn_ = true;
      }
    } else if (held == END_MARK) {
      *o++ = END_MARK;  // not the text's end after all
      lastWasReturn_ = false;
    } else {
      if (utf8) {
        const uint16_t codePoint = unicodeOfShiftJisPair(held, b);
        if (codePoint == 0) return done(refuse(TextWriteRefusal::NoCharacter, held, b));
        o = putUtf8(o, codePoint);
      } else {
        if (!isShiftJisTrail(b)) return done(refuse(TextWriteRefusal::NotShiftJis, held, b));
        *o++ = held;
        *o++ = b;
      }
      lastWasReturn_ = false;
      i = 1;
    }
  }
  if (!checked) {
    // Bytes as they are, but for a final 0x1A the file does not keep.
    std::memcpy(o, in + i, count - i);
    o += count - i;
    if (noMark && count > i && in[count - 1] == END_MARK) {
      --o;
      held_ = END_MARK;
    }
    return done(true);
  }
  const bool wide = utf8 && text_wide::enabled();
  size_t wideFrom = i;  // where wide steps are tried again, past a block they left
  while (i < count) {
    if (wide && i >= wideFrom && !lastWasReturn_) {
      const size_t taken = text_wide::encode(in + i, count - i, o, lineFeeds, line_);
      i += taken;
      wideFrom = i + 64;
      if (taken != 0) continue;
    }
    const uint8_t b = in[i];
    if (b >= 0x20 && b < 0x80) {
      // Printable ASCII up to the next control byte or byte above ASCII.
      const size_t end = i + 1 + printableRun(in + i + 1, count - i - 1);
      copyBytes(o, in + i, end - i);
      o += end - i;
      i = end;
      lastWasReturn_ = false;
      continue;
    }
    if (utf8 && b >= 0x81) {
      // Runs of double-byte characters of three UTF-8 bytes (most of a Japanese text): each
      // pair's UTF-8 from the table, four bytes stored for its three (the room holds three bytes
      // a DOS byte). Steps of a fixed length let the next pair's lookup start before this one's
      // ends; the others are left to the general steps below.
      const size_t runStart = i;
      for (; i + 1 < count; i += 2, o += 3) {
        const uint8_t index = LEAD_INDEX[in[i]];
        if (index == NOT_A_LEAD) break;
        const uint8_t* bytes = shift_jis_data::UTF8_OF_PAIR[index][in[i + 1]];
        if (bytes[3] != 3) break;
        std::memcpy(o, bytes, 4);
      }
      if (i != runStart) {
        lastWasReturn_ = false;
        continue;
      }
    }
    ++i;
    if (b == CR) {
      if (lineFeeds) {
        if (i == count) {
          held_ = CR;
          break;
        }
        if (in[i] == LF) {
          if (lastWasReturn_) {
            return done(refuse(TextWriteRefusal::ReturnBeforeLineEnd, CR, LF));
          }
          *o++ = LF;
          ++i;
          ++line_;
          lastWasReturn_ = false;
          continue;
        }
      }
      *o++ = CR;
      lastWasReturn_ = true;
      continue;
    }
    if (b == LF) {
      if (lineFeeds || !lastWasReturn_) return done(refuse(TextWriteRefusal::LoneLineFeed, LF, -1));
      *o++ = LF;
      ++line_;
      lastWasReturn_ = false;
      continue;
    }
    lastWasReturn_ = false;
    if (b == END_MARK && noMark) {
      if (i == count) {
        held_ = END_MARK;
        break;
      }
      *o++ = END_MARK;
      continue;
    }
    if (b < 0x80) {
      *o++ = b;
      continue;
    }
    if (isShiftJisLead(b)) {
      if (i == count) {
        held_ = b;
        break;
      }
      const uint8_t trail = in[i++];
      if (utf8) {
        const uint16_t codePoint = unicodeOfShiftJisPair(b, trail);
        if (codePoint == 0) return done(refuse(TextWriteRefusal::NoCharacter, b, trail));
        o = putUtf8(o, codePoint);
        continue;
      }
      if (!isShiftJisTrail(trail)) return done(refuse(TextWriteRefusal::NotShiftJis, b, trail));
      *o++ = b;
      *o++ = trail;
      continue;
    }
    const int32_t single = unicodeOfShiftJisByte(b);
    if (single < 0) {
      return done(
          refuse(utf8 ? TextWriteRefusal::NoCharacter : TextWriteRefusal::NotShiftJis, b, -1));
    }
    if (utf8) {
      o = putUtf8(o, static_cast<uint32_t>(single));
    } else {
      *o++ = b;
    }
  }
  return done(true);
}

size_t TextEncoder::finish(uint8_t* out) {
  if (refusal_ != TextWriteRefusal::None) return 0;
  uint8_t* o = out;
  if (markDue_) {
    std::memcpy(o, BYTE_ORDER_MARK, 3);
    o += 3;
    markDue_ = false;
  }
  const int held = held_;
  held_ = -1;
  if (held == CR) {
    *o++ = CR;
  } else if (held >= 0 && held != END_MARK) {
    refuse((format_ & TEXT_FORMAT_UTF8) != 0 ? TextWriteRefusal::NoCharacter
                                             : TextWriteRefusal::NotShiftJis,
           static_cast<uint8_t>(held), -1);
  }
  return static_cast<size_t>(o - out);
}

std::string TextEncoder::refusalNotice() const {
  const std::string line = std::to_string(refusedLine_) + "行目の";
  const std::string bytes = bytesName(refusedBytes_, refusedCount_);
  switch (refusal_) {
    case TextWriteRefusal::None:
      return "";
    case TextWriteRefusal::NoCharacter:
      return shiftJisOfMessage(line + bytes + "はUTF-8にできない文字なので保存できません");
    case TextWriteRefusal::NotShiftJis:
      return shiftJisOfMessage(line + bytes + "はShift-JISの文字でないので保存できません");
    case TextWriteRefusal::LoneLineFeed:
      return shiftJisOfMessage(line + "改行でないLFはこのファイルの形式では保存できません");
    case TextWriteRefusal::ReturnBeforeLineEnd:
      return shiftJisOfMessage(line + "行末のCRはLF改行のファイルには保存できません");
  }
  return "";
}

std::string TextEncoder::refusalReport() const {
  const std::string line = "line " + std::to_string(refusedLine_);
  const std::string bytes = bytesName(refusedBytes_, refusedCount_);
  switch (refusal_) {
    case TextWriteRefusal::None:
      return "";
    case TextWriteRefusal::NoCharacter:
      return line + ": " + bytes + " is no character UTF-8 can hold";
    case TextWriteRefusal::NotShiftJis:
      return line + ": " + bytes + " is no Shift-JIS character";
    case TextWriteRefusal::LoneLineFeed:
      return line + ": an LF that ends no line";
    case TextWriteRefusal::ReturnBeforeLineEnd:
      return line + ": a CR before the line end, which LF line ends cannot keep";
  }
  return "";
}

std::string shiftJisOfMessage(std::string_view utf8) {
  std::string out;
  const auto* p = reinterpret_cast<const uint8_t*>(utf8.data());
  const auto* end = p + utf8.size();
  while (p < end) {
    uint32_t codePoint = *p;
    int length = *p < 0x80 ? 1 : decodeUtf8(p, static_cast<size_t>(end - p), codePoint);
    if (length <= 0) length = 1;
    const uint16_t code =
        codePoint < 0x80 ? static_cast<uint16_t>(codePoint) : shiftJisOfUnicode(codePoint);
    if (code == 0 && codePoint != 0) {
      out += '?';
    } else if (code > 0xFF) {
      out += static_cast<char>(code >> 8);
      out += static_cast<char>(code & 0xFF);
    } else {
      out += static_cast<char>(code);
    }
    p += length;
  }
  return out;
}

}  // namespace pc98
