// Conversions between the host's UTF-8 and the machine's Shift-JIS (code page CP932), shared by
// the backends and the launcher.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace host {

// Length in bytes of the UTF-8 character that starts `text` (0 when it is not a valid UTF-8
// sequence or `text` is empty).
size_t utf8CharacterLength(std::string_view text);

// Shift-JIS code of one UTF-8 character: a byte, or lead × 256 + trail. False when the character
// has no Shift-JIS code.
bool shiftJisOfCharacter(std::string_view utf8Character, uint16_t& code);

// Converts a whole UTF-8 string. False (and `out` unspecified) when a character does not convert.
bool utf8ToShiftJis(std::string_view utf8, std::string& out);

// UTF-8 of a Shift-JIS string; bytes that do not convert become '?'.
std::string shiftJisToUtf8(std::string_view shiftJis);

}  // namespace host
