#include "host/terminal/key_decoder.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "machine/base/shift_jis.h"
#include "machine/base/utf8.h"

namespace host {

using pc98::KeyEvent;
using pc98::PhysicalKey;

namespace {

constexpr uint32_t INVALID_CODE_POINT = 0xFFFFFFFF;
// An escape sequence longer than this is not a key: it is dropped rather than buffered on.
constexpr size_t MAX_SEQUENCE_BYTES = 256;
constexpr std::string_view PASTE_END = "\x1b[201~";

// The xterm modifier parameter: 1 + (1 Shift, 2 Alt, 4 Ctrl, 8 Meta). Alt and Meta are GRPH.
uint8_t xtermModifiers(long parameter) {
  if (parameter <= 1) return 0;
  long bits = parameter - 1;
  uint8_t modifiers = 0;
  if (bits & 1) modifiers |= pc98::MOD_SHIFT;
  if (bits & 2) modifiers |= pc98::MOD_GRPH;
  if (bits & 4) modifiers |= pc98::MOD_CTRL;
  if (bits & 8) modifiers |= pc98::MOD_GRPH;
  return modifiers;
}

// Characters that CTRL turns into a control code: letters, '@', '[', '\', ']', '^', '_' and the
// space (Ctrl+Space is NUL, as terminals send it).
bool hasControlCode(uint32_t code) {
  return (code >= '@' && code <= '_') || (code >= 'a' && code <= 'z') || code == ' ';
}

// Keys of the `CSI number ~` form. F13-F20 are SHIFT+F3-F10 as the Linux console, rxvt and PuTTY
// send them (their SHIFT+F1 and F2 send F11 and F12).
struct TildeKey {
  int number;
  PhysicalKey key;
  uint8_t modifiers;
};
constexpr std::array<TildeKey, 26> TILDE_KEYS = {{
    {1, PhysicalKey::HomeClr, 0},
    {2, PhysicalKey::Ins, 0},
    {3, PhysicalKey::Del, 0},
    {4, PhysicalKey::Help, 0},
    {5, PhysicalKey::RollDown, 0},
    {6, PhysicalKey::RollUp, 0},
    {7, PhysicalKey::HomeClr, 0},
    {8, PhysicalKey::Help, 0},
    {11, PhysicalKey::F1, 0},
    {12, PhysicalKey::F2, 0},
    {13, PhysicalKey::F3, 0},
    {14, PhysicalKey::F4, 0},
    {15, PhysicalKey::F5, 0},
    {17, PhysicalKey::F6, 0},
    {18, PhysicalKey::F7, 0},
    {19, PhysicalKey::F8, 0},
    {20, PhysicalKey::F9, 0},
    {21, PhysicalKey::F10, 0},
    {25, PhysicalKey::F3, pc98::MOD_SHIFT},
    {26, PhysicalKey::F4, pc98::MOD_SHIFT},
    {28, PhysicalKey::F5, pc98::MOD_SHIFT},
    {29, PhysicalKey::F6, pc98::MOD_SHIFT},
    {31, PhysicalKey::F7, pc98::MOD_SHIFT},
    {32, PhysicalKey::F8, pc98::MOD_SHIFT},
    {33, PhysicalKey::F9, pc98::MOD_SHIFT},
    {34, PhysicalKey::F10, pc98::MOD_SHIFT},
}};
// rxvt ends a tilde key with one of these instead of `~` when modifiers are held.
struct TildeEnd {
  char final;
  uint8_t modifiers;
};
constexpr std::array<TildeEnd, 4> TILDE_ENDS = {{
    {'~', 0},
    {'$', pc98::MOD_SHIFT},
    {'^', pc98::MOD_CTRL},
    {'@', pc98::MOD_CTRL | pc98::MOD_SHIFT},
}};
constexpr int TILDE_F11 = 23, TILDE_F12 = 24, TILDE_MODIFIED_KEY = 27, TILDE_PASTE_START = 200,
              TILDE_PASTE_END = 201;

// Keys named by the final byte of `CSI … x` and `SS3 … x`.
struct FinalKey {
  char final;
  PhysicalKey key;
};
constexpr std::array<FinalKey, 10> FINAL_KEYS = {{
    {'A', PhysicalKey::Up},
    {'B', PhysicalKey::Down},
    {'C', PhysicalKey::Right},
    {'D', PhysicalKey::Left},
    {'H', PhysicalKey::HomeClr},
    {'F', PhysicalKey::Help},
    {'P', PhysicalKey::F1},
    {'Q', PhysicalKey::F2},
    {'R', PhysicalKey::F3},
    {'S', PhysicalKey::F4},
}};

bool finalKey(char final, PhysicalKey& key) {
  for (const FinalKey& row : FINAL_KEYS) {
    if (row.final == final) {
      key = row.key;
      return true;
    }
  }
  return false;
}

const TildeEnd* tildeEnd(char final) {
  for (const TildeEnd& end : TILDE_ENDS) {
    if (end.final == final) return &end;
  }
  return nullptr;
}

// Whether `digits` is the number of a key of the tilde form (or F11, F12).
bool isTildeKeyNumber(std::string_view digits) {
  if (digits.empty() || digits.size() > 2) return false;
  int number = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + (c - '0');
  }
  if (number == TILDE_F11 || number == TILDE_F12) return true;
  return std::any_of(TILDE_KEYS.begin(), TILDE_KEYS.end(),
                     [number](const TildeKey& row) { return row.number == number; });
}

// rxvt's arrows with SHIFT (`CSI a` ... `CSI d`) and CTRL (`SS3 a` ... `SS3 d`).
constexpr std::array<PhysicalKey, 4> RXVT_ARROWS = {PhysicalKey::Up, PhysicalKey::Down,
                                                    PhysicalKey::Right, PhysicalKey::Left};

// Splits "a;b:c;d" into numbers (sub-parameters after ':' are ignored); -1 for an empty one.
// False when the text holds anything but digits and separators.
bool parseParameters(std::string_view text, std::vector<long>& out) {
  out.clear();
  long value = -1;
  bool inSubParameter = false;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      if (inSubParameter) continue;
      value = (value < 0 ? 0 : value) * 10 + (c - '0');
      if (value > 0xFFFFFF) value = 0xFFFFFF;
    } else if (c == ';') {
      out.push_back(value);
      value = -1;
      inSubParameter = false;
    } else if (c == ':') {
      inSubParameter = true;
    } else {
      return false;
    }
  }
  out.push_back(value);
  return true;
}

