// make_shift_jis_table OUTPUT: writes the C++ source of the Shift-JIS code table
// (machine/base/shift_jis_table.h) as the C library's CP932 converter gives it: the code point of
// every pair, the code of every code point whose code reads back as itself, and the code points
// whose code reads back as another character.
#include <iconv.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "machine/base/shift_jis_table.h"

namespace {

bool isLead(int byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

// One conversion of `in` through `converter`: true with the output when all of it converted.
bool convert(iconv_t converter, const std::string& in, std::string& out) {
  char buffer[16];
  char* inPtr = const_cast<char*>(in.data());
  char* outPtr = buffer;
  size_t inLeft = in.size(), outLeft = sizeof buffer;
  iconv(converter, nullptr, nullptr, nullptr, nullptr);
  if (iconv(converter, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1) ||
      inLeft != 0) {
    return false;
  }
  out.assign(buffer, static_cast<size_t>(outPtr - buffer));
  return true;
}

std::string utf32(uint32_t codePoint) {
  std::string text(4, '\0');
  for (int i = 0; i < 4; ++i) text[i] = static_cast<char>(codePoint >> (8 * i));
  return text;
}

// The code point of one UTF-32LE character, or 0 when `text` is not one.
uint32_t codePointOf(const std::string& text) {
  if (text.size() != 4) return 0;
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i)
    value |= static_cast<uint32_t>(static_cast<uint8_t>(text[i])) << (8 * i);
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_shift_jis_table OUTPUT\n");
    return 2;
  }
  iconv_t decoder = iconv_open("UTF-32LE", "CP932");
  iconv_t encoder = iconv_open("CP932", "UTF-32LE");
  if (decoder == reinterpret_cast<iconv_t>(-1) || encoder == reinterpret_cast<iconv_t>(-1)) {
    std::perror("make_shift_jis_table: CP932");
    return 1;
  }
  using pc98::shift_jis_data::LEAD_COUNT;
  std::vector<std::vector<uint16_t>> pairs(LEAD_COUNT, std::vector<uint16_t>(256, 0));
  // What a code reads back as: pairs, and the single bytes above ASCII.
  auto decoded = [&](uint16_t code) -> uint32_t {
    if (code < 0x100) {
      const int32_t single = pc98::unicodeOfShiftJisByte(static_cast<uint8_t>(code));
      return single < 0 ? 0 : static_cast<uint32_t>(single);
    }
    const int lead = code >> 8;
    return isLead(lead) ? pairs[pc98::leadIndex(static_cast<uint8_t>(lead))][code & 0xFF] : 0;
  };
  for (int lead = 0x81; lead <= 0xFC; ++lead) {
    if (!isLead(lead)) continue;
    for (int trail = 0x40; trail <= 0xFC; ++trail) {
      if (trail == 0x7F) continue;
      std::string out;
      const std::string in{static_cast<char>(lead), static_cast<char>(trail)};
      if (!convert(decoder, in, out)) continue;
      const uint32_t codePoint = codePointOf(out);
      if (codePoint == 0 || codePoint > 0xFFFF) continue;
      pairs[pc98::leadIndex(static_cast<uint8_t>(lead))][trail] = static_cast<uint16_t>(codePoint);
    }
  }
  // Every code point above ASCII through the encoder: kept where its code reads back as itself.
  std::vector<uint16_t> codes(0x10000, 0);
  std::map<uint32_t, uint16_t> oneWay;
  for (uint32_t codePoint = 0x80; codePoint <= 0xFFFF; ++codePoint) {
    if (codePoint >= 0xD800 && codePoint <= 0xDFFF) continue;
    std::string out;
    if (!convert(encoder, utf32(codePoint), out) || out.empty() || out.size() > 2) continue;
    const auto first = static_cast<uint8_t>(out[0]);
    if (out.size() == 2 && !isLead(first)) continue;
    const uint16_t code =
        out.size() == 1 ? first : static_cast<uint16_t>(first << 8 | static_cast<uint8_t>(out[1]));
    if (decoded(code) == codePoint) {
      codes[codePoint] = code;
    } else {
      oneWay[codePoint] = code;
    }
  }
  // A character the encoder does not reach but some pair reads as: that pair (the lowest).
  for (int index = 0; index < LEAD_COUNT; ++index) {
    for (int trail = 0; trail < 256; ++trail) {
      const uint16_t codePoint = pairs[index][trail];
      if (codePoint < 0x80 || codes[codePoint] != 0) continue;
      const int lead = index < 31 ? 0x81 + index : 0xE0 + index - 31;
      codes[codePoint] = static_cast<uint16_t>(lead << 8 | trail);
      oneWay.erase(codePoint);
    }
  }
  iconv_close(decoder);
  iconv_close(encoder);

