/*
 * Converts between UTF-8 bytes and code points, keeping no state between calls. decodeUtf8 judges
 * only the character at the front of its view and reports how many bytes it covers; isUtf8 walks a
 * text by advancing that far each time. appendUtf8 is the inverse.
 */
#include "machine/base/utf8.h"

namespace pc98 {

Utf8Character decodeUtf8(std::string_view bytes) {
  const auto lead = static_cast<uint8_t>(bytes[0]);
  if (lead < 0x80) return {Utf8Character::Kind::Complete, 1, lead};
  uint8_t length;
  uint32_t value;
  // The range of the second byte is what rules out overlong forms, surrogates and code points
  // above U+10FFFF; later bytes are any continuation byte.
  uint8_t secondLow = 0x80, secondHigh = 0xBF;
  // C0 and C1 could only start overlong forms of ASCII, so they fall through to Invalid, as do
  // stray continuation bytes.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
    if (lead == 0xE0) secondLow = 0xA0;
    // ED 9F BF is U+D7FF, the last code point before the surrogates.
    if (lead == 0xED) secondHigh = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
    if (lead == 0xF0) secondLow = 0x90;
    if (lead == 0xF4) secondHigh = 0x8F;
  } else {
    return {Utf8Character::Kind::Invalid, 1, 0};
  }
  for (uint8_t k = 1; k < length; ++k) {
    if (k >= bytes.size()) return {Utf8Character::Kind::Truncated, k, 0};
    const auto byte = static_cast<uint8_t>(bytes[k]);
    const uint8_t low = k == 1 ? secondLow : 0x80, high = k == 1 ? secondHigh : 0xBF;
    // The offending byte is not counted, so a caller can resume at it: E3 41 gives length 1.
    if (byte < low || byte > high) return {Utf8Character::Kind::Invalid, k, 0};
    // E3 81 82 goes 0x3, 0xC1, 0x3042.
    value = value << 6 | (byte & 0x3F);
  }
  return {Utf8Character::Kind::Complete, length, value};
}

bool isUtf8(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    // ASCII runs, the common case, a byte at a time without a call.
    if (static_cast<uint8_t>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    // The loop condition keeps this view non-empty, as decodeUtf8 reads its first byte unchecked.
    const Utf8Character character = decodeUtf8(text.substr(i));
    if (character.kind != Utf8Character::Kind::Complete) return false;
    i += character.length;
  }
  return true;
}

void appendUtf8(std::string& out, uint32_t codePoint) {
  if (codePoint < 0x80) {
    out += static_cast<char>(codePoint);
  } else if (codePoint < 0x800) {
    out += static_cast<char>(0xC0 | codePoint >> 6);
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else if (codePoint < 0x10000) {
    // U+3042 gives E3 81 82.
    out += static_cast<char>(0xE0 | codePoint >> 12);
    out += static_cast<char>(0x80 | (codePoint >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | codePoint >> 18);
    out += static_cast<char>(0x80 | (codePoint >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (codePoint >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
  }
}

}  // namespace pc98
