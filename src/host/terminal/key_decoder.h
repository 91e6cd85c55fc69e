// Turns the raw bytes a terminal sends into PC-98 key events. Pure: bytes and their arrival
// times go in, key events come out, so every terminal's dialect can be tested as a table.
//
// Understood: UTF-8 characters (converted to Shift-JIS), control bytes, ESC prefixes (Alt is
// GRPH), CSI and SS3 forms of the cursor, editing and function keys with the xterm modifier
// parameter, `CSI Z`, the `CSI code;mod u` and `CSI 27;mod;code ~` forms of modified keys, and
// bracketed paste. Anything else that starts with ESC is dropped whole, never typed as text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "machine/backend.h"

namespace host {

// Converts one Unicode code point to its Shift-JIS code (a byte, or lead × 256 + trail) through
// the C library's CP932 converter. False when Shift-JIS cannot hold the character.
bool unicodeToShiftJis(uint32_t codePoint, uint16_t& shiftJis);

class KeyDecoder {
 public:
  // A lone ESC is the ESC key once this long has passed without a following byte.
  static constexpr int64_t ESCAPE_TIMEOUT_MS = 40;

  // Bytes that arrived at `nowMs` (any monotonic clock in milliseconds).
  void feed(std::string_view bytes, int64_t nowMs);
  // Time has passed: a sequence left unfinished since before `nowMs - ESCAPE_TIMEOUT_MS` is
  // resolved (a lone ESC becomes the ESC key, a cut-off sequence is dropped).
  void expire(int64_t nowMs);
  // When expire() has work to do, or -1 when nothing is waiting for more bytes.
  int64_t deadline() const;

  // Events decoded so far, oldest first; the decoder forgets them.
  std::vector<pc98::KeyEvent> takeEvents();
  // Characters dropped because Shift-JIS cannot hold them since the last call (ring the bell).
  int takeRejectedCharacters();
  bool inPaste() const { return inPaste_; }

 private:
  enum class Parse { Done, NeedMore };
  void decodePending(bool final);
  Parse decodeOne(size_t& used, bool final);
  Parse decodePasteOne(size_t& used, bool final);
  Parse decodeEscape(size_t start, size_t& used, bool final, uint8_t extraModifiers);
  Parse decodeCsi(size_t start, size_t& used, bool final, uint8_t extraModifiers);
  Parse decodeSs3(size_t start, size_t& used, bool final, uint8_t extraModifiers);
  // A UTF-8 character at `start`: NeedMore when cut off; otherwise `used` bytes, and
  // `codePoint` (0xFFFFFFFF when the bytes were invalid).
  Parse decodeUtf8(size_t start, size_t& used, uint32_t& codePoint, bool final) const;
  void emitCharacter(uint32_t codePoint, uint8_t modifiers, bool pasted);
  void emitKey(pc98::PhysicalKey key, uint8_t modifiers);
  // A key given by its character code and xterm modifier bits (the `u` and `27;…~` forms).
  void emitCodeKey(uint32_t code, uint8_t modifiers);
  void emit(pc98::KeyEvent event);

  std::string pending_;  // bytes not yet decoded: the start of an unfinished sequence
  int64_t pendingSinceMs_ = 0;
  bool inPaste_ = false;
  bool skippingSequence_ = false;  // inside an overlong sequence: dropped up to its final byte
  bool pasteAfterCr_ = false;      // a pasted CR was just typed: a following LF belongs to it
  uint8_t stickyModifiers_ = 0;    // F11 / F12 pressed: added to the next key
  std::vector<pc98::KeyEvent> events_;
  int rejected_ = 0;
};

}  // namespace host