long parameterAt(const std::vector<long>& parameters, size_t index) {
  return index < parameters.size() ? parameters[index] : -1;
}

}  // namespace

void KeyDecoder::setEscapeDelay(int64_t ms) {
  escapeDelayMs_ = std::clamp<int64_t>(ms, 0, MAX_ESCAPE_DELAY_MS);
}

int64_t KeyDecoder::escapeDelayFrom(const char* text) {
  if (text == nullptr || *text < '0' || *text > '9') return DEFAULT_ESCAPE_DELAY_MS;
  char* end = nullptr;
  errno = 0;
  const long long value = std::strtoll(text, &end, 10);
  if (*end != '\0' || errno != 0) return DEFAULT_ESCAPE_DELAY_MS;
  return std::min<long long>(value, MAX_ESCAPE_DELAY_MS);
}

void KeyDecoder::feed(std::string_view bytes, int64_t nowMs) {
  expire(nowMs);
  if (bytes.empty()) return;
  // A reply cut off for good (its end lost) must not swallow the keys typed after a pause.
  if (nowMs - lastBytesMs_ >= escapeDelayMs_) skippingSequence_ = skippingString_ = false;
  lastBytesMs_ = nowMs;
  pending_.append(bytes);
  pendingSinceMs_ = nowMs;
  decodePending(false);
}

void KeyDecoder::expire(int64_t nowMs) {
  int64_t due = deadline();
  if (due >= 0 && nowMs >= due) decodePending(true);
}

int64_t KeyDecoder::deadline() const {
  // A paste may pause anywhere, even inside its end marker: it waits for its end.
  if (pending_.empty() || inPaste_) return -1;
  return pendingSinceMs_ + escapeDelayMs_;
}

std::vector<KeyEvent> KeyDecoder::takeEvents() {
  std::vector<KeyEvent> events;
  events.swap(events_);
  return events;
}

int KeyDecoder::takeRejectedCharacters() {
  int rejected = rejected_;
  rejected_ = 0;
  return rejected;
}

