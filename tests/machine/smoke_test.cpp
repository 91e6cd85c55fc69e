/*
 * Checks that setting AH leaves the low half of AX alone.
 */
#include <gtest/gtest.h>

#include "machine/base/registers.h"

TEST(Registers, ByteHalves) {
  pc98::Registers regs;
  regs.ax = 0x1234;
  regs.setAh(0xAB);
  EXPECT_EQ(regs.ax, 0xAB34);
  EXPECT_EQ(regs.al(), 0x34);
}
