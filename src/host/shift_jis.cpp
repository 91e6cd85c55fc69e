/*
 * Checks single UTF-8 characters and converts text between UTF-8 and Shift-JIS, leaving the
 * character codes to the pc98 functions and doing only the validation and the splitting of
 * Shift-JIS here.
 */
#include "host/shift_jis.h"

#include "machine/base/shift_jis.h"
#include "machine/base/sjis_bytes.h"

namespace host {

size_t utf8CharacterLength(std::string_view text) {
  if (text.empty()) return 0;
  const uint8_t lead = static_cast<uint8_t>(text[0]);
  size_t length;
  uint32_t minimum;
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    minimum = 0x10000;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  // Keeps the lead's payload bits: for E3 81 82 the mask is 0x0F, and the value grows from 3 to
  // 0xC1 to 0x3042.
  uint32_t codePoint = lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    const uint8_t next = static_cast<uint8_t>(text[i]);
    if ((next & 0xC0) != 0x80) return 0;
    codePoint = (codePoint << 6) | (next & 0x3F);
  }
  // Refuses overlong forms: E0 80 80 decodes to 0, below the 0x800 that three bytes need.
  if (codePoint < minimum || codePoint > 0x10FFFF) return 0;
  if (codePoint >= 0xD800 && codePoint <= 0xDFFF) return 0;
  return length;
}

bool shiftJisOfCharacter(std::string_view utf8Character, uint16_t& code) {
  if (utf8CharacterLength(utf8Character) != utf8Character.size()) return false;
  return pc98::utf8CharacterToShiftJis(utf8Character, code);
}

bool utf8ToShiftJis(std::string_view utf8, std::string& out) {
  return pc98::utf8ToShiftJis(utf8, out);
}

std::string shiftJisToUtf8(std::string_view shiftJis) {
  std::string out, piece;
  size_t i = 0;
  while (i < shiftJis.size()) {
    size_t length = 1;
    // A lead byte at the very end has no trail and is tried alone; a pair that fails gives one '?'
    // for both bytes.
    if (pc98::isShiftJisLead(static_cast<uint8_t>(shiftJis[i])) && i + 1 < shiftJis.size())
      length = 2;
    if (pc98::shiftJisToUtf8(shiftJis.substr(i, length), piece))
      out += piece;
    else
      out += '?';
    i += length;
  }
  return out;
}

}  // namespace host