void KeyDecoder::decodePending(bool final) {
  size_t offset = 0;
  while (offset < pending_.size()) {
    // Decoding works from the front of pending_; drop what is done before each step.
    if (offset > 0) {
      pending_.erase(0, offset);
      offset = 0;
    }
    size_t used = 0;
    Parse result = inPaste_ ? decodePasteOne(used, final) : decodeOne(used, final);
    if (result == Parse::NeedMore) return;
    offset = used == 0 ? 1 : used;
  }
  pending_.erase(0, offset);
}

KeyDecoder::Parse KeyDecoder::decodeOne(size_t& used, bool final) {
  uint8_t byte = static_cast<uint8_t>(pending_[0]);
  if (skippingString_) {
    // Up to BEL or ST (ESC \); an ESC before anything else starts the next sequence.
    const size_t end = pending_.find_first_of("\x07\x1b");
    if (end != 0) {
      used = end == std::string::npos ? pending_.size() : end;
      return Parse::Done;
    }
    if (byte == 0x07) {
      skippingString_ = false;
      used = 1;
      return Parse::Done;
    }
    if (pending_.size() < 2 && !final) return Parse::NeedMore;
    skippingString_ = false;
    if (pending_.size() >= 2 && pending_[1] == '\\') {
      used = 2;
      return Parse::Done;
    }
  }
  if (skippingSequence_) {
    if (byte >= 0x20 && byte <= 0x7E) {
      skippingSequence_ = byte < 0x40;  // its final byte ends it
      used = 1;
      return Parse::Done;
    }
    skippingSequence_ = false;
  }
  if (byte == 0x1B) return decodeEscape(0, used, final, 0);
  used = 1;
  if (byte < 0x20 || byte == 0x7F) {
    emitCodeKey(byte, 0);
    return Parse::Done;
  }
  uint32_t codePoint = 0;
  if (decodeUtf8(0, used, codePoint, final) == Parse::NeedMore) return Parse::NeedMore;
  if (codePoint != INVALID_CODE_POINT) emitCharacter(codePoint, 0, false);
  return Parse::Done;
}

KeyDecoder::Parse KeyDecoder::decodePasteOne(size_t& used, bool final) {
  uint8_t byte = static_cast<uint8_t>(pending_[0]);
  bool afterCr = pasteAfterCr_;
  pasteAfterCr_ = false;
  used = 1;
  if (byte == 0x1B) {
    size_t compared = std::min(pending_.size(), PASTE_END.size());
    if (std::string_view(pending_).substr(0, compared) == PASTE_END.substr(0, compared)) {
      if (compared == PASTE_END.size()) {
        inPaste_ = false;
        used = compared;
      } else if (!final) {
        pasteAfterCr_ = afterCr;
        return Parse::NeedMore;
      }
    }
    return Parse::Done;  // any other ESC in a paste is a control byte: dropped
  }
  if (byte == 0x0A && afterCr) return Parse::Done;  // CR LF is one line end
  if (byte == 0x0D || byte == 0x0A) {
    pasteAfterCr_ = byte == 0x0D;
    emit(KeyEvent{PhysicalKey::Return, 0, 0, true});
    return Parse::Done;
  }
  if (byte == 0x09) {
    emit(KeyEvent{PhysicalKey::Tab, 0, 0, true});
    return Parse::Done;
  }
  if (byte < 0x20 || byte == 0x7F) return Parse::Done;
  uint32_t codePoint = 0;
  if (decodeUtf8(0, used, codePoint, final) == Parse::NeedMore) {
    pasteAfterCr_ = afterCr;
    return Parse::NeedMore;
  }
  if (codePoint != INVALID_CODE_POINT) emitCharacter(codePoint, 0, true);
  return Parse::Done;
}

