// Conversions between the host's UTF-8 and Shift-JIS (code page CP932), the one place where the
// C library's iconv is asked: the machine's names and environment, the backends' keys and text,
// and the launcher's command line all convert here, with the same rules.
//
// A conversion either converts every character or fails; nothing is approximated, but for the
// one whose name says it is lossy. ASCII is the
// same in both code sets (CP932 keeps 5Ch and 7Eh), so a text of ASCII alone never opens iconv.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pc98 {

// True when every byte is ASCII: the text is the same in both code sets.
bool isAscii(std::string_view text);
// The whole UTF-8 text in Shift-JIS. False (and `out` unspecified) when a character has no
// Shift-JIS code or the text is not valid UTF-8.
bool utf8ToShiftJis(std::string_view utf8, std::string& out);
// The whole Shift-JIS text in UTF-8. False (and `out` unspecified) when a byte or pair does not
// convert.
bool shiftJisToUtf8(std::string_view shiftJis, std::string& out);
// Lossy: the Shift-JIS text in UTF-8 with '?' for each byte or pair that does not convert, for
// showing a text that must be shown whatever it holds.
std::string shiftJisToUtf8Lossy(std::string_view shiftJis);
// The Shift-JIS code of one Unicode code point: a byte, or lead × 256 + trail. False when it has
// none.
bool unicodeToShiftJis(uint32_t codePoint, uint16_t& code);
// The same for one character given in UTF-8. False when it has no code or is more than one.
bool utf8CharacterToShiftJis(std::string_view utf8Character, uint16_t& code);

}  // namespace pc98
