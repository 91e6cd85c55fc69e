/*
 * Converts between key script text and the steps the headless backend plays. Reading a script file
 * loads it whole and hands it to the parser, which splits it into lines and the lines into quoted
 * texts and bare tokens, appending one step for each key or SNAP and stopping at the first error.
 * The reverse direction writes a single key event as a token; it shares the key name and prefix
 * tables with the parser, so that what it writes parses back to the same event.
 */
#include "host/headless/key_script.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <string>

#include "machine/base/shift_jis.h"
#include "machine/base/utf8.h"
#include "machine/settings.h"

namespace host {

namespace {

using pc98::KeyEvent;
using pc98::PhysicalKey;

// A key name: a physical key, or (for Character) a fixed character.
struct KeyName {
  const char* name;
  PhysicalKey key;
  uint16_t character;
};

// Searched by name when parsing and by key when writing. Names must be in upper case, because a
// token is upper-cased before it is compared. Writing never reaches the two Character rows, so
// keyNotation spells SPC and NUL itself.
constexpr KeyName kKeyNames[] = {
    {"F1", PhysicalKey::F1, 0},
    {"F2", PhysicalKey::F2, 0},
    {"F3", PhysicalKey::F3, 0},
    {"F4", PhysicalKey::F4, 0},
    {"F5", PhysicalKey::F5, 0},
    {"F6", PhysicalKey::F6, 0},
    {"F7", PhysicalKey::F7, 0},
    {"F8", PhysicalKey::F8, 0},
    {"F9", PhysicalKey::F9, 0},
    {"F10", PhysicalKey::F10, 0},
    {"HELP", PhysicalKey::Help, 0},
    {"UP", PhysicalKey::Up, 0},
    {"DOWN", PhysicalKey::Down, 0},
    {"LEFT", PhysicalKey::Left, 0},
    {"RIGHT", PhysicalKey::Right, 0},
    {"ROLLUP", PhysicalKey::RollUp, 0},
    {"ROLLDOWN", PhysicalKey::RollDown, 0},
    {"INS", PhysicalKey::Ins, 0},
    {"DEL", PhysicalKey::Del, 0},
    {"HOME", PhysicalKey::HomeClr, 0},
    {"BS", PhysicalKey::Backspace, 0},
    {"TAB", PhysicalKey::Tab, 0},
    {"RET", PhysicalKey::Return, 0},
    {"ESC", PhysicalKey::Esc, 0},
    {"SPC", PhysicalKey::Character, 0x20},
    {"NUL", PhysicalKey::Character, 0x00},
};

// Modifier prefixes in the order keyNotation writes them.
struct Prefix {
  char letter;
  uint8_t modifier;
};
constexpr Prefix kPrefixes[] = {
    {'S', pc98::MOD_SHIFT},
    {'C', pc98::MOD_CTRL},
    {'G', pc98::MOD_GRPH},
};

// Characters that C- turns into control codes besides the letters.
constexpr std::string_view kControlPunctuation = "@[\\]^_";

std::string upperCase(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Line feeds are already gone when this is asked. Counting '\r' as blank lets scripts with CR LF
// line ends parse.
bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}

// Parses one text. It keeps references to the file name, the steps and the error, so all three
// must outlive it.
class Parser {
 public:
  Parser(const std::string& fileName, std::vector<ScriptStep>& steps, std::string& error)
      : fileName_(fileName), steps_(steps), error_(error) {}

  bool parse(std::string_view text) {
    size_t lineStart = 0;
    // With <=, a text ending in a line feed gets one more, empty line, which adds nothing;
    // lineStart then passes the size and the loop ends.
    while (lineStart <= text.size()) {
      size_t lineEnd = text.find('\n', lineStart);
      if (lineEnd == std::string_view::npos) lineEnd = text.size();
      ++lineNumber_;
      if (!parseLine(text.substr(lineStart, lineEnd - lineStart))) return false;
      lineStart = lineEnd + 1;
    }
    return true;
  }