KeyDecoder::Parse KeyDecoder::decodeEscape(size_t start, size_t& used, bool final,
                                           uint8_t extraModifiers) {
  size_t available = pending_.size() - start;
  if (available == 1) {
    if (!final) return Parse::NeedMore;
    emitKey(PhysicalKey::Esc, extraModifiers);
    used = 1;
    return Parse::Done;
  }
  uint8_t next = static_cast<uint8_t>(pending_[start + 1]);
  if (next == '[') return decodeCsi(start, used, final, extraModifiers);
  if (next == 'O') return decodeSs3(start, used, final, extraModifiers);
  if (next == ']' || next == 'P' || next == '_' || next == '^' || next == 'X') {
    return decodeString(start, used, final, extraModifiers);
  }
  uint8_t alt = static_cast<uint8_t>(extraModifiers | pc98::MOD_GRPH);
  if (next == 0x1B) {
    // ESC ESC [ … is Alt with a cursor or function key; otherwise the first ESC stands alone.
    if (available == 2 && !final) return Parse::NeedMore;
    if (available > 2 && extraModifiers == 0) {
      uint8_t third = static_cast<uint8_t>(pending_[start + 2]);
      if (third == '[' || third == 'O') {
        size_t inner = 0;
        if (decodeEscape(start + 1, inner, final, alt) == Parse::NeedMore) return Parse::NeedMore;
        used = 1 + inner;
        return Parse::Done;
      }
    }
    emitKey(PhysicalKey::Esc, extraModifiers);
    used = 1;
    return Parse::Done;
  }
  if (next < 0x20 || next == 0x7F) {
    emitCodeKey(next, alt);
    used = 2;
    return Parse::Done;
  }
  size_t characterBytes = 0;
  uint32_t codePoint = 0;
  if (decodeUtf8(start + 1, characterBytes, codePoint, final) == Parse::NeedMore) {
    return Parse::NeedMore;
  }
  used = 1 + characterBytes;
  if (codePoint != INVALID_CODE_POINT) emitCharacter(codePoint, alt, false);
  return Parse::Done;
}

KeyDecoder::Parse KeyDecoder::decodeString(size_t start, size_t& used, bool final,
                                           uint8_t extraModifiers) {
  // A terminal's answer (a colour, a capability, a clipboard) arrives whole in one burst and ends
  // with BEL or ST. The same introducer without a terminator is a key typed with Alt.
  const size_t size = pending_.size();
  for (size_t at = start + 2;; ++at) {
    if (at - start >= MAX_STRING_BYTES) {
      skippingString_ = true;  // the rest of it is dropped as it comes
      used = at - start;
      return Parse::Done;
    }
    if (at >= size) {
      if (!final) return Parse::NeedMore;
      break;
    }
    const uint8_t byte = static_cast<uint8_t>(pending_[at]);
    if (byte == 0x07) {
      used = at + 1 - start;
      return Parse::Done;
    }
    if (byte == 0x1B) {
      if (at + 1 >= size && !final) return Parse::NeedMore;
      if (at + 1 < size && pending_[at + 1] == '\\') {
        used = at + 2 - start;
        return Parse::Done;
      }
      break;  // another sequence follows: no string
    }
  }
  emitCharacter(static_cast<uint8_t>(pending_[start + 1]),
                static_cast<uint8_t>(extraModifiers | pc98::MOD_GRPH), false);
  used = 2;
  return Parse::Done;
}

KeyDecoder::Parse KeyDecoder::decodeX10Mouse(size_t start, size_t& used, bool final) {
  // Button, column and row, each one byte, whatever it is: the terminal is never left in the
  // UTF-8 coordinate mode (1005), which the backend turns off whenever it takes the terminal, so
  // a coordinate byte from 0xC2 on is not the start of a character.
  constexpr size_t REPORT_BYTES = 6;  // ESC [ M and the three
  const size_t size = pending_.size();
  if (size - start < REPORT_BYTES) {
    if (!final) return Parse::NeedMore;
    used = size - start;
    return Parse::Done;
  }
  used = REPORT_BYTES;
  return Parse::Done;
}