  std::string source =
      "// Made by make_shift_jis_table from the C library's CP932 converter; do not edit.\n"
      "#include \"machine/base/shift_jis_table.h\"\n\n"
      "namespace pc98::shift_jis_data {\n\n";
  char number[32];
  auto row = [&](const uint16_t* values) {
    source += "    {";
    for (int i = 0; i < 256; ++i) {
      std::snprintf(number, sizeof number, "%u,", values[i]);
      source += number;
    }
    source += "},\n";
  };
  source += "const uint16_t UNICODE_OF_PAIR[LEAD_COUNT][256] = {\n";
  for (const std::vector<uint16_t>& lead : pairs) row(lead.data());
  source += "};\n\n";
  std::vector<int> pageRows(256, 0);
  int rows = 1;
  for (int page = 0; page < 256; ++page) {
    for (int low = 0; low < 256; ++low) {
      if (codes[page << 8 | low] != 0) {
        pageRows[page] = rows++;
        break;
      }
    }
  }
  source += "const uint8_t PAGE_OF[256] = {";
  for (int page = 0; page < 256; ++page) {
    std::snprintf(number, sizeof number, "%d,", pageRows[page]);
    source += number;
  }
  source += "};\n\nconst uint16_t CODE_OF[][256] = {\n";
  const std::vector<uint16_t> empty(256, 0);
  row(empty.data());
  for (int page = 0; page < 256; ++page) {
    if (pageRows[page] != 0) row(codes.data() + (page << 8));
  }
  source += "};\n\nconst uint8_t UTF8_OF_PAIR[LEAD_COUNT][256][4] = {\n";
  for (const std::vector<uint16_t>& lead : pairs) {
    source += "    {";
    for (int trail = 0; trail < 256; ++trail) {
      const uint32_t codePoint = lead[trail];
      unsigned bytes[4] = {0, 0, 0, 0};
      if (codePoint >= 0x800) {
        bytes[0] = 0xE0 | codePoint >> 12;
        bytes[1] = 0x80 | (codePoint >> 6 & 0x3F);
        bytes[2] = 0x80 | (codePoint & 0x3F);
        bytes[3] = 3;
      } else if (codePoint >= 0x80) {
        bytes[0] = 0xC0 | codePoint >> 6;
        bytes[1] = 0x80 | (codePoint & 0x3F);
        bytes[3] = 2;
      } else if (codePoint != 0) {
        bytes[0] = codePoint;
        bytes[3] = 1;
      }
      std::snprintf(number, sizeof number, "{%u,%u,%u,%u},", bytes[0], bytes[1], bytes[2],
                    bytes[3]);
      source += number;
    }
    source += "},\n";
  }
  // For the code points of three-byte UTF-8 characters: the double-byte code's lead and trail,
  // and whether there is one (a character without, one below U+0800 written long, and a
  // half-width katakana, whose code is one byte, are left to the general steps).
  std::vector<uint16_t> keyed(0x10000, 0);
  for (uint32_t codePoint = 0x800; codePoint < 0x10000; ++codePoint) {
    if (codes[codePoint] > 0xFF) keyed[codePoint] = codes[codePoint];
  }
  source += "};\n\nconst uint8_t DOUBLE_CODE_OF[0x10000][2] = {";
  for (uint32_t key = 0; key < 0x10000; ++key) {
    std::snprintf(number, sizeof number, "{%u,%u},", keyed[key] >> 8, keyed[key] & 0xFF);
    source += number;
    if (key % 16 == 15) source += "\n";
  }
  source += "};\n\nconst uint32_t HAS_DOUBLE_CODE[2048] = {";
  for (int word = 0; word < 2048; ++word) {
    uint32_t bits = 0;
    for (int bit = 0; bit < 32; ++bit) {
      if (keyed[word * 32 + bit] != 0) bits |= 1u << bit;
    }
    std::snprintf(number, sizeof number, "0x%X,", bits);
    source += number;
  }
  source += "};\n\nconst uint32_t ONE_WAY[][2] = {\n";
  for (const auto& [codePoint, code] : oneWay) {
    std::snprintf(number, sizeof number, "    {0x%04X, 0x%04X},\n", codePoint, code);
    source += number;
  }
  std::snprintf(number, sizeof number, "%zu", oneWay.size());
  source += "};\n\nconst int ONE_WAY_COUNT = " + std::string(number) +
            ";\n\n}  // namespace pc98::shift_jis_data\n";
  if (rows > 255 || oneWay.empty()) return 1;
  FILE* file = std::fopen(argv[1], "wb");
  if (file == nullptr || std::fwrite(source.data(), 1, source.size(), file) != source.size() ||
      std::fclose(file) != 0) {
    std::perror("make_shift_jis_table: output");
    return 1;
  }
  return 0;
}
