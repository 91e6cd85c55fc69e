// The real-mode address space: 1 MiB of bytes addressed as segment × 16 + offset.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "machine/base/host_pages.h"
#include "machine/base/registers.h"

namespace pc98 {

constexpr uint32_t ADDRESS_SPACE_BYTES = 0x100000;
// The EMS page frame: four windows of 16 KiB from D000:0000.
constexpr uint32_t FRAME_LINEAR = 0xD0000;
constexpr uint32_t FRAME_WINDOW_BYTES = 0x4000;
constexpr int FRAME_WINDOWS = 4;

class Memory {
 public:
  Memory();

  // The byte at segment × 16 + offset. Addresses past 1 MiB wrap to the bottom, as real mode does
  // with A20 off. Any access of up to 64 KiB from the returned pointer stays inside host memory,
  // but it reaches the following addresses only for contiguousBytes(): an EMS window shows a
  // page's own bytes, so a pointer into it ends at the window's end. Services that move many
  // bytes for a program split their transfers there.
  uint8_t* at(uint16_t segment, uint16_t offset) {
    return atLinear(((static_cast<uint32_t>(segment) << 4) + offset) % ADDRESS_SPACE_BYTES);
  }
  uint8_t* at(FarAddress address) { return at(address.segment, address.offset); }
  // at() for an address of conventional memory, below the EMS page frame (line nodes, far data):
  // no window is looked at on the way; any other address still goes through at().
  uint8_t* atConventional(FarAddress address) {
    const uint32_t linear = (static_cast<uint32_t>(address.segment) << 4) + address.offset;
    if (linear < FRAME_LINEAR) [[likely]]
      return bytes_.get() + linear;
    return at(address);
  }
  uint8_t* atLinear(uint32_t linear) {
    const uint32_t inFrame = linear - FRAME_LINEAR;
    if (inFrame < FRAME_WINDOWS * FRAME_WINDOW_BYTES) {
      if (uint8_t* page = windows_[inFrame / FRAME_WINDOW_BYTES]) {
        return page + inFrame % FRAME_WINDOW_BYTES;
      }
      return bareFrame(inFrame);
    }
    return bytes_.get() + linear;
  }
  uint32_t contiguousBytes(uint32_t linear) const;

  // The EMS driver shows a page's own bytes in a window (nullptr: the frame's own bytes). The
  // page's storage must stay addressable for 64 KiB from its start.
  void setWindow(int window, uint8_t* page) { windows_[window] = page; }
  // A window's own bytes (shown while nothing is mapped there) must read FFh again: the EMS
  // driver unmapped a page. They are made so when a pointer to them is next handed out, and only
  // if one was handed out since they last were, so unmapping costs nothing by itself (a program
  // that frees many pages at its end reaches the bare frame between the frees only to read it).
  void blankOwnBytesLater(int window) {
    if (ownBytesReached_[window]) ownBytesStale_[window] = true;
    ownBytesReached_[window] = false;
  }

  // Little-endian words and far pointers (offset word, then segment word), as the 8086 stores them.
  uint16_t word(uint16_t segment, uint16_t offset);
  void setWord(uint16_t segment, uint16_t offset, uint16_t value);
  FarAddress farAddress(uint16_t segment, uint16_t offset);
  void setFarAddress(uint16_t segment, uint16_t offset, FarAddress value);

 private:
  // Zeroed host pages, given lazily: start-up touches only what the machine lays out.
  HostPages bytes_;
  // The frame's own bytes at `inFrame` (a window with nothing mapped); out of line, so that
  // at() stays small where it is inlined.
  uint8_t* bareFrame(uint32_t inFrame);
  uint8_t* windowOwnBytes(uint32_t window) {
    return bytes_.get() + FRAME_LINEAR + window * FRAME_WINDOW_BYTES;
  }

  std::array<uint8_t*, FRAME_WINDOWS> windows_{};
  // A pointer to a window's own bytes was handed out since they were last made FFh (they start
  // as zeros).
  std::array<bool, FRAME_WINDOWS> ownBytesReached_{true, true, true, true};
  std::array<bool, FRAME_WINDOWS> ownBytesStale_{};  // to be made FFh before they are reached
};

}  // namespace pc98
