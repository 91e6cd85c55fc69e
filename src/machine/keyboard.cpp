#include "machine/keyboard.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "machine/base/memory.h"
#include "machine/console.h"
#include "machine/host_ending.h"
#include "machine/machine.h"

namespace pc98 {

namespace {
// Keys the function-key table does not define.
struct FixedKey {
  PhysicalKey key;
  uint8_t byte;
};
constexpr FixedKey FIXED_KEYS[] = {
    {PhysicalKey::Esc, 0x1B},
    {PhysicalKey::Tab, 0x09},
    {PhysicalKey::Backspace, 0x08},
    {PhysicalKey::Return, 0x0D},
};
}  // namespace

Keyboard::Keyboard(Machine& machine)
    : machine_(machine),
      table_(FunctionKeyTable::defaults()),
      typedAheadPossible_(machine.backend().mayHaveTypedKeys()) {}

void Keyboard::typeKey(const KeyEvent& event, bool repeatBurst) {
  std::vector<uint8_t> bytes;
  if (event.key == PhysicalKey::Character) {
    if (event.character > 0xFF) bytes.push_back(static_cast<uint8_t>(event.character >> 8));
    bytes.push_back(static_cast<uint8_t>(event.character));
  } else {
    for (const FixedKey& fixed : FIXED_KEYS) {
      if (fixed.key == event.key) bytes.push_back(fixed.byte);
    }
    table_.appendBytesOf(event.key, (event.modifiers & MOD_SHIFT) != 0, bytes);
  }
  const uint32_t number = ++keysTyped_;
  if (event.key == PhysicalKey::Esc) escBytesWaiting_ += static_cast<uint32_t>(bytes.size());
  for (uint8_t byte : bytes) {
    buffer_.push_back(
        {byte, event.modifiers, event.pasted, repeatBurst, number, event.key, event.character});
  }
}

void Keyboard::typeBurst(const std::vector<KeyEvent>& events) {
  bool oneKey = true;
  for (const KeyEvent& event : events) {
    const KeyEvent& first = events.front();
    oneKey = oneKey && !event.pasted && event.key == first.key &&
             event.character == first.character && event.modifiers == first.modifiers;
  }
  for (const KeyEvent& event : events) typeKey(event, oneKey);
}

void Keyboard::takeKeysOfAWait() {
  // What the host had typed before the program began to wait piled up while it was busy: a held
  // key's auto-repeat among it is for the flush to stop. So it goes in first, as bursts of its
  // own, and the backend waits only when there was none.
  if (typedAheadPossible_) {
    events_.clear();
    machine_.backend().takeTypedAhead(events_);
    typeBurst(events_);
    if (!buffer_.empty()) return;
  }
  // Keys that arrive while the program waits are typed keys, however alike (a paste without
  // markers, a macro tool, a fast link): never a repeat that a flush drops.
  events_.clear();
  machine_.backend().waitForKeys(events_);
  for (const KeyEvent& event : events_) typeKey(event, false);
}

void Keyboard::waitForEvents() {
  // An event may send no bytes (a key programmed empty): then keep waiting.
  do {
    takeKeysOfAWait();
    if (buffer_.empty() && hostEndingSignal() != 0) endWithoutKey();
  } while (buffer_.empty());
}

void Keyboard::endWithoutKey() {
  // The host is ending the program: its ending routine runs here; a wait inside that routine
  // gets no key, and the program ends.
  machine_.serviceHostEnding();
  throw ProgramExit{128 + hostEndingSignal()};
}

[[gnu::noinline]] void Keyboard::takeTypedKeys() {
  events_.clear();
  machine_.backend().pollTypedKeys(events_);
  typeBurst(events_);
}

uint8_t Keyboard::take() {
  lastRead_ = buffer_.front();
  buffer_.pop_front();
  if (lastRead_.physical == PhysicalKey::Esc) --escBytesWaiting_;
  shiftState_ = lastRead_.modifiers;
  return lastRead_.value;
}

uint8_t Keyboard::readByteWaiting() {
  if (buffer_.empty()) waitForEvents();
  return take();
}

bool Keyboard::readByteNoWait(uint8_t& byte) {
  if (!byteWaiting()) return false;
  byte = take();
  return true;
}

void Keyboard::flush() {
  if (typedAheadPossible_) {
    events_.clear();
    machine_.backend().takeTypedAhead(events_);
    typeBurst(events_);
  }
  if (lastRead_.key == 0 || lastRead_.pasted) return;
  // The rest of the key being read stays; then the run of its repeats goes. A repeat that came
  // with other keys was typed (a fast typist, a paste without markers, a script over a slow
  // link), one that arrived while the program waited too, and one behind another key was
  // pressed again after the user let go.
  auto from = buffer_.begin();
  while (from != buffer_.end() && from->key == lastRead_.key) ++from;
  auto to = from;
  while (to != buffer_.end() && to->repeatBurst && !to->pasted &&
         to->physical == lastRead_.physical && to->character == lastRead_.character &&
         to->modifiers == lastRead_.modifiers) {
    ++to;
  }
  if (lastRead_.physical == PhysicalKey::Esc) {
    escBytesWaiting_ -= static_cast<uint32_t>(std::distance(from, to));
  }
  buffer_.erase(from, to);
}

void Keyboard::idle() {
  // One wait: the backend may come back without a key when the host screen changed size, and
  // the polling program then gets the chance to look at the new size.
  if (!buffer_.empty()) return;
  takeKeysOfAWait();
  if (buffer_.empty() && hostEndingSignal() != 0) endWithoutKey();
}

bool Keyboard::int21(Registers& regs) {
  // Direct console input without waiting first, and apart: a busy program makes it between two
  // pieces of work, and finding no key must stay cheap.
  if (regs.ah() == 0x06) {
    if (regs.dl() != 0xFF) return false;  // output: the console's
    if (buffer_.empty() && typedAheadPossible_) takeTypedKeys();
    regs.zero = buffer_.empty();
    regs.setAl(regs.zero ? 0 : take());
    return true;
  }
  return otherInput(regs);
}

[[gnu::noinline]] bool Keyboard::otherInput(Registers& regs) {
  switch (regs.ah()) {
    case 0x01: {  // input with echo
      const uint8_t byte = readByteWaiting();
      machine_.console().writeByte(byte);
      regs.setAl(byte);
      return true;
    }
    case 0x07:
    case 0x08:
      regs.setAl(readByteWaiting());
      return true;
    case 0x0B:
      regs.setAl(byteWaiting() ? 0xFF : 0x00);
      return true;
    case 0x0C: {  // flush, then the input function in AL
      flush();
      const uint8_t next = regs.al();
      if (next == 0x01 || next == 0x06 || next == 0x07 || next == 0x08) {
        regs.setAh(next);
        if (next == 0x06 && regs.dl() != 0xFF) {
          machine_.console().writeByte(regs.dl());
        } else {
          int21(regs);
        }
        regs.setAh(0x0C);
      }
      return true;
    }
    case 0x33:  // BREAK check
      if (regs.al() == 0x00) {
        regs.setDl(breakOn_ ? 1 : 0);
        return true;
      }
      if (regs.al() == 0x01) {
        breakOn_ = regs.dl() != 0;
        return true;
      }
      return false;
    default:
      return false;
  }
}

namespace {
// The part of the table that AX names: 0 all of it, 01h-0Ah F1-F10, 0Bh-14h SHIFT+F1-F10,
// 15h-1Fh the editing keys. False for other values.
bool tablePart(uint16_t ax, size_t& offset, size_t& length) {
  if (ax == 0) {
    offset = 0;
    length = FUNCTION_KEY_TABLE_BYTES;
  } else if (ax <= 20) {
    offset = (ax - 1u) * FUNCTION_KEY_ENTRY_BYTES;
    length = FUNCTION_KEY_ENTRY_BYTES;
  } else if (ax <= 31) {
    offset = EDITING_KEYS_OFFSET + (ax - 21u) * EDITING_KEY_ENTRY_BYTES;
    length = EDITING_KEY_ENTRY_BYTES;
  } else {
    return false;
  }
  return true;
}
}  // namespace

void Keyboard::copyGuest(const Registers& regs, uint8_t* bytes, size_t length, bool toGuest) {
  // In runs that stay inside the segment and inside what the address space shows contiguously.
  Memory& memory = machine_.memory();
  for (size_t done = 0; done < length;) {
    const auto offset = static_cast<uint16_t>(regs.dx + done);
    const uint32_t linear = FarAddress{regs.ds, offset}.linear() % ADDRESS_SPACE_BYTES;
    const size_t piece =
        std::min<size_t>({length - done, size_t{0x10000} - offset, memory.contiguousBytes(linear)});
    uint8_t* guest = memory.atLinear(linear);
    if (toGuest) {
      std::memcpy(guest, bytes + done, piece);
    } else {
      std::memcpy(bytes + done, guest, piece);
    }
    done += piece;
  }
}

bool Keyboard::intDC(Registers& regs) {
  size_t offset = 0, length = 0;
  switch (regs.cl()) {
    case 0x0C:  // read the table (or one key's entry) into DS:DX
      if (tablePart(regs.ax, offset, length)) copyGuest(regs, &table_.bytes[offset], length, true);
      return true;
    case 0x0D:  // write the table (or one key's entry) from DS:DX
      if (tablePart(regs.ax, offset, length)) {
        copyGuest(regs, &table_.bytes[offset], length, false);
        machine_.console().redrawKeyLine();
      }
      return true;
    case 0x0F:
      consoleMode_ = regs.ax;
      return true;
    default:
      return false;
  }
}

}  // namespace pc98
