// What a host backend (terminal or headless) provides to the machine. A backend sees only the
// machine's text screen and keyboard: it draws the cells the machine reports as shown and feeds
// key events; it knows nothing of the program running on the machine.
#pragma once

#include <cstdint>
#include <vector>

namespace pc98 {

class TextScreen;

// The physical keys of the PC-98 keyboard that a backend can deliver.
enum class PhysicalKey : uint8_t {
  Character,  // a character: KeyEvent::character holds its Shift-JIS code
  F1,
  F2,
  F3,
  F4,
  F5,
  F6,
  F7,
  F8,
  F9,
  F10,
  RollUp,
  RollDown,
  Ins,
  Del,
  Up,
  Left,
  Right,
  Down,
  HomeClr,
  Help,
  Esc,
  Tab,
  Backspace,
  Return,
};

// Modifier bits, exactly as the BIOS shift status reports them.
enum Modifier : uint8_t {
  MOD_SHIFT = 0x01,
  MOD_CAPS = 0x02,
  MOD_KANA = 0x04,
  MOD_GRPH = 0x08,
  MOD_CTRL = 0x10,
};

struct KeyEvent {
  PhysicalKey key = PhysicalKey::Character;
  // For PhysicalKey::Character: one byte (0x00-0xFF, control codes included) or a Shift-JIS
  // pair as lead × 256 + trail.
  uint16_t character = 0;
  uint8_t modifiers = 0;  // Modifier bits held with the key
  bool pasted = false;    // part of a paste: a keyboard-buffer flush never drops it
  friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

// A rectangle of cells on the driver's screen; row 0 is the top, the function-key line is the
// last row.
struct CellRect {
  uint16_t column = 0, row = 0, width = 0, height = 0;
  friend bool operator==(const CellRect&, const CellRect&) = default;
};

class Backend {
 public:
  virtual ~Backend() = default;

  // The machine calls attach once, before anything else, with the screen the backend shows.
  virtual void attach(const TextScreen& screen) = 0;

  // --- Display. The cells of `area` are to be shown as the planes now hold them.
  virtual void showCells(const CellRect& area) = 0;
  // The cells of `area` moved by (rows, columns) on the screen (a scroll); the cells they moved
  // to are shown as well. The uncovered strip is reported separately through showCells.
  virtual void moveBlock(const CellRect& area, int rows, int columns) = 0;
  // Cursor position, visibility or shape changed (read them from the TextScreen).
  virtual void cursorChanged() = 0;
  // The driver's screen size changed (TextScreen has the new size): repaint everything.
  virtual void screenResized() = 0;
  // The console rang its bell.
  virtual void bell() = 0;

  // --- Keyboard. Each call but takeTypedAhead first makes everything shown so far visible.
  // The events one call appends are one burst, what the host had typed at once. A burst of one
  // key alone, once or repeated, that piled up while the program was busy is what a held key's
  // auto-repeat delivers; before it waits, the machine takes those with takeTypedAhead, so
  // that what a wait brings arrived while the program waited.
  // The program waits for a key and the keyboard buffer is empty: block until at least one event
  // is there and append the events to `out`, or return with none once the host screen has
  // changed size (a terminal window resize). A headless backend whose script has run out throws
  // ProgramExit{3}.
  virtual void waitForKeys(std::vector<KeyEvent>& out) = 0;
  // The program polls without waiting: append only events already typed (may append none).
  virtual void pollTypedKeys(std::vector<KeyEvent>& out) = 0;
  // False when nothing is ever typed ahead (keys come only while the program waits): the
  // machine then answers polls without asking. Asked once, when the machine is built.
  virtual bool mayHaveTypedKeys() const { return true; }
  // The program flushes the keyboard buffer, or is about to wait: append every event already
  // typed, looked at now (not only as often as polls look). The keyboard decides which of them
  // to drop.
  virtual void takeTypedAhead(std::vector<KeyEvent>& out) = 0;

  // --- Child programs. Hand the real terminal to a child program and take it back afterwards.
  virtual void suspendForChild() = 0;
  virtual void resumeAfterChild() = 0;
  // True when a child program should read the real terminal; false: it reads /dev/null.
  virtual bool childUsesTerminal() const = 0;

  // The program is ending: make the final screen visible (and write the last dump).
  virtual void finish() = 0;
};

// Thrown by the machine when the program ends (DOS function 4Ch, or a headless script that ran
// out while the program waited); the launcher catches it and exits with `status`.
struct ProgramExit {
  int status = 0;
};

}  // namespace pc98
