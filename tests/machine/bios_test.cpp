/*
 * Sends interrupts to a fresh machine with hand-set registers and checks the answers in those
 * registers, in the screen and BIOS state and in the test backend.
 */
#include <gtest/gtest.h>

#include "machine/bios.h"
#include "machine/text_screen.h"
#include "support/test_machine.h"

using pc98::Registers;
using testing_support::TestMachine;

TEST(Bios, CursorDisplayAndGraphicsRequests) {
  TestMachine t;
  Registers regs;
  regs.ax = 0x1200;
  t.machine->interrupt(0x18, regs);
  EXPECT_FALSE(t.machine->screen().cursorOnScreen());
  regs.ax = 0x1100;
  t.machine->interrupt(0x18, regs);
  EXPECT_TRUE(t.machine->screen().cursorOnScreen());
  EXPECT_EQ(t.backend.cursorChanges, 2);

  regs.ax = 0x4100;
  t.machine->interrupt(0x18, regs);
  EXPECT_FALSE(t.machine->bios().graphicsShown());
  regs.ax = 0x4200;
  regs.cx = 0xC000;
  t.machine->interrupt(0x18, regs);
  EXPECT_EQ(t.machine->bios().graphicsMode(), 0xC0);
}

TEST(Bios, ShiftStatusIsThatOfTheKeyBeingRead) {
  TestMachine t;
  // Both keys wait from the start with different modifiers, so a status taken from the newest key
  // would already show Shift after 'a' is read.
  t.backend.keys = {{pc98::PhysicalKey::Character, 'a', pc98::MOD_CTRL | pc98::MOD_GRPH},
                    {pc98::PhysicalKey::Character, 'b', pc98::MOD_SHIFT}};
  Registers regs;
  regs.ax = 0x0700;
  t.machine->interrupt(0x21, regs);
  EXPECT_EQ(regs.al(), 'a');
  Registers shift;
  shift.ax = 0x0200;
  t.machine->interrupt(0x18, shift);
  EXPECT_EQ(shift.al(), pc98::MOD_CTRL | pc98::MOD_GRPH);
  regs.ax = 0x0700;
  t.machine->interrupt(0x21, regs);
  // The last answer came back in AL, so the request is loaded afresh.
  shift.ax = 0x0200;
  t.machine->interrupt(0x18, shift);
  EXPECT_EQ(shift.al(), pc98::MOD_SHIFT);
}
