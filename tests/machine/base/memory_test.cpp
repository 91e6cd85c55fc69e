#include "machine/base/memory.h"

#include <gtest/gtest.h>

#include <cstring>

#include "support/test_machine.h"

namespace {

TEST(Memory, SegmentAndOffsetMeetAtTheSameLinearByte) {
  testing_support::TestMachine t;
  pc98::Memory& memory = t.machine->memory();
  *memory.at(0x1234, 0x0005) = 0x5A;
  EXPECT_EQ(*memory.at(0x1000, 0x2345), 0x5A);
  EXPECT_EQ(t.machine->farPointer(0x1234, 0x0005), memory.at(0x1000, 0x2345));
}

// The short way for conventional memory lands where at() does, and any other address (an EMS
// window with a page in it, the bare frame, the top that wraps) still goes through at().
TEST(Memory, TheConventionalWayLandsWhereAtDoes) {
  testing_support::TestMachine t;
  pc98::Memory& memory = t.machine->memory();
  uint8_t page[0x4000 + 0x10000] = {};
  memory.setWindow(1, page);
  for (const pc98::FarAddress address : {pc98::FarAddress{0x0000, 0x0000},
                                         {0x1234, 0x0005},
                                         {0x9FFF, 0x000F},
                                         {0xCFFF, 0x000F},
                                         {0xD000, 0x0000},
                                         {0xD400, 0x0010},
                                         {0xE000, 0x0000},
                                         {0xFFFF, 0x0010}}) {
    EXPECT_EQ(memory.atConventional(address), memory.at(address))
        << std::hex << address.segment << ":" << address.offset;
  }
  EXPECT_EQ(memory.atConventional({0xD400, 0x0010}), page + 0x10);
  memory.setWindow(1, nullptr);
}

TEST(Memory, AddressesPastOneMebibyteWrapAndLongAccessesStayInBounds) {
  testing_support::TestMachine t;
  pc98::Memory& memory = t.machine->memory();
  EXPECT_EQ(memory.at(0xFFFF, 0x0010), memory.at(0x0000, 0x0000));
  // A 64 KiB access from the highest address must be addressable (the sanitizer checks).
  uint8_t* top = memory.at(0xFFFF, 0x000F);
  std::memset(top, 0xAA, 0x10000);
  EXPECT_EQ(top[0xFFFF], 0xAA);
}

TEST(Memory, WordsAndFarAddressesAreLittleEndian) {
  testing_support::TestMachine t;
  pc98::Memory& memory = t.machine->memory();
  memory.setFarAddress(0x2000, 4, {0xBEEF, 0x1234});
  EXPECT_EQ(*memory.at(0x2000, 4), 0x34);
  EXPECT_EQ(*memory.at(0x2000, 7), 0xBE);
  EXPECT_EQ(memory.word(0x2000, 6), 0xBEEF);
  EXPECT_EQ(memory.farAddress(0x2000, 4), (pc98::FarAddress{0xBEEF, 0x1234}));
}

}  // namespace
