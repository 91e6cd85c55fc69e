// The Shift-JIS (CP932) code table for converting whole texts, made at build time from the C
// library's converter (src/build_tools/make_shift_jis_table.cpp): the same characters as
// shift_jis.h gives, looked up without a call into the converter. Every Shift-JIS character is in
// Unicode's basic plane.
#pragma once

#include <cstdint>

namespace pc98 {

namespace shift_jis_data {
constexpr int LEAD_COUNT = 60;  // 81h-9Fh and E0h-FCh
// The code point of each pair, by lead index (leadIndex below) and trail byte; 0: none.
extern const uint16_t UNICODE_OF_PAIR[LEAD_COUNT][256];
// The pages of the basic plane that hold characters with a Shift-JIS code: PAGE_OF[U >> 8] is the
// row of CODE_OF for U's page, 0 for a page without one (row 0 is all zeros).
extern const uint8_t PAGE_OF[256];
extern const uint16_t CODE_OF[][256];
// The UTF-8 of each pair as UNICODE_OF_PAIR gives it: up to three bytes, then their count (0:
// none).
extern const uint8_t UTF8_OF_PAIR[LEAD_COUNT][256][4];
// For the code point of a three-byte UTF-8 character (threeByteCodePoint), for the runs of such
// characters that make most of a Japanese text: the lead and trail of its double-byte code, and
// a bit that says it has one. Zero, and no bit, below U+0800 (a character written
// long), for a character without a code, and for one whose code is a single byte (a half-width
// katakana).
extern const uint8_t DOUBLE_CODE_OF[0x10000][2];
extern const uint32_t HAS_DOUBLE_CODE[2048];
// Code points the converter gives a Shift-JIS code that reads back as another character
// (U+301C WAVE DASH becomes 8160h, read back as U+FF5E), ascending: {code point, code}.
extern const uint32_t ONE_WAY[][2];
extern const int ONE_WAY_COUNT;
}  // namespace shift_jis_data

constexpr int leadIndex(uint8_t lead) {
  return lead <= 0x9F ? lead - 0x81 : lead - 0xE0 + 31;
}

// The low four bytes at `p` as one word, the first lowest (one load where the host is
// little-endian).
inline uint32_t fourBytes(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// The character of a single byte: ASCII and the half-width katakana A1h-DFh; -1 for a byte that
// is none (80h, A0h, FDh-FFh, and the lead bytes).
constexpr int32_t unicodeOfShiftJisByte(uint8_t byte) {
  if (byte < 0x80) return byte;
  if (byte >= 0xA1 && byte <= 0xDF) return 0xFF61 + (byte - 0xA1);
  return -1;
}

// The character of a lead byte and its trail: 0 when the pair is none.
inline uint16_t unicodeOfShiftJisPair(uint8_t lead, uint8_t trail) {
  return shift_jis_data::UNICODE_OF_PAIR[leadIndex(lead)][trail];
}

// The Shift-JIS code of a code point above ASCII whose code reads back as the same character
// (a byte, or lead × 256 + trail); 0 when it has none.
inline uint16_t shiftJisOfUnicode(uint32_t codePoint) {
  if (codePoint > 0xFFFF) return 0;
  return shift_jis_data::CODE_OF[shift_jis_data::PAGE_OF[codePoint >> 8]][codePoint & 0xFF];
}

// Three bytes of UTF-8 in the low bytes of `word` (the first lowest): true when they are a lead
// byte E0h-EFh and two continuation bytes.
constexpr bool isThreeByteCharacter(uint32_t word) {
  return (word & 0x00C0C0F0) == 0x008080E0;
}
// The code point such a character holds.
constexpr uint32_t threeByteCodePoint(uint32_t word) {
  return (word & 0x0F) << 12 | (word >> 2 & 0xFC0) | (word >> 16 & 0x3F);
}

// The code the converter gives a code point that does not read back as itself; 0 when none.
uint16_t oneWayShiftJisOf(uint32_t codePoint);

}  // namespace pc98
