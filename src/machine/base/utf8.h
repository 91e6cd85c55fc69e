// UTF-8 as the host speaks it, decoded and encoded in one place for the machine and its backends.
// The decoder is strict: no overlong forms, no surrogates, nothing above U+10FFFF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pc98 {

struct Utf8Character {
  enum class Kind : uint8_t {
    Complete,   // a whole character of `length` bytes
    Truncated,  // the bytes end inside a character whose `length` bytes so far are sound
    Invalid,    // no character: the first `length` bytes (at least 1) are a broken start
  };
  Kind kind = Kind::Invalid;
  uint8_t length = 1;
  uint32_t codePoint = 0;  // of a Complete character
};

// The character that starts `bytes` (which is not empty).
Utf8Character decodeUtf8(std::string_view bytes);

// Length in bytes of the whole, valid character that starts `text`; 0 when there is none.
inline size_t utf8CharacterLength(std::string_view text) {
  if (text.empty()) return 0;
  const Utf8Character character = decodeUtf8(text);
  return character.kind == Utf8Character::Kind::Complete ? character.length : 0;
}

// True when the whole of `text` is valid UTF-8.
bool isUtf8(std::string_view text);

// `codePoint` (a Unicode scalar value) appended in UTF-8.
void appendUtf8(std::string& out, uint32_t codePoint);

}  // namespace pc98
