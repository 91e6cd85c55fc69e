/*
 * Converts text between UTF-8 and CP932 through two static iconv converters, one for each
 * direction, that share a single conversion routine. The whole-text functions call it directly;
 * the lossy one feeds it a byte or pair at a time, so that a failure costs one question mark. The
 * single-code functions encode to UTF-8 where needed, convert, then pack the resulting bytes into
 * a word.
 */
#include "machine/base/shift_jis.h"

#include <iconv.h>
#include "machine/base/sjis_bytes.h"
#include "machine/base/utf8.h"

#include <algorithm>
#include <cerrno>

namespace pc98 {

bool isAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

namespace {

// One converter per direction, opened on first use and reset before each conversion; the
// program has a single thread.
class Converter {
 public:
  Converter(const char* to, const char* from) : to_(to), from_(from) {}
  ~Converter() {
    if (handle_ != reinterpret_cast<iconv_t>(-1)) iconv_close(handle_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // `in` must not view the bytes of `out`, which is emptied before `in` is read.
  bool convert(std::string_view in, std::string& out) {
    out.clear();
    if (isAscii(in)) {
      out.assign(in);
      return true;
    }
    if (!opened_) {
      handle_ = iconv_open(to_, from_);
      // Set even when the open fails, so a failed open is not tried again: each later non-ASCII
      // text returns false at once, while ASCII still converts.
      opened_ = true;
    }
    if (handle_ == reinterpret_cast<iconv_t>(-1)) return false;
    iconv(handle_, nullptr, nullptr, nullptr, nullptr);
    char* inPtr = const_cast<char*>(in.data());
    size_t inLeft = in.size();
    char buffer[256];
    while (inLeft > 0) {
      char* outPtr = buffer;
      size_t outLeft = sizeof buffer;
      const size_t result = iconv(handle_, &inPtr, &inLeft, &outPtr, &outLeft);
      out.append(buffer, static_cast<size_t>(outPtr - buffer));
      // E2BIG only means the buffer is full, so the loop goes on with the input left: 300
      // double-byte characters, 600 bytes, need three passes. An invalid or cut-off character ends
      // it with false.
      if (result == static_cast<size_t>(-1) && errno != E2BIG) return false;
    }
    char* outPtr = buffer;
    size_t outLeft = sizeof buffer;
    if (iconv(handle_, nullptr, nullptr, &outPtr, &outLeft) == static_cast<size_t>(-1)) {
      return false;
    }
    out.append(buffer, static_cast<size_t>(outPtr - buffer));
    return true;
  }

 private:
  const char* to_;
  const char* from_;
  bool opened_ = false;
  iconv_t handle_ = reinterpret_cast<iconv_t>(-1);
};

Converter& toShiftJis() {
  static Converter converter("CP932", "UTF-8");
  return converter;
}

Converter& fromShiftJis() {
  static Converter converter("UTF-8", "CP932");
  return converter;
}

}  // namespace

bool utf8ToShiftJis(std::string_view utf8, std::string& out) {
  return toShiftJis().convert(utf8, out);
}

bool shiftJisToUtf8(std::string_view shiftJis, std::string& out) {
  return fromShiftJis().convert(shiftJis, out);
}

std::string shiftJisToUtf8Lossy(std::string_view shiftJis) {
  std::string out, piece;
  size_t i = 0;
  while (i < shiftJis.size()) {
    size_t length = 1;
    // A lead byte at the very end stays alone, fails to convert and becomes one question mark; a
    // pair that fails also gives one, and both its bytes are skipped.
    if (isShiftJisLead(static_cast<uint8_t>(shiftJis[i])) && i + 1 < shiftJis.size()) length = 2;
    if (shiftJisToUtf8(shiftJis.substr(i, length), piece))
      out += piece;
    else
      out += '?';
    i += length;
  }
  return out;
}

bool unicodeToShiftJis(uint32_t codePoint, uint16_t& code) {
  if (codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) return false;
  std::string utf8;
  appendUtf8(utf8, codePoint);
  return utf8CharacterToShiftJis(utf8, code);
}

bool utf8CharacterToShiftJis(std::string_view utf8Character, uint16_t& code) {
  if (utf8CharacterLength(utf8Character) != utf8Character.size()) return false;
  std::string bytes;
  if (!utf8ToShiftJis(utf8Character, bytes)) return false;
  const auto lead = bytes.empty() ? 0 : static_cast<uint8_t>(bytes[0]);
  if (bytes.size() == 1) {
    code = lead;
    return true;
  }
  // Two single-byte characters would also give two bytes: only a lead byte starts one code.
  const bool leadByte = isShiftJisLead(lead);
  if (bytes.size() == 2 && leadByte) {
    // Bytes 82h A0h become 82A0h.
    code = static_cast<uint16_t>(lead << 8 | static_cast<uint8_t>(bytes[1]));
    return true;
  }
  return false;
}

}  // namespace pc98
