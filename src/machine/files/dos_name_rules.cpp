// What DOS makes of one name: its case, whether DOS takes it as it stands, the names of
// devices, the natural DOS name of a host name, and the name fields that masks match.
#include "machine/files/dos_names.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "machine/base/shift_jis.h"
#include "machine/base/sjis_bytes.h"

namespace pc98 {

namespace {

// Bytes DOS refuses in a name besides control codes.
constexpr std::array<bool, 128> REFUSED_ASCII = [] {
  std::array<bool, 128> refused{};
  for (int b = 0; b < 0x20; ++b) refused[b] = true;
  refused[0x7F] = true;
  // The dot is refused inside a field, so a second dot makes a name invalid: "A.B.C" splits into
  // "A" and "B.C", and the latter fails.
  for (char c : std::string_view(" \"*+,./:;<=>?[\\]|")) refused[static_cast<uint8_t>(c)] = true;
  return refused;
}();

// Checks one name field (base or extension) of at most `limit` bytes.
bool isValidField(const std::string& field, size_t limit) {
  // The limit counts bytes, so a double-byte character uses two of the eight or three. An empty
  // field fails, which rules out both ".TXT" and "README.".
  if (field.empty() || field.size() > limit) return false;
  for (size_t i = 0; i < field.size(); ++i) {
    uint8_t b = static_cast<uint8_t>(field[i]);
    if (isShiftJisLead(b)) {
      if (i + 1 >= field.size() || !isShiftJisTrail(static_cast<uint8_t>(field[i + 1]))) {
        return false;
      }
      // The trail byte must not be tested by itself: it can equal a refused ASCII byte, as in 0x83
      // 0x5C, whose second byte is a backslash.
      ++i;
    } else if (b >= 0x80) {
      if (b < 0xA1 || b > 0xDF) return false;  // half-width katakana only
    } else if (isRefusedInDosName(b)) {
      return false;
    }
  }
  return true;
}

std::string changeCase(const std::string& sjis, bool upper) {
  std::string result = sjis;
  for (size_t i = 0; i < result.size(); ++i) {
    uint8_t b = static_cast<uint8_t>(result[i]);
    if (isShiftJisLead(b)) {
      // A trail byte can look like an ASCII letter, as in 0x83 0x41, and changing its case would
      // give another character.
      ++i;
    } else if (upper && b >= 'a' && b <= 'z') {
      result[i] = static_cast<char>(b - 'a' + 'A');
    } else if (!upper && b >= 'A' && b <= 'Z') {
      result[i] = static_cast<char>(b - 'A' + 'a');
    }
  }
  return result;
}

}  // namespace

bool isRefusedInDosName(uint8_t b) {
  // The range test comes first because the table has only 128 entries.
  return b < 0x80 && REFUSED_ASCII[b];
}

std::string upperDosName(const std::string& sjis) {
  return changeCase(sjis, true);
}

std::string lowerDosName(const std::string& sjis) {
  return changeCase(sjis, false);
}

bool isValidShortName(const std::string& sjis) {
  size_t dot = sjis.find('.');
  if (dot == std::string::npos) return isValidField(sjis, 8);
  return isValidField(sjis.substr(0, dot), 8) && isValidField(sjis.substr(dot + 1), 3);
}

bool isDosDeviceName(const std::string& dosName) {
  static const char* const DEVICES[] = {"NUL",  "CON",  "AUX",  "PRN",  "COM1", "COM2",
                                        "COM3", "COM4", "LPT1", "LPT2", "LPT3", "$LUMEN$"};
  // The extension does not count, so "CON.TXT" is the device "CON". The comparison is exact, so
  // the name must already be in upper case.
  const std::string base = dosName.substr(0, dosName.find('.'));
  for (const char* device : DEVICES) {
    if (base == device) return true;
  }
  return false;
}

std::optional<std::string> naturalDosName(const std::string& hostName) {
  // ASCII is the same in both (the round trip is the name itself).
  if (isAscii(hostName)) {
    if (!isValidShortName(hostName)) return std::nullopt;
    std::string upper = upperDosName(hostName);
    if (isDosDeviceName(upper)) return std::nullopt;  // DOS would open the device
    return upper;
  }
  std::string sjis, back;
  // The name must survive the way to Shift-JIS and back unchanged, or it has no natural name.
  if (!utf8ToShiftJis(hostName, sjis) || !shiftJisToUtf8(sjis, back) || back != hostName) {
    return std::nullopt;
  }
  if (!isValidShortName(sjis)) return std::nullopt;
  return upperDosName(sjis);
}

std::string nameFieldForm(const std::string& name) {
  std::string form(11, ' ');
  // The dot would end the base field at once and leave these names blank.
  if (name == "." || name == "..") {
    form.replace(0, name.size(), name);
    return form;
  }
  size_t i = 0;
  auto fill = [&](size_t start, size_t width) {
    size_t used = 0;
    // Bytes beyond the width are consumed but not stored, so that the extension is still found
    // after an overlong base.
    while (i < name.size() && name[i] != '.') {
      if (name[i] == '*') {
        while (used < width) form[start + used++] = '?';
        ++i;
        continue;
      }
      size_t step = isShiftJisLead(static_cast<uint8_t>(name[i])) && i + 1 < name.size() ? 2 : 1;
      // A pair that does not fit is left out whole, never halved.
      if (used + step <= width) {
        for (size_t k = 0; k < step; ++k) form[start + used++] = name[i + k];
      }
      i += step;
    }
  };
  fill(0, 8);
  if (i < name.size() && name[i] == '.') {
    ++i;
    fill(8, 3);
  }
  return upperDosName(form);
}

bool matchesDosMask(const std::string& dosName, const std::string& mask) {
  std::string name = nameFieldForm(dosName), pattern = nameFieldForm(mask);
  for (size_t i = 0; i < 11; ++i) {
    // A '?' also matches padding, so "A?.TXT" finds "A.TXT" and "*.*" finds names without an
    // extension. A mask without a dot has a blank extension and matches only names without one.
    if (pattern[i] != '?' && pattern[i] != name[i]) return false;
  }
  return true;
}

bool hasWildcards(const std::string& sjis) {
  for (size_t i = 0; i < sjis.size(); ++i) {
    uint8_t b = static_cast<uint8_t>(sjis[i]);
    if (isShiftJisLead(b)) {
      ++i;
    } else if (b == '*' || b == '?') {
      return true;
    }
  }
  return false;
}

}  // namespace pc98
