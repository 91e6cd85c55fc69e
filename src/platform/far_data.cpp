/*
 * Hands out zeroed blocks of one segment in ascending order; single blocks are never given back.
 */
#include "platform/far_data.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "machine/program_interface.h"

namespace {
uint32_t reservedBytes = 0;
}

FarAddress farDataReserve(uint16_t bytes) {
  Registers regs;
  regs.ax = 0x6200;  // get PSP segment: the data segment follows it
  callInterrupt(0x21, regs);
  const uint16_t dataSegment = static_cast<uint16_t>(regs.bx + 0x10);
  // The sum is 32 bits wide: 5 becomes 6, and 65535 becomes 65536 instead of wrapping to 0.
  const uint32_t size = (bytes + 1u) & ~1u;
  if (reservedBytes + size > pc98::PROGRAM_DATA_PARAGRAPHS * 16u) {
    std::fprintf(stderr, "far data segment overflow\n");
    std::abort();
  }
  FarAddress address{dataSegment, static_cast<uint16_t>(reservedBytes)};
  std::memset(farPtr(address), 0, size);
  reservedBytes += size;
  return address;
}

void farDataReset() {
  // Addresses handed out earlier will overlap the next reservations, which zero those bytes again.
  reservedBytes = 0;
}
