// Turns the raw bytes a terminal sends into PC-98 key events. Pure: bytes and their arrival
// times go in, key events come out, so every terminal's dialect can be tested as a table.
//
// Understood: UTF-8 characters (converted to Shift-JIS), control bytes, ESC prefixes (Alt is
// GRPH), CSI and SS3 forms of the cursor, editing and function keys with the xterm modifier
// parameter, the VT220's F13-F20 as SHIFT+F3-F10 and rxvt's modified forms (`$`, `^`, `@` for
// `~`; `CSI a`-`d`, `SS3 a`-`d`), `CSI Z`, the `CSI code;mod u` and `CSI 27;mod;code ~` forms of
// modified keys, and bracketed paste. What the terminal reports or replies is dropped whole, never
// typed: mouse reports (X10, SGR, urxvt), cursor-position and device-attribute replies, focus
// events, and OSC, DCS, APC, PM and SOS strings up to their terminator. So is any other sequence
// that starts with ESC.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "machine/backend.h"

namespace host {

class KeyDecoder {
 public:
  // A lone ESC is the ESC key once this long has passed without a following byte (as with
  // curses, the ESCDELAY environment variable sets it).
  static constexpr int64_t DEFAULT_ESCAPE_DELAY_MS = 100;
  static constexpr int64_t MAX_ESCAPE_DELAY_MS = 10000;
  // A terminal string (OSC, DCS, APC, PM, SOS) longer than this is dropped without being kept.
  static constexpr size_t MAX_STRING_BYTES = 2048;

  // The wait after a lone ESC, in milliseconds (clamped to 0 ... MAX_ESCAPE_DELAY_MS).
  void setEscapeDelay(int64_t ms);
  int64_t escapeDelay() const { return escapeDelayMs_; }
  // The ESCDELAY value as curses reads it: milliseconds; the default when unset or not a number.
  static int64_t escapeDelayFrom(const char* text);

  // Bytes that arrived at `nowMs` (any monotonic clock in milliseconds).
  void feed(std::string_view bytes, int64_t nowMs);
  // Time has passed: a sequence left unfinished since before `nowMs - escapeDelay()` is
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
  // ESC ] / P / _ / ^ / X: a terminal string when its terminator follows; else GRPH and a key.
  Parse decodeString(size_t start, size_t& used, bool final, uint8_t extraModifiers);
  // ESC [ M and three bytes: an X10 mouse report.
  Parse decodeX10Mouse(size_t start, size_t& used, bool final);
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
  int64_t lastBytesMs_ = 0;
  int64_t escapeDelayMs_ = DEFAULT_ESCAPE_DELAY_MS;
  bool inPaste_ = false;
  // Inside an overlong sequence or string: dropped up to its final byte or terminator, or until
  // the input pauses.
  bool skippingSequence_ = false;
  bool skippingString_ = false;
  bool pasteAfterCr_ = false;    // a pasted CR was just typed: a following LF belongs to it
  uint8_t stickyModifiers_ = 0;  // F11 / F12 pressed: added to the next key
  std::vector<pc98::KeyEvent> events_;
  int rejected_ = 0;
};

}  // namespace host
