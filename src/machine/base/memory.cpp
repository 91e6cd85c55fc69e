#include "machine/base/memory.h"

#include <cstring>
#include <new>

namespace pc98 {

namespace {
constexpr uint32_t GUARD_BYTES = 0x10000;
}

Memory::Memory() : bytes_(allocateHostPages(ADDRESS_SPACE_BYTES + GUARD_BYTES, false)) {}

uint32_t Memory::contiguousBytes(uint32_t linear) const {
  linear %= ADDRESS_SPACE_BYTES;
  if (linear < FRAME_LINEAR) return FRAME_LINEAR - linear;
  const uint32_t inFrame = linear - FRAME_LINEAR;
  if (inFrame < FRAME_WINDOWS * FRAME_WINDOW_BYTES) {
    return FRAME_WINDOW_BYTES - inFrame % FRAME_WINDOW_BYTES;
  }
  return ADDRESS_SPACE_BYTES + GUARD_BYTES - linear;
}

uint8_t* Memory::bareFrame(uint32_t inFrame) {
  const uint32_t window = inFrame / FRAME_WINDOW_BYTES;
  uint8_t* const reached = bytes_.get() + FRAME_LINEAR + inFrame;
  ownBytesReached_[window] = true;  // may be written
  if (!ownBytesStale_[window]) return reached;
  ownBytesStale_[window] = false;
  uint8_t* const bytes = windowOwnBytes(window);
  // Mostly nothing wrote them (a program reads the bare frame to see what is mapped), and a
  // look costs less than a fill: every byte equals the next and the first is FFh.
  const bool blank = bytes[0] == 0xFF && std::memcmp(bytes, bytes + 1, FRAME_WINDOW_BYTES - 1) == 0;
  if (!blank) std::memset(bytes, 0xFF, FRAME_WINDOW_BYTES);
  return reached;
}

uint16_t Memory::word(uint16_t segment, uint16_t offset) {
  const uint8_t* p = at(segment, offset);
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

void Memory::setWord(uint16_t segment, uint16_t offset, uint16_t value) {
  uint8_t* p = at(segment, offset);
  p[0] = static_cast<uint8_t>(value);
  p[1] = static_cast<uint8_t>(value >> 8);
}

FarAddress Memory::farAddress(uint16_t segment, uint16_t offset) {
  return {word(segment, static_cast<uint16_t>(offset + 2)), word(segment, offset)};
}

void Memory::setFarAddress(uint16_t segment, uint16_t offset, FarAddress value) {
  setWord(segment, offset, value.offset);
  setWord(segment, static_cast<uint16_t>(offset + 2), value.segment);
}

}  // namespace pc98
