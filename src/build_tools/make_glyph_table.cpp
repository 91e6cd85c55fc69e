// make_glyph_table OUTPUT: writes the C++ source of the double-byte glyph table, the UTF-8 of
// every JIS X 0208 code and of the IBM extension rows (Shift-JIS FA40-FC4B) as the C library's
// CP932 converter gives it, so that the program converts nothing when it first draws a kanji.
// A code without a character, or one the converter gives no single character for, is '〓'.
#include <iconv.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "host/glyph_data.h"

using host::FIRST_EXTENSION_ROW;
using host::LAST_EXTENSION_ROW;

namespace {

// Shift-JIS bytes of JIS row `first`, column `second`.
void shiftJisOf(int first, int second, unsigned char bytes[2]) {
  int lead = ((first - 0x21) >> 1) + 0x81;
  if (lead > 0x9F) lead += 0x40;
  int trail;
  if (first & 1) {
    trail = second + 0x1F;
    if (trail >= 0x7F) ++trail;
  } else {
    trail = second + 0x7E;
  }
  bytes[0] = static_cast<unsigned char>(lead);
  bytes[1] = static_cast<unsigned char>(trail);
}

// True when `text` is one UTF-8 character of at most three bytes.
bool isOneCharacter(const std::string& text) {
  if (text.empty() || text.size() > 3) return false;
  const auto lead = static_cast<unsigned char>(text[0]);
  const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  return length == text.size();
}

// Private-use characters (U+E000-U+F8FF) have no glyph a terminal could show.
bool isPrivateUse(const std::string& text) {
  if (text.size() != 3) return false;
  const unsigned codePoint = (static_cast<unsigned char>(text[0]) & 0x0Fu) << 12 |
                             (static_cast<unsigned char>(text[1]) & 0x3Fu) << 6 |
                             (static_cast<unsigned char>(text[2]) & 0x3Fu);
  return codePoint >= 0xE000 && codePoint <= 0xF8FF;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_glyph_table OUTPUT\n");
    return 2;
  }
  iconv_t converter = iconv_open("UTF-8", "CP932");
  if (converter == reinterpret_cast<iconv_t>(-1)) {
    std::perror("make_glyph_table: CP932");
    return 1;
  }
  std::string source =
      "// Made by make_glyph_table from the C library's CP932 converter; do not edit.\n"
      "#include \"host/glyph_data.h\"\n\n"
      "namespace host {\n\n"
      "const char DOUBLE_BYTE_GLYPHS[GLYPH_ROWS * 94][4] = {\n";
  int rows = 0;
  for (int first = 0x21; first <= LAST_EXTENSION_ROW; ++first) {
    if (first > 0x7E && first < FIRST_EXTENSION_ROW) continue;
    ++rows;
    for (int second = 0x21; second <= 0x7E; ++second) {
      unsigned char bytes[2];
      shiftJisOf(first, second, bytes);
      char in[2] = {static_cast<char>(bytes[0]), static_cast<char>(bytes[1])};
      char out[16] = {};
      char* inPtr = in;
      char* outPtr = out;
      size_t inLeft = 2, outLeft = sizeof out - 1;
      iconv(converter, nullptr, nullptr, nullptr, nullptr);
      std::string text;
      if (iconv(converter, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<size_t>(-1) &&
          inLeft == 0) {
        text.assign(out, static_cast<size_t>(outPtr - out));
      }
      if (!isOneCharacter(text) || text == "?" || isPrivateUse(text)) text = "〓";
      source += "    {";
      char hex[16];
      for (unsigned char byte : text) {
        std::snprintf(hex, sizeof hex, "'\\x%02X', ", byte);
        source += hex;
      }
      source += "},\n";
    }
  }
  source += "};\n\n}  // namespace host\n";
  iconv_close(converter);
  if (rows != host::GLYPH_ROWS) return 1;
  FILE* file = std::fopen(argv[1], "wb");
  if (file == nullptr || std::fwrite(source.data(), 1, source.size(), file) != source.size() ||
      std::fclose(file) != 0) {
    std::perror("make_glyph_table: output");
    return 1;
  }
  return 0;
}
