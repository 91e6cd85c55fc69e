// The DOS keyboard buffer and the console input services. Key events from the backend become
// bytes through the programmable function-key table; each byte keeps the modifiers of its key, so
// that the BIOS shift status can report the modifiers of the key whose bytes are being read.
//
// The backend is asked for keys only when the buffer is empty: without waiting (direct console
// input, status: keys already typed on the host) or waiting (a blocking read, the DOS idle call of
// a polling wait). Only the waiting points let a headless backend type its script keys.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "machine/backend.h"
#include "machine/base/registers.h"
#include "machine/function_key_table.h"

namespace pc98 {

class Machine;

class Keyboard {
 public:
  explicit Keyboard(Machine& machine);
  // Function-key service: CL=0Ch read the table (AX=0000h) or one key's entry (AX=key number),
  // 0Dh write it, 0Fh the console mode call.
  // False for the other CL values (the console's).
  bool intDC(Registers& regs);
  // Console input functions of interrupt 21h (01h, 06h input, 07h, 08h, 0Bh, 0Ch, 33h BREAK).
  // False for the others.
  bool int21(Registers& regs);
  // The DOS idle call of a polling wait (interrupt 2Fh, AX=1680h): blocks until input arrives,
  // or until the host screen changes size (the program polls again either way).
  void idle();

  // The bytes of key events go into the buffer: one event, a burst of its own, or the events of
  // one burst (what the host had typed at once), as keys that piled up while the program was
  // busy.
  void typeKey(const KeyEvent& event) { typeKey(event, true); }
  void typeBurst(const std::vector<KeyEvent>& events);
  // A byte from the buffer, waiting for one when it is empty.
  uint8_t readByteWaiting();
  // A byte from the buffer or from keys already typed on the host; false when there is none.
  bool readByteNoWait(uint8_t& byte);
  bool byteWaiting() {
    if (buffer_.empty() && typedAheadPossible_) takeTypedKeys();
    return !buffer_.empty();
  }
  // The BIOS key-group sense (interrupt 18h, AH=04h): the keys of `group` held down, one bit
  // each. A terminal tells presses and never releases, so a key counts as held while its bytes
  // wait in the buffer, and a program that looks between two pieces of work cannot miss it.
  // Only ESC (group 0, bit 0) is followed. Takes in the keys typed on the host and reads none.
  uint8_t keysHeldInGroup(uint8_t group) {
    if (typedAheadPossible_) takeTypedKeys();
    return group == 0 && escBytesWaiting_ != 0 ? 0x01 : 0x00;
  }
  // The keyboard-buffer flush: stops a held key's auto-repeat where the user let go and loses
  // no typed key. Of the keys waiting (in the buffer and typed ahead on the host) it drops only
  // the further repeats of the key read last that piled up while the program was busy, in
  // bursts of that key alone; it stops at the first other key, and keys that arrived while the
  // program waited and pasted text always stay.
  void flush();

  // Modifier bits of the key whose bytes are being read (were read last).
  uint8_t shiftState() const { return shiftState_; }
  bool breakChecking() const { return breakOn_; }
  const FunctionKeyTable& functionKeys() const { return table_; }
  size_t bufferedBytes() const { return buffer_.size(); }
  // The last value of the console mode call (DCh CL=0Fh, AX).
  uint16_t consoleMode() const { return consoleMode_; }

 private:
  struct BufferedByte {
    uint8_t value;
    uint8_t modifiers;
    bool pasted;
    bool repeatBurst;  // its key piled up while the program was busy, in a burst of it alone
    uint32_t key;      // which key event the byte belongs to (they are numbered from 1)
    PhysicalKey physical;
    uint16_t character;
  };
  void typeKey(const KeyEvent& event, bool repeatBurst);
  // Copies the table bytes to (or from) DS:DX.
  void copyGuest(const Registers& regs, uint8_t* bytes, size_t length, bool toGuest);
  // The input functions but 06h.
  bool otherInput(Registers& regs);
  // The keys typed ahead on the host, or when there are none the keys of one backend wait.
  void takeKeysOfAWait();
  // Blocks until the backend's keys put at least one byte into the buffer.
  void waitForEvents();
  [[noreturn]] void endWithoutKey();
  // Only the keys already typed on the host (a poll that finds none is a few instructions).
  void takeTypedKeys();
  uint8_t take();

  Machine& machine_;
  FunctionKeyTable table_;
  std::deque<BufferedByte> buffer_;
  // The backend's events land here; kept between calls, so that a poll that finds nothing (a
  // loader looks for ESC every few lines) costs no allocation.
  std::vector<KeyEvent> events_;
  bool typedAheadPossible_;  // the backend may have keys typed ahead (a terminal)
  uint32_t keysTyped_ = 0;
  uint32_t escBytesWaiting_ = 0;  // bytes in the buffer that the ESC key sent
  // The key whose bytes are being read (were read last); key 0: none yet.
  BufferedByte lastRead_{0, 0, false, false, 0, PhysicalKey::Character, 0};
  uint8_t shiftState_ = 0;
  bool breakOn_ = false;
  uint16_t consoleMode_ = 0;
};

}  // namespace pc98