KeyDecoder::Parse KeyDecoder::decodeCsi(size_t start, size_t& used, bool final,
                                        uint8_t extraModifiers) {
  size_t size = pending_.size();
  size_t at = start + 2;
  if (at < size && pending_[at] == 'M') return decodeX10Mouse(start, used, final);
  // The Linux console's F1-F5: ESC [ [ A … ESC [ [ E.
  if (at < size && pending_[at] == '[') {
    if (at + 1 >= size) {
      if (!final) return Parse::NeedMore;
      used = size - start;
      return Parse::Done;
    }
    char last = pending_[at + 1];
    if (last >= 'A' && last <= 'E') {
      emitKey(static_cast<PhysicalKey>(static_cast<int>(PhysicalKey::F1) + (last - 'A')),
              extraModifiers);
    }
    used = at + 2 - start;
    return Parse::Done;
  }
  size_t parametersEnd = at;
  bool intermediates = false;
  for (;; ++at) {
    if (at - start >= MAX_SEQUENCE_BYTES) {
      skippingSequence_ = true;  // the rest of it is dropped as it comes
      used = at - start;
      return Parse::Done;
    }
    if (at >= size) {
      if (!final) return Parse::NeedMore;
      // Cut off: ESC [ alone is Alt+[; anything longer is dropped whole.
      if (at == start + 2) {
        emitCharacter('[', static_cast<uint8_t>(extraModifiers | pc98::MOD_GRPH), false);
      }
      used = at - start;
      return Parse::Done;
    }
    uint8_t byte = static_cast<uint8_t>(pending_[at]);
    if (byte >= 0x30 && byte <= 0x3F && !intermediates) {
      parametersEnd = at + 1;
    } else if (byte == '$' && !intermediates &&
               isTildeKeyNumber(std::string_view(pending_).substr(start + 2, at - start - 2))) {
      break;  // rxvt's SHIFT form of a tilde key: `$` is its last byte, not an intermediate
    } else if (byte >= 0x20 && byte <= 0x2F) {
      intermediates = true;
    } else if (byte >= 0x40 && byte <= 0x7E) {
      break;
    } else {
      // Not a sequence byte: drop what came before it and decode it afresh.
      used = at - start;
      return Parse::Done;
    }
  }
  used = at + 1 - start;
  char finalByte = pending_[at];
  std::string_view parameterText(pending_.data() + start + 2, parametersEnd - (start + 2));
  std::vector<long> parameters;
  if (intermediates || !parseParameters(parameterText, parameters)) return Parse::Done;
  uint8_t modifiers =
      static_cast<uint8_t>(xtermModifiers(parameterAt(parameters, 1)) | extraModifiers);
  // A cursor-position report (row;column R) looks like F3 with modifiers (1;modifiers R); the
  // key's form has no sub-parameters (1;2:3 R is no key Kiva asked for).
  if (finalByte == 'R' && ((parameters.size() == 2 &&
                            !(parameters[0] == 1 && parameters[1] >= 2 && parameters[1] <= 16)) ||
                           parameterText.find(':') != std::string_view::npos)) {
    return Parse::Done;
  }
  PhysicalKey key;
  if (finalKey(finalByte, key)) {
    emitKey(key, modifiers);
  } else if (finalByte >= 'a' && finalByte <= 'd' && parameterText.empty()) {
    emitKey(RXVT_ARROWS[finalByte - 'a'], static_cast<uint8_t>(pc98::MOD_SHIFT | extraModifiers));
  } else if (finalByte == 'Z') {
    emitKey(PhysicalKey::Tab, static_cast<uint8_t>(modifiers | pc98::MOD_SHIFT));
  } else if (finalByte == 'u') {
    emitCodeKey(static_cast<uint32_t>(parameterAt(parameters, 0)), modifiers);
  } else if (const TildeEnd* end = tildeEnd(finalByte)) {
    const long number = parameterAt(parameters, 0);
    if (end->final != '~') {
      if (!isTildeKeyNumber(parameterText)) return Parse::Done;
      modifiers = static_cast<uint8_t>(end->modifiers | extraModifiers);
    }
    if (number == TILDE_PASTE_START) {
      inPaste_ = true;
      pasteAfterCr_ = false;
    } else if (number == TILDE_MODIFIED_KEY) {
      emitCodeKey(static_cast<uint32_t>(parameterAt(parameters, 2)), modifiers);
    } else if (number == TILDE_F11) {
      stickyModifiers_ |= pc98::MOD_SHIFT;
    } else if (number == TILDE_F12) {
      stickyModifiers_ |= pc98::MOD_CTRL | pc98::MOD_SHIFT;
    } else if (number != TILDE_PASTE_END) {
      for (const TildeKey& row : TILDE_KEYS) {
        if (row.number == number) emitKey(row.key, static_cast<uint8_t>(row.modifiers | modifiers));
      }
    }
  }
  return Parse::Done;
}