 private:
  // Returns false in every case, so that a caller can report and give up in one statement.
  bool fail(const std::string& what, std::string_view token) {
    error_ = fileName_ + ":" + std::to_string(lineNumber_) + ": " + what + " '";
    error_ += pc98::excerptForMessage(token);
    error_ += "'";
    return false;
  }

  bool parseLine(std::string_view line) {
    size_t at = 0;
    while (true) {
      while (at < line.size() && isBlank(line[at])) ++at;
      // '#' is looked for only where a token begins: in a#b it is part of the token.
      if (at >= line.size() || line[at] == '#') return true;
      size_t end = at;
      if (line[at] == '"') {
        if (!parseText(line, at, end)) return false;
      } else {
        while (end < line.size() && !isBlank(line[end])) ++end;
        if (!parseToken(line.substr(at, end - at))) return false;
      }
      at = end;
    }
  }

  // A quoted text from line[at]; `end` is set just past its closing quote.
  bool parseText(std::string_view line, size_t at, size_t& end) {
    std::string characters;
    size_t i = at + 1;
    bool closed = false;
    while (i < line.size()) {
      const char c = line[i];
      if (c == '"') {
        closed = true;
        ++i;
        break;
      }
      // A backslash before any other character is kept as an ordinary character, so "A:\X" needs
      // no doubling.
      if (c == '\\' && i + 1 < line.size() && (line[i + 1] == '"' || line[i + 1] == '\\')) {
        characters += line[i + 1];
        i += 2;
        continue;
      }
      characters += c;
      ++i;
    }
    if (!closed) return fail("unterminated quote", line.substr(at));
    // A '#' may follow the closing quote directly and starts a comment; anything else needs a
    // blank between, so "ab"c is refused.
    if (i < line.size() && !isBlank(line[i]) && line[i] != '#') {
      size_t tokenEnd = i;
      while (tokenEnd < line.size() && !isBlank(line[tokenEnd])) ++tokenEnd;
      return fail("no blank after the quote", line.substr(at, tokenEnd - at));
    }
    // Set before the characters are converted, since the message for bad UTF-8 quotes the text up
    // to here.
    end = i;
    std::string_view rest = characters;
    while (!rest.empty()) {
      const size_t length = pc98::utf8CharacterLength(rest);
      if (length == 0) return fail("text is not UTF-8", line.substr(at, end - at));
      uint16_t code = 0;
      if (!pc98::utf8CharacterToShiftJis(rest.substr(0, length), code))
        return fail("character without a Shift-JIS code", rest.substr(0, length));
      addKey(KeyEvent{PhysicalKey::Character, code, 0, false});
      rest.remove_prefix(length);
    }
    return true;
  }

  // Strips the modifier prefixes, then tries what is left as a single character, as SNAP and as a
  // key name, in that order.
  bool parseToken(std::string_view token) {
    uint8_t modifiers = 0;
    std::string_view rest = token;
    // Something must remain after the prefix: C-- is CTRL with '-', while a bare C- is not
    // stripped and fails as an unknown key name. C-S-a loses C-, then S-, and leaves a.
    while (rest.size() > 2 && rest[1] == '-') {
      const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(rest[0])));
      const Prefix* found = nullptr;
      for (const Prefix& prefix : kPrefixes)
        if (prefix.letter == letter) found = &prefix;
      if (found == nullptr) break;
      modifiers |= found->modifier;
      rest.remove_prefix(2);
    }
    if (pc98::utf8CharacterLength(rest) == rest.size() && !rest.empty()) {
      uint16_t code = 0;
      if (!pc98::utf8CharacterToShiftJis(rest, code))
        return fail("character without a Shift-JIS code", token);
      // C-a and C-A both give 41h & 1Fh = 01h, and C-[ gives 1Bh. Other characters, such as the 1
      // of C-1, keep their code; the CTRL modifier stays in the event either way.
      if ((modifiers & pc98::MOD_CTRL) && code < 0x80) {
        const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(code)));
        if ((c >= 'A' && c <= 'Z') || kControlPunctuation.find(c) != std::string_view::npos)
          code = static_cast<uint16_t>(c & 0x1F);
      }
      addKey(KeyEvent{PhysicalKey::Character, code, modifiers, false});
      return true;
    }
    const std::string name = upperCase(rest);
    if (name == "SNAP") {
      if (modifiers != 0) return fail("SNAP takes no modifier", token);
      steps_.push_back(ScriptStep{true, {}});
      return true;
    }
    for (const KeyName& keyName : kKeyNames) {
      if (name == keyName.name) {
        addKey(KeyEvent{keyName.key, keyName.character, modifiers, false});
        return true;
      }
    }
    return fail("unknown key name", token);
  }

  void addKey(const KeyEvent& key) { steps_.push_back(ScriptStep{false, key}); }

  const std::string& fileName_;
  std::vector<ScriptStep>& steps_;
  std::string& error_;
  int lineNumber_ = 0;
};

}  // namespace

