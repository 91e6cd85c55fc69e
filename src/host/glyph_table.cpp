/*
 * Turns the character word of a text cell into UTF-8 to print and the number of columns it takes.
 * A word with a zero high byte is looked up in a 256-entry table built once; other words select a
 * row and column of the build-time double-byte table, after right halves and codes outside that
 * table have been dealt with.
 */
#include "host/glyph_table.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "host/glyph_data.h"
#include "machine/base/utf8.h"

namespace host {

namespace {

Glyph makeGlyph(const char* utf8, uint8_t width) {
  Glyph glyph;
  // At most 7 bytes are copied: Glyph starts zeroed, so the eighth stays as the terminating NUL.
  std::memcpy(glyph.utf8, utf8, std::min(std::strlen(utf8), sizeof glyph.utf8 - 1));
  glyph.width = width;
  return glyph;
}

// UTF-8 of a code point.
std::string utf8Of(uint32_t codePoint) {
  std::string out;
  pc98::appendUtf8(out, codePoint);
  return out;
}

const char* const kReplacement = "〓";

std::array<Glyph, 256> buildSingleByteGlyphs() {
  std::array<Glyph, 256> glyphs;
  for (uint32_t code = 0; code < 256; ++code) {
    std::string text;
    if (code == 0x00 || code == 0x20) {
      text = " ";
    } else if (code == 0x09) {
      text = "»";
    } else if (code == 0x1C) {
      text = "→";
    } else if (code == 0x1D) {
      text = "←";
    } else if (code == 0x1E) {
      text = "↑";
    } else if (code == 0x1F) {
      text = "↓";
    } else if (code < 0x20) {
      text = utf8Of(0x2400 + code);
    } else if (code < 0x7F) {
      text = std::string(1, static_cast<char>(code));
    } else if (code == 0x7F) {
      text = "␡";
    } else if (code == 0x80) {
      text = "⋅";
    } else if (code >= 0xA1 && code <= 0xDF) {
      // B1h, for example, gives FF61h + 10h = U+FF71.
      text = utf8Of(0xFF61 + (code - 0xA1));
    } else {
      text = "␦";
    }
    glyphs[code] = makeGlyph(text.c_str(), 1);
  }
  return glyphs;
}

}  // namespace

Glyph glyphForCell(uint16_t characterWord) {
  static const std::array<Glyph, 256> singleByte = buildSingleByteGlyphs();
  const uint8_t low = static_cast<uint8_t>(characterWord);
  const uint8_t high = static_cast<uint8_t>(characterWord >> 8);
  if (high == 0) return singleByte[low];
  // Tested before the column range, so a right half prints nothing whatever its column byte is;
  // the left half already covers both columns.
  if (low & 0x80) return makeGlyph("", 0);
  if (high < 0x21 || high > 0x7E) return makeGlyph(kReplacement, 2);
  // The low byte is the JIS row - 20h.
  int row;
  if (low >= 0x01 && low <= 0x5E) {
    row = low - 1;
  } else if (low >= FIRST_EXTENSION_ROW - 0x20 && low <= LAST_EXTENSION_ROW - 0x20) {
    // 73h (93h - 20h) gives row 94 and 78h gives row 99, directly after the JIS rows 0-93.
    row = 94 + low - (FIRST_EXTENSION_ROW - 0x20);
  } else {
    return makeGlyph(kReplacement, 2);
  }
  Glyph glyph;
  // Word 2204h is row 3, column 1: entry 3 * 94 + 1 = 283. A glyph filling all 4 bytes is still
  // terminated, by the zeroed rest of the buffer.
  std::memcpy(glyph.utf8, DOUBLE_BYTE_GLYPHS[row * 94 + (high - 0x21)], 4);
  glyph.width = 2;
  return glyph;
}

Glyph unpairedHalfGlyph() {
  return makeGlyph("▯", 1);
}

}  // namespace host