KeyDecoder::Parse KeyDecoder::decodeSs3(size_t start, size_t& used, bool final,
                                        uint8_t extraModifiers) {
  size_t size = pending_.size();
  size_t at = start + 2;
  for (;; ++at) {
    if (at - start >= MAX_SEQUENCE_BYTES) {
      skippingSequence_ = true;
      used = at - start;
      return Parse::Done;
    }
    if (at >= size) {
      if (!final) return Parse::NeedMore;
      if (at == start + 2) {
        emitCharacter('O', static_cast<uint8_t>(extraModifiers | pc98::MOD_GRPH), false);
      }
      used = at - start;
      return Parse::Done;
    }
    uint8_t byte = static_cast<uint8_t>(pending_[at]);
    if ((byte >= '0' && byte <= '9') || byte == ';') continue;
    if (byte >= 0x40 && byte <= 0x7E) break;
    used = at - start;
    return Parse::Done;
  }
  used = at + 1 - start;
  std::vector<long> parameters;
  parseParameters(std::string_view(pending_.data() + start + 2, at - (start + 2)), parameters);
  // Some terminals send ESC O 2 P, others ESC O 1 ; 2 P: the modifier is the last number.
  uint8_t modifiers = static_cast<uint8_t>(xtermModifiers(parameters.back()) | extraModifiers);
  PhysicalKey key;
  char finalByte = pending_[at];
  if (finalKey(finalByte, key)) {
    emitKey(key, modifiers);
  } else if (finalByte >= 'a' && finalByte <= 'd') {
    emitKey(RXVT_ARROWS[finalByte - 'a'], static_cast<uint8_t>(pc98::MOD_CTRL | modifiers));
  } else if (finalByte == 'M') {
    emitKey(PhysicalKey::Return, modifiers);
  }
  return Parse::Done;
}

KeyDecoder::Parse KeyDecoder::decodeUtf8(size_t start, size_t& used, uint32_t& codePoint,
                                         bool final) const {
  const pc98::Utf8Character character = pc98::decodeUtf8(std::string_view(pending_).substr(start));
  used = character.length;
  codePoint = INVALID_CODE_POINT;
  switch (character.kind) {
    case pc98::Utf8Character::Kind::Complete:
      codePoint = character.codePoint;
      return Parse::Done;
    case pc98::Utf8Character::Kind::Truncated:
      return final ? Parse::Done : Parse::NeedMore;
    case pc98::Utf8Character::Kind::Invalid:
      // The broken start is dropped; the offending byte is decoded afresh.
      return Parse::Done;
  }
  return Parse::Done;
}

void KeyDecoder::emitCharacter(uint32_t codePoint, uint8_t modifiers, bool pasted) {
  if (codePoint >= 0x80 && codePoint < 0xA0) return;  // C1 control codes are not characters
  uint16_t shiftJis = 0;
  if (!pc98::unicodeToShiftJis(codePoint, shiftJis)) {
    ++rejected_;
    return;
  }
  emit(KeyEvent{PhysicalKey::Character, shiftJis, modifiers, pasted});
}

void KeyDecoder::emitKey(PhysicalKey key, uint8_t modifiers) {
  emit(KeyEvent{key, 0, modifiers, false});
}

void KeyDecoder::emitCodeKey(uint32_t code, uint8_t modifiers) {
  switch (code) {
    case 0x0D:
      return emitKey(PhysicalKey::Return, modifiers);
    case 0x09:
      return emitKey(PhysicalKey::Tab, modifiers);
    case 0x1B:
      return emitKey(PhysicalKey::Esc, modifiers);
    case 0x7F:
      return emitKey(PhysicalKey::Backspace, modifiers);
    default:
      break;
  }
  if (code < 0x20) {
    // A control byte as the terminal sent it: the key was CTRL with a letter or symbol.
    emit(KeyEvent{PhysicalKey::Character, static_cast<uint16_t>(code),
                  static_cast<uint8_t>(modifiers | pc98::MOD_CTRL), false});
    return;
  }
  if ((modifiers & pc98::MOD_CTRL) && hasControlCode(code)) {
    emit(KeyEvent{PhysicalKey::Character, static_cast<uint16_t>(code == ' ' ? 0 : code & 0x1F),
                  modifiers, false});
    return;
  }
  // Private-use codes stand for keys of other protocols (lock keys, keypad), not characters.
  if (code >= 0xE000 && code <= 0xF8FF) return;
  if (code > 0x10FFFF) return;
  emitCharacter(code, modifiers, false);
}

void KeyDecoder::emit(KeyEvent event) {
  if (!event.pasted && stickyModifiers_ != 0) {
    event.modifiers |= stickyModifiers_;
    if ((stickyModifiers_ & pc98::MOD_CTRL) && event.key == PhysicalKey::Character &&
        event.character < 0x80 && hasControlCode(event.character)) {
      event.character = event.character == ' ' ? 0 : (event.character & 0x1F);
    }
    stickyModifiers_ = 0;
  }
  events_.push_back(event);
}

}  // namespace host
