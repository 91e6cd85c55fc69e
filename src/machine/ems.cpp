#include "machine/ems.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "machine/base/memory.h"
#include "machine/dos_core.h"
#include "machine/machine.h"

namespace pc98 {

namespace {
constexpr uint16_t EMS_DEVICE_ENTRY = 0x12;  // the driver's interrupt entry, after its header
constexpr char EMS_DEVICE_NAME[] = "EMMXXXX0";
constexpr size_t ADDRESS_GUARD_BYTES = 0x10000;  // Memory::at's promise for a pointer into a page
}  // namespace

Ems::Ems(Machine& machine) : machine_(machine) {
  totalPages_ = std::min(machine.settings().emsPages, EMS_MAX_PAGES);
  if (!present()) return;  // the vector keeps DOS's stub, which leads to no driver name
  Memory& memory = machine_.memory();
  // A character device header, as EMS drivers have: programs find the driver by reading the
  // vector and comparing the name at offset 10 of its segment.
  memory.setFarAddress(EMS_DEVICE_SEGMENT, 0, {0xFFFF, 0xFFFF});
  memory.setWord(EMS_DEVICE_SEGMENT, 4, 0xC000);
  memory.setWord(EMS_DEVICE_SEGMENT, 6, EMS_DEVICE_ENTRY);
  memory.setWord(EMS_DEVICE_SEGMENT, 8, EMS_DEVICE_ENTRY);
  std::memcpy(memory.at(EMS_DEVICE_SEGMENT, 10), EMS_DEVICE_NAME, 8);
  *memory.at(EMS_DEVICE_SEGMENT, EMS_DEVICE_ENTRY) = 0xCF;  // IRET
  machine_.dos().setVector(0x67, {EMS_DEVICE_SEGMENT, EMS_DEVICE_ENTRY});
  const uint16_t small = std::min(totalPages_, SMALL_SLOTS);
  smallPool_ = allocateHostPages(size_t{small} * EMS_PAGE_BYTES + ADDRESS_GUARD_BYTES, false);
  if (totalPages_ > small) {
    pool_ = allocateHostPages(
        static_cast<size_t>(totalPages_ - small) * EMS_PAGE_BYTES + ADDRESS_GUARD_BYTES, true);
  }
  freeSlots_.reserve(totalPages_);
  slotHandedOut_.assign(totalPages_, false);
  for (uint16_t slot = totalPages_; slot > 0; --slot) freeSlots_.push_back(slot - 1);
  for (int physical = 0; physical < EMS_PHYSICAL_PAGES; ++physical) unmapFramePage(physical);
}

int Ems::openHandles() const {
  return static_cast<int>(
      std::count_if(handles_.begin(), handles_.end(), [](const Handle& h) { return h.open; }));
}

bool Ems::validHandle(uint16_t handle) const {
  return handle >= 1 && handle <= EMS_MAX_HANDLE && handles_[handle].open;
}

void Ems::unmapFramePage(int physical) {
  frame_[physical] = {};
  Memory& memory = machine_.memory();
  memory.setWindow(physical, nullptr);
  memory.blankOwnBytesLater(physical);  // the bare frame reads FFh
}

uint8_t Ems::allocate(uint16_t pages, uint16_t& handle) {
  if (pages == 0) return EMS_ZERO_PAGES;
  if (pages > totalPages_) return EMS_NOT_ENOUGH_TOTAL_PAGES;
  if (pages > unallocatedPages()) return EMS_NOT_ENOUGH_FREE_PAGES;
  for (uint16_t candidate = 1; candidate <= EMS_MAX_HANDLE; ++candidate) {
    Handle& h = handles_[candidate];
    if (h.open) continue;
    h.open = true;
    h.slots.resize(pages);
    for (uint16_t& slot : h.slots) {
      slot = freeSlots_.back();
      freeSlots_.pop_back();
      // A slot never handed out is still as the host zeroed it.
      if (slotHandedOut_[slot]) std::memset(slotBytes(slot), 0, EMS_PAGE_BYTES);
      slotHandedOut_[slot] = true;
    }
    allocatedPages_ = static_cast<uint16_t>(allocatedPages_ + pages);
    handle = candidate;
    return EMS_OK;
  }
  return EMS_NO_MORE_HANDLES;
}

uint8_t Ems::map(uint8_t physical, uint16_t logical, uint16_t handle) {
  if (!validHandle(handle)) return EMS_INVALID_HANDLE;
  if (physical >= EMS_PHYSICAL_PAGES) return EMS_PHYSICAL_PAGE_OUT_OF_RANGE;
  Mapping& mapping = frame_[physical];
  if (logical == 0xFFFF) {
    unmapFramePage(physical);
    return EMS_OK;
  }
  Handle& h = handles_[handle];
  if (logical >= h.pages()) return EMS_LOGICAL_PAGE_OUT_OF_RANGE;
  if (mapping.handle == handle && mapping.page == logical) return EMS_OK;
  machine_.memory().setWindow(physical, slotBytes(h.slots[logical]));
  mapping = {static_cast<uint8_t>(handle), logical};
  return EMS_OK;
}

uint8_t Ems::deallocate(uint16_t handle) {
  if (!validHandle(handle)) return EMS_INVALID_HANDLE;
  for (int physical = 0; physical < EMS_PHYSICAL_PAGES; ++physical) {
    if (frame_[physical].handle == handle) unmapFramePage(physical);
  }
  Handle& h = handles_[handle];
  allocatedPages_ = static_cast<uint16_t>(allocatedPages_ - h.pages());
  freeSlots_.insert(freeSlots_.end(), h.slots.rbegin(), h.slots.rend());
  h.open = false;
  h.slots = {};
  return EMS_OK;
}

void Ems::int67(Registers& regs) {
  if (!present()) return;
  uint8_t status = EMS_OK;
  switch (regs.ah()) {
    case 0x40:  // get status
      break;
    case 0x41:  // page frame segment
      regs.bx = EMS_FRAME_SEGMENT;
      break;
    case 0x42:  // unallocated and total pages
      regs.bx = unallocatedPages();
      regs.dx = totalPages_;
      break;
    case 0x43: {  // allocate BX pages
      uint16_t handle = 0;
      status = allocate(regs.bx, handle);
      if (status == EMS_OK) regs.dx = handle;
      break;
    }
    case 0x44:  // map logical page BX of handle DX into physical page AL
      status = map(regs.al(), regs.bx, regs.dx);
      break;
    case 0x45:  // deallocate handle DX
      status = deallocate(regs.dx);
      break;
    case 0x46:  // version 4.0
      regs.setAl(0x40);
      break;
    case 0x4B:  // open handles
      regs.bx = static_cast<uint16_t>(openHandles());
      break;
    case 0x4C:  // pages of handle DX
      if (validHandle(regs.dx)) {
        regs.bx = handles_[regs.dx].pages();
      } else {
        status = EMS_INVALID_HANDLE;
      }
      break;
    default:
      status = EMS_UNDEFINED_FUNCTION;
      break;
  }
  regs.setAh(status);
}

}  // namespace pc98
