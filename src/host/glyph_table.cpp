#include "host/glyph_table.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "host/shift_jis.h"

namespace host {

namespace {

Glyph makeGlyph(const char* utf8, uint8_t width) {
  Glyph glyph;
  std::memcpy(glyph.utf8, utf8, std::min(std::strlen(utf8), sizeof glyph.utf8 - 1));
  glyph.width = width;
  return glyph;
}

// UTF-8 of a code point below U+10000.
std::string utf8Of(uint32_t codePoint) {
  std::string out;
  if (codePoint < 0x80) {
    out += static_cast<char>(codePoint);
  } else if (codePoint < 0x800) {
    out += static_cast<char>(0xC0 | (codePoint >> 6));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (codePoint >> 12));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  }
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
      text = utf8Of(0xFF61 + (code - 0xA1));
    } else {
      text = "␦";
    }
    glyphs[code] = makeGlyph(text.c_str(), 1);
  }
  return glyphs;
}

// Glyphs of the JIS X 0208 codes: index (row - 21h) × 94 + (column - 21h).
std::array<Glyph, 94 * 94> buildDoubleByteGlyphs() {
  std::array<Glyph, 94 * 94> glyphs;
  for (int first = 0x21; first <= 0x7E; ++first) {
    for (int second = 0x21; second <= 0x7E; ++second) {
      int lead = ((first - 0x21) >> 1) + 0x81;
      if (lead > 0x9F) lead += 0x40;
      int trail;
      if (first & 1) {
        trail = second + 0x1F;
        if (trail >= 0x7F) ++trail;
      } else {
        trail = second + 0x7E;
      }
      const char sjis[2] = {static_cast<char>(lead), static_cast<char>(trail)};
      std::string text = shiftJisToUtf8(std::string_view(sjis, 2));
      if (text == "?" || text.empty() || text.size() >= sizeof(Glyph{}.utf8)) text = kReplacement;
      glyphs[(first - 0x21) * 94 + (second - 0x21)] = makeGlyph(text.c_str(), 2);
    }
  }
  return glyphs;
}

}  // namespace

Glyph glyphForCell(uint16_t characterWord) {
  static const std::array<Glyph, 256> singleByte = buildSingleByteGlyphs();
  const uint8_t low = static_cast<uint8_t>(characterWord);
  const uint8_t high = static_cast<uint8_t>(characterWord >> 8);
  if (high == 0) return singleByte[low];
  if (low & 0x80) return makeGlyph("", 0);
  if (low < 0x01 || low > 0x5E || high < 0x21 || high > 0x7E) return makeGlyph(kReplacement, 2);
  static const std::array<Glyph, 94 * 94> doubleByte = buildDoubleByteGlyphs();
  return doubleByte[(low - 1) * 94 + (high - 0x21)];
}

Glyph unpairedHalfGlyph() {
  return makeGlyph("▯", 1);
}

}  // namespace host
