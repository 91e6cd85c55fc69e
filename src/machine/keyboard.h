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
#include "machine/function_key_table.h"
#include "machine/registers.h"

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

  // The bytes of one key event go into the buffer (what the backend's events go through).
  void typeKey(const KeyEvent& event);
  // A byte from the buffer, waiting for one when it is empty.
  uint8_t readByteWaiting();
  // A byte from the buffer or from keys already typed on the host; false when there is none.
  bool readByteNoWait(uint8_t& byte);
  bool byteWaiting() {
    if (buffer_.empty() && typedAheadPossible_) takeTypedKeys();
    return !buffer_.empty();
  }
  // Drops the buffer (but not pasted text) and the keys typed ahead on the host.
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
  };
  // Copies the table bytes to (or from) DS:DX.
  void copyGuest(const Registers& regs, uint8_t* bytes, size_t length, bool toGuest);
  // The input functions but 06h.
  bool otherInput(Registers& regs);
  // Blocks until the backend's keys put at least one byte into the buffer.
  void waitForEvents();
  // Only the keys already typed on the host (a poll that finds none is a few instructions).
  void takeTypedKeys();
  uint8_t take();

  Machine& machine_;
  FunctionKeyTable table_;
  std::deque<BufferedByte> buffer_;
  // The backend's events land here; kept between calls, so that a poll that finds nothing (the
  // loader checks for ESC after every line) costs no allocation.
  std::vector<KeyEvent> events_;
  bool typedAheadPossible_;  // the backend may have keys typed ahead (a terminal)
  uint8_t shiftState_ = 0;
  bool breakOn_ = false;
  uint16_t consoleMode_ = 0;
};

}  // namespace pc98