bool parseKeyScript(std::string_view text, const std::string& fileName,
                    std::vector<ScriptStep>& steps, std::string& error) {
  // On failure the steps parsed before the bad token remain in the list, so the caller must go by
  // the result.
  steps.clear();
  Parser parser(fileName, steps, error);
  return parser.parse(text);
}

bool readKeyScript(const std::string& path, std::vector<ScriptStep>& steps, std::string& error) {
  // Plain descriptor reads: a stream would set up the C++ locales, a good part of a short run.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  std::string contents;
  bool ok = fd >= 0;
  for (char buffer[8192]; ok;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    // A read interrupted by a signal is simply tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Zero bytes is the end of the file; a negative count is a read error, and the part already
      // read is then not parsed.
      ok = n == 0;
      break;
    }
    contents.append(buffer, static_cast<size_t>(n));
  }
  if (fd >= 0) ::close(fd);
  if (!ok) {
    error = path + ": cannot read the key script";
    return false;
  }
  return parseKeyScript(contents, path, steps, error);
}

std::string keyNotation(const KeyEvent& key) {
  // No prefix stands for these two modifiers, and dropping them would write a different key.
  if (key.modifiers & (pc98::MOD_CAPS | pc98::MOD_KANA)) return "";
  std::string prefix;
  for (const Prefix& p : kPrefixes)
    if (key.modifiers & p.modifier) prefix += std::string(1, p.letter) + "-";
  if (key.key != PhysicalKey::Character) {
    for (const KeyName& keyName : kKeyNames)
      if (keyName.key == key.key) return prefix + keyName.name;
    return "";
  }
  const uint16_t code = key.character;
  if (code < 0x20) {
    if (key.modifiers & pc98::MOD_CTRL) {
      // Undoes the masking of parseToken: 01h becomes 'A', written C-a, and 1Bh becomes C-[. Codes
      // 00h-1Fh map to 40h-5Fh, which are exactly the letters and the punctuation that C- accepts.
      const char c = static_cast<char>(code | 0x40);
      return prefix + (c >= 'A' && c <= 'Z' ? static_cast<char>(c + 0x20) : c);
    }
    // Without CTRL, NUL is the one control code that has a name of its own.
    return code == 0 ? prefix + "NUL" : "";
  }
  // A space as itself would only separate tokens.
  if (code == 0x20) return prefix + "SPC";
  std::string bytes;
  // A double-byte code goes into the string lead byte first, as Shift-JIS text has it.
  if (code > 0xFF) bytes += static_cast<char>(code >> 8);
  bytes += static_cast<char>(code & 0xFF);
  const std::string text = pc98::shiftJisToUtf8Lossy(bytes);
  // A '?' that came from any other code is a substitute for a character that could not be
  // converted, and would type the wrong key.
  if (text == "?" && code != '?') return "";
  // A lone '#' would start a comment and a lone '"' a quote; other characters stand alone.
  if (prefix.empty() && text == "#") return "\"#\"";
  if (prefix.empty() && text == "\"") return "\"\\\"\"";
  // With CTRL, a letter or @[\]^_ would become its control code.
  if ((key.modifiers & pc98::MOD_CTRL) && code < 0x80) {
    const char c = static_cast<char>(std::toupper(code));
    if ((c >= 'A' && c <= 'Z') || kControlPunctuation.find(c) != std::string_view::npos) return "";
  }
  return prefix + text;
}

}  // namespace host
