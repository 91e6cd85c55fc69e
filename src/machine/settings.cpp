/*
 * Fills a MachineSettings from environment variables and prepares input text for error messages.
 * The read helpers share one contract: an unset or empty variable returns true and leaves the
 * setting alone, while a bad value writes error and returns false. readMachineSettings chains them
 * with ||, so the first failure stops the rest, and settings accepted before it stay written. The
 * working directory and a copy of the host environment are taken in the same call.
 */
#include "machine/settings.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "machine/base/utf8.h"
#include "machine/dos_core.h"
#include "machine/ems.h"
#include "machine/files/host_text_format.h"

extern char** environ;

namespace pc98 {

namespace {

// A decimal number without sign or blanks; nullopt when it is not one or is too large.
std::optional<uint32_t> parseNumber(const std::string& text) {
  // Nine digits reach at most 999,999,999, which fits uint32_t, so the loop below cannot overflow.
  // The limit counts characters, so leading zeros use it up too.
  if (text.empty() || text.size() > 9) return std::nullopt;
  uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  return value;
}

// The variable's value; an unset or empty variable leaves the default.
std::optional<std::string> variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

// Only shortens the value; control bytes are turned into \xNN by escapedForMessage, not here.
std::string got(const std::string& value) {
  return ", got '" + excerptForMessage(value) + "'";
}

// Both bounds are inclusive, and out is written only on success. The cast to 16 bits loses nothing
// as long as the caller's high is at most 65535.
bool readNumber(const char* name, uint32_t low, uint32_t high, const char* what, uint16_t& out,
                std::string& error) {
  const std::optional<std::string> value = variable(name);
  if (!value) return true;
  const std::optional<uint32_t> number = parseNumber(*value);
  if (!number || *number < low || *number > high) {
    error = std::string(name) + ": expected " + what + " between " + std::to_string(low) + " and " +
            std::to_string(high) + got(*value);
    return false;
  }
  out = static_cast<uint16_t>(*number);
  return true;
}

// A host call number for the fault injection: any count, left as it is when not set.
bool readCallNumber(const char* name, uint32_t& out, std::string& error) {
  const std::optional<std::string> value = variable(name);
  if (!value) return true;
  const std::optional<uint32_t> call = parseNumber(*value);
  if (!call) {
    error = std::string(name) + ": expected a call number" + got(*value);
    return false;
  }
  out = *call;
  return true;
}

bool readLumen(MachineSettings& settings, std::string& error) {
  const std::optional<std::string> value = variable("KIVA_LUMEN");
  if (!value) return true;
  if (*value != "0" && *value != "1") {
    error = "KIVA_LUMEN: expected 0 or 1" + got(*value);
    return false;
  }
  settings.lumenResident = *value == "1";
  return true;
}

bool readScreen(MachineSettings& settings, std::string& error) {
  const std::optional<std::string> value = variable("KIVA_SCREEN");
  if (!value) return true;
  // The first x splits the value: 100x30 gives 100 and 30, while 100x30x2 leaves "30x2" for the
  // rows, which is no number. Without an x both stay empty and the check below refuses the value.
  const size_t x = value->find_first_of("xX");
  std::optional<uint32_t> columns, rows;
  if (x != std::string::npos) {
    columns = parseNumber(value->substr(0, x));
    rows = parseNumber(value->substr(x + 1));
  }
  if (!columns || !rows || *columns < 80 || *columns > 255 || *rows < 21 || *rows > 100) {
    error = "KIVA_SCREEN: expected COLSxROWS with 80-255 columns and 21-100 rows" + got(*value);
    return false;
  }
  settings.screenColumns = static_cast<uint16_t>(*columns);
  settings.screenRows = static_cast<uint16_t>(*rows);
  // Lets a size that was asked for be told apart from a default with the same numbers.
  settings.screenSizeGiven = true;
  return true;
}

bool readTextFormats(MachineSettings& settings, std::string& error) {
  const std::optional<std::string> formats = variable("KIVA_TEXT_FORMATS");
  if (formats) {
    if (*formats != "0" && *formats != "1") {
      error = "KIVA_TEXT_FORMATS: expected 0 or 1" + got(*formats);
      return false;
    }
    settings.textFormats = *formats == "1";
  }
  const std::optional<std::string> format = variable("KIVA_NEW_TEXT_FORMAT");
  if (!format) return true;
  if (*format == "dos") {
    settings.newTextFormat = TEXT_FORMAT_DOS;
  } else if (*format == "utf8-lf") {
    // KIVA_TEXT_FORMATS has to be handled before this test. When it is unset, the value already in
    // settings decides.
    if (!settings.textFormats) {
      error = "KIVA_NEW_TEXT_FORMAT: utf8-lf needs the text formats on (KIVA_TEXT_FORMATS=1)";
      return false;
    }
    settings.newTextFormat = TEXT_FORMAT_UTF8_LF;
  } else {
    error = "KIVA_NEW_TEXT_FORMAT: expected dos or utf8-lf" + got(*format);
    return false;
  }
  return true;
}

bool readDrives(MachineSettings& settings, std::string& error) {
  const std::optional<std::string> value = variable("KIVA_DRIVES");
  if (!value) return true;
  // Collected apart and stored only once every item has passed, so a bad list leaves
  // settings.drives as it was. A value of just ";" passes with no items and stores an empty list.
  std::vector<DriveSetting> drives;
  size_t start = 0;
  // After the last item start is size + 1, which ends the loop. A trailing ';' makes start equal
  // to size, giving one more empty item that is skipped.
  while (start <= value->size()) {
    size_t end = value->find(';', start);
    if (end == std::string::npos) end = value->size();
    const std::string item = value->substr(start, end - start);
    start = end + 1;
    if (item.empty()) continue;  // a stray ';'
    char letter = item[0];
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    // The size test comes first because it guards the reads of item[1] and item[2]. The shortest
    // item accepted is like "a=/".
    if (item.size() < 3 || letter < 'A' || letter > 'Z' || item[1] != '=' || item[2] != '/') {
      error = "KIVA_DRIVES: expected LETTER=/absolute/dir items separated by ';', got '" +
              excerptForMessage(item) + "' in '" + excerptForMessage(*value) + "'";
      return false;
    }
    for (const DriveSetting& drive : drives) {
      if (drive.letter == letter) {
        error = std::string("KIVA_DRIVES: drive ") + letter + " given twice" + got(*value);
        return false;
      }
    }
    // The root keeps its leading slash and loses trailing ones: "B=/work//" gives "/work", but
    // "B=/" stays "/".
    std::string root = item.substr(2);
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    drives.push_back({letter, root});
  }
  settings.drives = drives;
  return true;
}

}  // namespace

std::string excerptForMessage(std::string_view text) {
  constexpr size_t KEPT_BYTES = 60;
  // Up to 80 bytes pass whole, since the ellipsis and byte count would take up much of what a
  // small cut saves.
  if (text.size() <= KEPT_BYTES + 20) return std::string(text);
  size_t kept = 0;
  while (kept < KEPT_BYTES) {
    // At least 1, so the loop moves on even when no character length is found.
    const size_t length = std::max<size_t>(1, utf8CharacterLength(text.substr(kept)));
    // A character that would cross byte 60 is dropped whole: with 59 bytes kept, a 3-byte one
    // would end at 62, so the excerpt stops at 59.
    if (kept + length > KEPT_BYTES) break;
    kept += length;
  }
  return std::string(text.substr(0, kept)) + "... (" + std::to_string(text.size()) + " bytes)";
}

std::string escapedForMessage(const std::string& text) {
  static const char HEX[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  auto escape = [&](uint8_t b) {
    out += "\\x";
    out += HEX[b >> 4];
    out += HEX[b & 0xF];
  };
  for (size_t i = 0; i < text.size();) {
    const auto b = static_cast<uint8_t>(text[i]);
    if (b < 0x20 || b == 0x7F) {
      escape(b);
      ++i;
      continue;
    }
    if (b < 0x80) {
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    // A whole UTF-8 character stays as it is, except the C1 controls (U+0080-U+009F).
    const Utf8Character character = decodeUtf8(std::string_view(text).substr(i));
    const size_t length = character.length;
    // ASCII was handled above, so a complete character below A0h is a C1 control. Just one byte is
    // escaped per pass, so decoding resumes at the very next byte and a good character after a
    // broken one survives. U+0085 comes out as \xc2\x85.
    if (character.kind != Utf8Character::Kind::Complete || character.codePoint < 0xA0) {
      escape(b);
      ++i;
      continue;
    }
    out.append(text, i, length);
    i += length;
  }
  return out;
}

bool readMachineSettings(MachineSettings& settings, std::string& error) {
  error.clear();
  if (!readNumber("KIVA_MEMORY", MIN_CONVENTIONAL_KIB, MAX_CONVENTIONAL_KIB, "a size in KiB",
                  settings.conventionalKiB, error) ||
      !readNumber("KIVA_EMS", 0, EMS_MAX_PAGES, "a count of EMS pages", settings.emsPages, error) ||
      !readLumen(settings, error) || !readScreen(settings, error) || !readDrives(settings, error) ||
      !readTextFormats(settings, error)) {
    return false;
  }
  std::string directory(4096, '\0');
  // ERANGE means the path did not fit, so the buffer doubles and the call is repeated; any other
  // error is final.
  while (getcwd(directory.data(), directory.size()) == nullptr) {
    if (errno != ERANGE) {
      error = std::string("cannot read the working directory: ") + std::strerror(errno);
      return false;
    }
    directory.resize(directory.size() * 2);
  }
  // Going through c_str() ends the string at the path's NUL instead of keeping the whole buffer.
  settings.hostWorkingDirectory = directory.c_str();
  if (!readCallNumber("KIVA_KILL_AT_HOST_CALL", settings.killAtHostCall, error) ||
      !readCallNumber("KIVA_SIGNAL_AT_HOST_CALL", settings.signalAtHostCall, error)) {
    return false;
  }
  // Cleared first so that a second call replaces the copy instead of adding to it.
  settings.hostEnvironment.clear();
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    settings.hostEnvironment.emplace_back(*entry);
  }
  return true;
}

}  // namespace pc98
