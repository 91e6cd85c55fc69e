#include "machine/ems.h"

#include <gtest/gtest.h>

#include <cstring>

#include "machine/base/memory.h"
#include "machine/files/dos_fixture.h"
#include "support/test_machine.h"

namespace {

using pc98::Registers;
using testing_support::TestMachine;

pc98::MachineSettings withEms(uint16_t pages) {
  pc98::MachineSettings settings;
  settings.emsPages = pages;
  return settings;
}

Registers ems(pc98::Machine& machine, uint16_t ax, uint16_t bx = 0, uint16_t dx = 0) {
  Registers regs;
  regs.ax = ax;
  regs.bx = bx;
  regs.dx = dx;
  machine.interrupt(0x67, regs);
  return regs;
}

uint16_t allocate(pc98::Machine& machine, uint16_t pages) {
  Registers regs = ems(machine, 0x4300, pages);
  EXPECT_EQ(regs.ah(), 0) << "allocating " << pages;
  return regs.dx;
}

void map(pc98::Machine& machine, uint8_t physical, uint16_t logical, uint16_t handle) {
  EXPECT_EQ(ems(machine, static_cast<uint16_t>(0x4400 | physical), logical, handle).ah(), 0);
}

uint8_t* frame(pc98::Machine& machine, int physical) {
  return machine.farPointer(pc98::EMS_FRAME_SEGMENT, static_cast<uint16_t>(physical * 0x4000));
}

// How a program finds the driver: vector 67h, then the name at offset 10 of its segment.
bool driverNamed(pc98::Machine& machine) {
  Registers regs;
  regs.ax = 0x3567;
  machine.interrupt(0x21, regs);
  return std::memcmp(machine.farPointer(regs.es, 10), "EMMXXXX0", 8) == 0;
}

TEST(Ems, DriverIsFoundThroughVector67OnlyWhenPresent) {
  TestMachine present(withEms(16));
  EXPECT_TRUE(driverNamed(*present.machine));
  TestMachine absent(withEms(0));
  EXPECT_FALSE(driverNamed(*absent.machine));
  // Calling it anyway is a bare IRET.
  Registers regs = ems(*absent.machine, 0x4300, 1);
  EXPECT_EQ(regs.ax, 0x4300);
}

TEST(Ems, StatusFrameAndPageCounts) {
  TestMachine t(withEms(16));
  pc98::Machine& m = *t.machine;
  EXPECT_EQ(ems(m, 0x4000).ah(), 0);
  Registers frameRegs = ems(m, 0x4100);
  EXPECT_EQ(frameRegs.ah(), 0);
  EXPECT_EQ(frameRegs.bx, pc98::EMS_FRAME_SEGMENT);
  allocate(m, 5);
  Registers counts = ems(m, 0x4200);
  EXPECT_EQ(counts.bx, 11);
  EXPECT_EQ(counts.dx, 16);
  EXPECT_EQ(ems(m, 0x4600).al(), 0x40);
}

TEST(Ems, BytesGoThroughTheFrameBothWaysAndSurviveRemapping) {
  TestMachine t(withEms(16));
  pc98::Machine& m = *t.machine;
  const uint16_t a = allocate(m, 2);
  const uint16_t b = allocate(m, 1);
  map(m, 0, 0, a);
  std::memset(frame(m, 0), 0x11, 0x4000);
  map(m, 0, 1, a);
  EXPECT_EQ(frame(m, 0)[0], 0);  // a fresh page
  std::memset(frame(m, 0), 0x22, 0x4000);
  map(m, 0, 0, b);
  frame(m, 0)[100] = 0x33;

  map(m, 1, 0, a);  // the first page, now in another physical page
  EXPECT_EQ(frame(m, 1)[0], 0x11);
  EXPECT_EQ(frame(m, 1)[0x3FFF], 0x11);
  map(m, 2, 1, a);
  EXPECT_EQ(frame(m, 2)[0x2000], 0x22);
  map(m, 0, 0, a);  // the same page in two windows shows the latest bytes
  EXPECT_EQ(frame(m, 0)[0], 0x11);
  map(m, 3, 0, b);
  EXPECT_EQ(frame(m, 3)[100], 0x33);

  // Mapping what is already mapped keeps what was written through the frame.
  frame(m, 3)[5] = 0x44;
  map(m, 3, 0, b);
  EXPECT_EQ(frame(m, 3)[5], 0x44);
}

// Every page keeps its own bytes, whichever host memory holds it (the first pages handed out
// live apart from the rest).
TEST(Ems, EveryPageKeepsItsOwnBytesToItsLastByte) {
  TestMachine t(withEms(12));
  pc98::Machine& m = *t.machine;
  const uint16_t handle = allocate(m, 12);
  for (uint16_t page = 0; page < 12; ++page) {
    map(m, static_cast<uint8_t>(page % 4), page, handle);
    std::memset(frame(m, page % 4), 0x40 + page, 0x4000);
  }
  for (uint16_t page = 0; page < 12; ++page) {
    map(m, 3, page, handle);
    EXPECT_EQ(frame(m, 3)[0], 0x40 + page) << "page " << page;
    EXPECT_EQ(frame(m, 3)[0x3FFF], 0x40 + page) << "page " << page;
  }
}

TEST(Ems, UnmappedOrFreedPagesReadFF) {
  TestMachine t(withEms(4));
  pc98::Machine& m = *t.machine;
  EXPECT_EQ(frame(m, 0)[2], 0xFF);
  const uint16_t handle = allocate(m, 1);
  map(m, 0, 0, handle);
  frame(m, 0)[2] = 0x01;
  map(m, 0, 0xFFFF, handle);
  EXPECT_EQ(frame(m, 0)[2], 0xFF);
  map(m, 0, 0, handle);
  EXPECT_EQ(frame(m, 0)[2], 0x01);  // unmapping kept the page's bytes
  EXPECT_EQ(ems(m, 0x4500, 0, handle).ah(), 0);
  EXPECT_EQ(frame(m, 0)[2], 0xFF);
  EXPECT_EQ(ems(m, 0x4200).bx, 4);
  // The freed page's bytes are gone when it is handed out again.
  const uint16_t again = allocate(m, 4);
  for (uint16_t page = 0; page < 4; ++page) {
    map(m, 0, page, again);
    EXPECT_EQ(frame(m, 0)[2], 0) << "page " << page;
  }
}

// Bytes a program writes into the bare frame are not kept: a page mapped there shows its own
// bytes, and after an unmap or a free the window reads FFh again, in every window and to its end.
TEST(Ems, WritesIntoTheBareFrameAreGoneOnceAPageWasMappedThere) {
  TestMachine t(withEms(8));
  pc98::Machine& m = *t.machine;
  const uint16_t handle = allocate(m, 4);
  for (uint8_t physical = 0; physical < 4; ++physical) {
    SCOPED_TRACE(testing::Message() << "window " << int(physical));
    for (bool byFree : {false, true}) {
      const uint16_t owner = byFree ? allocate(m, 1) : handle;
      frame(m, physical)[0] = 0x5A;
      frame(m, physical)[0x3FFF] = 0x5A;
      map(m, physical, 0, owner);
      EXPECT_EQ(frame(m, physical)[0x3FFF], 0);  // the fresh page, not the bytes written before
      if (byFree) {
        EXPECT_EQ(ems(m, 0x4500, 0, owner).ah(), 0);
      } else {
        map(m, physical, 0xFFFF, owner);
      }
      EXPECT_EQ(frame(m, physical)[0], 0xFF);
      EXPECT_EQ(frame(m, physical)[0x3FFF], 0xFF);
    }
  }
}

// A window shows the page itself: a pointer taken before other windows change still reaches it,
// and a DOS transfer through the frame splits where the next window shows another page.
TEST(Ems, WindowsShowThePagesThemselvesAndDosTransfersSplitAtWindowEnds) {
  dos_fixture::DosMachine d;
  pc98::Machine& m = d.m;
  const uint16_t handle = allocate(m, 2);
  map(m, 0, 1,
      handle);  // the pages in reverse order: a transfer running on would hit the wrong one
  map(m, 1, 0, handle);
  uint8_t* window0 = frame(m, 0);
  map(m, 2, 0, handle);
  window0[7] = 0x5A;
  EXPECT_EQ(frame(m, 0)[7], 0x5A);

  std::string text(0x5000, '\0');
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 23);
  dos_fixture::writeHostFile(d.host("in.bin"), text);
  const uint16_t in = d.open("IN.BIN");
  Registers read;
  read.ax = 0x3F00;
  read.bx = in;
  read.cx = 0x5000;
  read.ds = pc98::EMS_FRAME_SEGMENT;
  read.dx = 0x2000;
  m.interrupt(0x21, read);
  ASSERT_FALSE(read.carry);
  EXPECT_EQ(read.ax, 0x5000);
  d.close(in);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(frame(m, 0)) + 0x2000, 0x2000),
            text.substr(0, 0x2000));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(frame(m, 1)), 0x3000), text.substr(0x2000));
  EXPECT_EQ(frame(m, 2)[0], static_cast<uint8_t>(text[0x2000])) << "window 2 shows the same page";

  Registers create = d.call(0x3C00, "OUT.BIN");
  ASSERT_FALSE(create.carry);
  Registers write = read;
  write.ax = 0x4000;
  write.bx = create.ax;
  m.interrupt(0x21, write);
  ASSERT_FALSE(write.carry);
  EXPECT_EQ(write.ax, 0x5000);
  d.close(create.ax);
  EXPECT_EQ(dos_fixture::readHostFile(d.host("out.bin")), text);
}

