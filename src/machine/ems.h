// The LIM EMS driver (interrupt 67h): logical pages of 16 KiB under handles, seen through a
// 64 KiB page frame of four physical pages at EMS_FRAME_SEGMENT.
//
// Mapping is by reference, as on the real machine: a physical page shows the logical page's own
// bytes (the machine memory's window points at them), so a map copies nothing and the same page
// in two physical pages is one page seen twice. The pages live in one pool, each with the 64 KiB
// behind it addressable. A physical page with nothing mapped reads FFh.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "machine/base/host_pages.h"
#include "machine/base/registers.h"

namespace pc98 {

class Machine;

constexpr uint16_t EMS_FRAME_SEGMENT = 0xD000;
constexpr uint16_t EMS_PAGE_BYTES = 0x4000;
constexpr int EMS_PHYSICAL_PAGES = 4;
constexpr uint16_t EMS_MAX_PAGES = 2048;
constexpr int EMS_MAX_HANDLE = 0xFE;  // handles 1..FEh; 0 is the system's and never handed out

// LIM status codes returned in AH.
enum EmsStatus : uint8_t {
  EMS_OK = 0x00,
  EMS_INTERNAL_ERROR = 0x80,
  EMS_INVALID_HANDLE = 0x83,
  EMS_UNDEFINED_FUNCTION = 0x84,
  EMS_NO_MORE_HANDLES = 0x85,
  EMS_NOT_ENOUGH_TOTAL_PAGES = 0x87,
  EMS_NOT_ENOUGH_FREE_PAGES = 0x88,
  EMS_ZERO_PAGES = 0x89,
  EMS_LOGICAL_PAGE_OUT_OF_RANGE = 0x8A,
  EMS_PHYSICAL_PAGE_OUT_OF_RANGE = 0x8B,
};

class Ems {
 public:
  explicit Ems(Machine& machine);
  // Without a driver (no pages configured) the call is the bare IRET of the vector: registers
  // come back unchanged.
  void int67(Registers& regs);

  bool present() const { return totalPages_ != 0; }
  uint16_t unallocatedPages() const { return static_cast<uint16_t>(totalPages_ - allocatedPages_); }
  int openHandles() const;

 private:
  struct Handle {
    bool open = false;
    std::vector<uint16_t> slots;  // pool slot of each logical page
    uint16_t pages() const { return static_cast<uint16_t>(slots.size()); }
  };
  struct Mapping {
    uint8_t handle = 0;  // 0: nothing mapped
    uint16_t page = 0;
  };

  uint8_t allocate(uint16_t pages, uint16_t& handle);
  uint8_t map(uint8_t physical, uint16_t logical, uint16_t handle);
  uint8_t deallocate(uint16_t handle);
  bool validHandle(uint16_t handle) const;
  uint8_t* slotBytes(uint16_t slot) {
    return slot < SMALL_SLOTS
               ? smallPool_.get() + size_t{slot} * EMS_PAGE_BYTES
               : pool_.get() + static_cast<size_t>(slot - SMALL_SLOTS) * EMS_PAGE_BYTES;
  }
  void unmapFramePage(int physical);

  Machine& machine_;
  uint16_t totalPages_ = 0;
  uint16_t allocatedPages_ = 0;
  std::array<Handle, EMS_MAX_HANDLE + 1> handles_;
  std::array<Mapping, EMS_PHYSICAL_PAGES> frame_;
  // The slots handed out first live on small host pages: a short text needs a page or two,
  // and its first touch of a huge page would clear 2 MiB for them. The others are on huge
  // pages. Each pool is its slots of 16 KiB and a 64 KiB guard, zeroed lazily by the host.
  static constexpr uint16_t SMALL_SLOTS = 4;
  HostPages smallPool_;
  HostPages pool_;
  std::vector<uint16_t> freeSlots_;  // taken from the back
  std::vector<bool> slotHandedOut_;
};

}  // namespace pc98
