/*
 * Writes command and parameter bytes to the machine's ports and checks what they do to the cursor,
 * the buzzer and the log of writes. A command goes to port 62h first and its parameters follow on
 * port 60h, so their meaning depends on the command before them.
 */
#include <gtest/gtest.h>

#include "machine/ports.h"
#include "machine/text_screen.h"
#include "support/test_machine.h"

using testing_support::TestMachine;

TEST(Ports, CursorFormCommandSetsTheCursorShape) {
  struct Case {
    const char* name;
    uint8_t second, third;
    uint8_t firstLine, lastLine;
    bool blinking;
  };
  const Case cases[] = {
      {"full block", 0x00, 0x7B, 0, 15, true},
      {"lower half", 0x08, 0x7B, 8, 15, true},
      {"steady (recording)", 0x28, 0x7B, 8, 15, false},
  };
  for (const Case& c : cases) {
    TestMachine t;
    pc98::Machine& m = *t.machine;
    EXPECT_EQ(m.portIn(0x60) & 0x02, 0) << "the controller is always ready";
    m.portOut(0x62, 0x4B);
    m.portOut(0x60, 0x8F);
    m.portOut(0x60, c.second);
    m.portOut(0x60, c.third);
    const pc98::CursorState& cursor = m.screen().cursor();
    EXPECT_EQ(cursor.firstLine, c.firstLine) << c.name;
    EXPECT_EQ(cursor.lastLine, c.lastLine) << c.name;
    EXPECT_EQ(cursor.blinking, c.blinking) << c.name;
    EXPECT_EQ(m.ports().writes(),
              (std::vector<pc98::PortWrite>{
                  {0x62, 0x4B}, {0x60, 0x8F}, {0x60, c.second}, {0x60, c.third}}))
        << c.name;
  }
}

TEST(Ports, OtherCommandsLeaveTheCursorAndTheBuzzerFollowsPort37) {
  TestMachine t;
  pc98::Machine& m = *t.machine;
  m.portOut(0x62, 0x0D);  // display on: no parameters expected
  m.portOut(0x60, 0x08);
  m.portOut(0x60, 0x00);
  m.portOut(0x60, 0x00);
  EXPECT_EQ(m.screen().cursor().firstLine, 0);
  EXPECT_EQ(t.backend.cursorChanges, 0);

  m.portOut(0x37, 0x06);
  EXPECT_TRUE(m.ports().buzzerOn());
  m.portOut(0x37, 0x07);
  EXPECT_FALSE(m.ports().buzzerOn());
  EXPECT_EQ(m.ports().writes().size(), 6u);
}
