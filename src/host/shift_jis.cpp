#include "host/shift_jis.h"

#include <iconv.h>

#include <cerrno>

#include "machine/text_screen.h"

namespace host {

namespace {

// One converter per direction, opened on first use; the program has a single thread.
class Converter {
 public:
  Converter(const char* to, const char* from) : to_(to), from_(from) {}
  ~Converter() {
    if (handle_ != reinterpret_cast<iconv_t>(-1)) iconv_close(handle_);
  }
  // Converts all of `in`; false when any part of it does not convert.
  bool convert(std::string_view in, std::string& out) {
    out.clear();
    // ASCII is the same in both code sets (CP932 keeps 5Ch and 7Eh): no converter needed.
    bool ascii = true;
    for (char c : in) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii) {
      out.assign(in);
      return true;
    }
    if (!opened_) {
      handle_ = iconv_open(to_, from_);
      opened_ = true;
    }
    if (handle_ == reinterpret_cast<iconv_t>(-1)) return false;
    iconv(handle_, nullptr, nullptr, nullptr, nullptr);
    char* inPtr = const_cast<char*>(in.data());
    size_t inLeft = in.size();
    char buffer[64];
    while (inLeft > 0) {
      char* outPtr = buffer;
      size_t outLeft = sizeof buffer;
      size_t result = iconv(handle_, &inPtr, &inLeft, &outPtr, &outLeft);
      out.append(buffer, static_cast<size_t>(outPtr - buffer));
      if (result == static_cast<size_t>(-1) && errno != E2BIG) return false;
    }
    char* outPtr = buffer;
    size_t outLeft = sizeof buffer;
    if (iconv(handle_, nullptr, nullptr, &outPtr, &outLeft) == static_cast<size_t>(-1))
      return false;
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
  uint32_t codePoint = lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    const uint8_t next = static_cast<uint8_t>(text[i]);
    if ((next & 0xC0) != 0x80) return 0;
    codePoint = (codePoint << 6) | (next & 0x3F);
  }
  if (codePoint < minimum || codePoint > 0x10FFFF) return 0;
  if (codePoint >= 0xD800 && codePoint <= 0xDFFF) return 0;
  return length;
}

bool shiftJisOfCharacter(std::string_view utf8Character, uint16_t& code) {
  std::string bytes;
  if (utf8CharacterLength(utf8Character) != utf8Character.size()) return false;
  if (!toShiftJis().convert(utf8Character, bytes)) return false;
  if (bytes.size() == 1) {
    code = static_cast<uint8_t>(bytes[0]);
    return true;
  }
  if (bytes.size() == 2) {
    code =
        static_cast<uint16_t>(static_cast<uint8_t>(bytes[0]) << 8 | static_cast<uint8_t>(bytes[1]));
    return true;
  }
  return false;
}

bool utf8ToShiftJis(std::string_view utf8, std::string& out) {
  return toShiftJis().convert(utf8, out);
}

std::string shiftJisToUtf8(std::string_view shiftJis) {
  std::string out, piece;
  size_t i = 0;
  while (i < shiftJis.size()) {
    size_t length = 1;
    if (pc98::isShiftJisLead(static_cast<uint8_t>(shiftJis[i])) && i + 1 < shiftJis.size())
      length = 2;
    if (fromShiftJis().convert(shiftJis.substr(i, length), piece))
      out += piece;
    else
      out += '?';
    i += length;
  }
  return out;
}

}  // namespace host
