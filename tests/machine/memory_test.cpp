/*
 * Checks how segment and offset pairs map to bytes of the machine's memory, where they wrap, and
 * how far addresses are laid out there.
 */
#include "machine/memory.h"

#include <gtest/gtest.h>

#include <cstring>

#include "support/test_machine.h"

namespace {

TEST(Memory, SegmentAndOffsetMeetAtTheSameLinearByte) {
  testing_support::TestMachine t;
  pc98::Memory& memory = t.machine->memory();
  *memory.at(0x1234, 0x0005) = 0x5A;
  // Both pairs give segment * 16 + offset = 12345h.
  EXPECT_EQ(*memory.at(0x1000, 0x2345), 0x5A);
  EXPECT_EQ(t.machine->farPointer(0x1234, 0x0005), memory.at(0x1000, 0x2345));
}

TEST(Memory, AddressesPastOneMebibyteWrapAndLongAccessesStayInBounds) {
  testing_support::TestMachine t;
  pc98::Memory& memory = t.machine->memory();
  // FFFF0h + 10h is 100000h, which wraps to 0.
  EXPECT_EQ(memory.at(0xFFFF, 0x0010), memory.at(0x0000, 0x0000));
  // A 64 KiB access from the highest address must be addressable (the sanitizer checks).
  uint8_t* top = memory.at(0xFFFF, 0x000F);
  // Unlike at(), the plain host pointer does not wrap: the fill runs from FFFFFh to 10FFFEh.
  std::memset(top, 0xAA, 0x10000);
  EXPECT_EQ(top[0xFFFF], 0xAA);
}

TEST(Memory, WordsAndFarAddressesAreLittleEndian) {
  testing_support::TestMachine t;
  pc98::Memory& memory = t.machine->memory();
  memory.setFarAddress(0x2000, 4, {0xBEEF, 0x1234});
  // The offset word comes before the segment word: 34h 12h EFh BEh from offset 4.
  EXPECT_EQ(*memory.at(0x2000, 4), 0x34);
  EXPECT_EQ(*memory.at(0x2000, 7), 0xBE);
  EXPECT_EQ(memory.word(0x2000, 6), 0xBEEF);
  EXPECT_EQ(memory.farAddress(0x2000, 4), (pc98::FarAddress{0xBEEF, 0x1234}));
}

}  // namespace