TEST(Ems, Errors) {
  TestMachine t(withEms(8));
  pc98::Machine& m = *t.machine;
  const uint16_t handle = allocate(m, 2);
  struct Case {
    const char* name;
    uint16_t ax, bx, dx;
    uint8_t status;
  } cases[] = {
      {"map with an unknown handle", 0x4400, 0, 0x77, 0x83},
      {"map with handle 0", 0x4400, 0, 0, 0x83},
      {"logical page past the end", 0x4400, 2, handle, 0x8A},
      {"physical page 4", 0x4404, 0, handle, 0x8B},
      {"more than the total", 0x4300, 9, 0, 0x87},
      {"more than the free pages", 0x4300, 7, 0, 0x88},
      {"deallocate an unknown handle", 0x4500, 0, 0x33, 0x83},
      {"undefined function", 0x7000, 0, 0, 0x84},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ems(m, c.ax, c.bx, c.dx).ah(), c.status) << c.name;
  }
  EXPECT_EQ(ems(m, 0x4500, 0, handle).ah(), 0);
  EXPECT_EQ(ems(m, 0x4500, 0, handle).ah(), 0x83) << "deallocated twice";
  EXPECT_EQ(ems(m, 0x4400, 0, handle).ah(), 0x83) << "map a deallocated handle";
}

TEST(Ems, At254HandlesTheNextIsRefusedAndHandlesStayBelow100h) {
  TestMachine t(withEms(300));
  pc98::Machine& m = *t.machine;
  uint16_t last = 0;
  for (int i = 0; i < 254; ++i) {
    last = allocate(m, 1);
    ASSERT_GE(last, 1);
    ASSERT_LT(last, 0x100);
  }
  EXPECT_EQ(ems(m, 0x4300, 1).ah(), 0x85);
  EXPECT_EQ(ems(m, 0x4500, 0, last).ah(), 0);
  EXPECT_EQ(allocate(m, 1), last);  // a freed handle is handed out again
}

}  // namespace
