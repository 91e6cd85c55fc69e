/*
 * Runs the headless backend against a real machine and compares its text dumps and key events with
 * fixed expectations. A fixture parses a key script, hands the steps to the backend and makes its
 * machine the current one. Tests write cells straight into the machine's planes, then tell the
 * backend which cells to show. A dump reflects only what was shown, so a plane write without that
 * call must leave the dump unchanged.
 */
#include "host/headless/headless_backend.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "machine/machine.h"
#include "machine/text_screen.h"

namespace {

using pc98::KeyEvent;
using pc98::PhysicalKey;

// A script that fails to parse marks the test as failed but does not stop it; the steps parsed so
// far are still returned.
std::vector<host::ScriptStep> parse(const char* script) {
  std::vector<host::ScriptStep> steps;
  std::string error;
  EXPECT_TRUE(host::parseKeyScript(script, "keys", steps, error)) << error;
  return steps;
}

// A fresh machine on a headless backend of the given size.
struct HeadlessMachine {
  HeadlessMachine(const char* script, bool attributes, uint16_t columns = 80, uint16_t rows = 25)
      : backend(parse(script), &dump, attributes) {
    settings.screenColumns = columns;
    settings.screenRows = rows;
    settings.screenSizeGiven = true;
    machine = std::make_unique<pc98::Machine>(settings, backend);
    pc98::setCurrentMachine(machine.get());
  }
  // The body runs before the members are destroyed, so the global pointer is cleared while the
  // machine still exists.
  ~HeadlessMachine() { pc98::setCurrentMachine(nullptr); }

  pc98::TextScreen& screen() { return machine->screen(); }
  // Writes one cell into the planes (not yet shown).
  void put(uint16_t column, uint16_t row, uint16_t character, uint16_t attribute) {
    // Two bytes per cell, low byte first: on a 12-column screen, column 3 of row 1 lies at (12 +
    // 3) * 2 = 30, and 0x2204 is stored as 04 22.
    const auto offset = static_cast<uint16_t>((row * screen().columns() + column) * 2);
    uint8_t* c = machine->farPointer(screen().characterSegment(), offset);
    uint8_t* a = machine->farPointer(screen().attributeSegment(), offset);
    c[0] = static_cast<uint8_t>(character);
    c[1] = static_cast<uint8_t>(character >> 8);
    a[0] = static_cast<uint8_t>(attribute);
    a[1] = static_cast<uint8_t>(attribute >> 8);
  }
  // Writes ASCII text in one colour byte, as the screen writer builds attribute words.
  void putText(uint16_t column, uint16_t row, const char* text, uint8_t colour) {
    // The high nibble goes to bits 8 and up, the low three bits to bits 5-7: 0xD7 becomes 0x8DE1
    // and 0x07 becomes 0x80E1. Bit 3 of the colour is dropped.
    const auto attribute =
        static_cast<uint16_t>(0x8000 | ((colour >> 4) << 8) | ((colour & 7) << 5) | 0x0001);
    for (; *text; ++text, ++column) put(column, row, static_cast<uint8_t>(*text), attribute);
  }

  // The order matters: the backend takes the address of the dump, and the machine, declared last,
  // is destroyed before the backend it was built on.
  std::ostringstream dump;
  host::HeadlessBackend backend;
  pc98::MachineSettings settings;
  std::unique_ptr<pc98::Machine> machine;
};

TEST(HeadlessBackend, KeysOnlyWhileWaitingAndSnapsBetweenThem) {
  HeadlessMachine m("a SNAP \"bc\" SNAP SNAP F1", false, 80, 3);
  std::vector<KeyEvent> typed;
  // The script starts with a key, yet neither polling nor a flush may consume it; otherwise the
  // first wait below would not return 'a'.
  m.backend.pollTypedKeys(typed);
  m.backend.takeTypedAhead(typed);
  EXPECT_TRUE(typed.empty());
  const KeyEvent expected[] = {{PhysicalKey::Character, 'a', 0, false},
                               {PhysicalKey::Character, 'b', 0, false},
                               {PhysicalKey::Character, 'c', 0, false},
                               {PhysicalKey::F1, 0, 0, false}};
  // Dumps written by the time each wait returns. A wait carries out the SNAPs ahead of its key, so
  // F1 arrives after two more and the count goes from 1 to 3.
  const int dumpsBefore[] = {0, 1, 1, 3};
  for (size_t i = 0; i < std::size(expected); ++i) {
    std::vector<KeyEvent> out;
    m.backend.waitForKeys(out);
    ASSERT_EQ(out.size(), 1u) << "wait " << i;
    EXPECT_EQ(out[0], expected[i]) << "wait " << i;
    EXPECT_EQ(m.backend.dumpsWritten(), dumpsBefore[i]) << "wait " << i;
  }
  std::vector<KeyEvent> out;
  // A wait with no steps left must end the program by exception, not block or return empty.
  try {
    m.backend.waitForKeys(out);
    FAIL() << "the script ran out but the program went on";
  } catch (const pc98::ProgramExit& exit) {
    EXPECT_EQ(exit.status, 3);
  }
  EXPECT_TRUE(out.empty());
  m.backend.finish();
  EXPECT_EQ(m.backend.dumpsWritten(), 4);
  // The cursor line is followed by one empty line for each of the three rows, since trailing
  // blanks are cut.
  const std::string blankScreen = "cursor 0,0\n\n\n\n";
  EXPECT_EQ(m.dump.str(), "--- snap 1 " + blankScreen + "--- snap 2 " + blankScreen +
                              "--- snap 3 " + blankScreen + "--- snap 4 " + blankScreen);
}

TEST(HeadlessBackend, GoldenDump) {
  HeadlessMachine m("", true, 12, 4);
  for (uint16_t row = 0; row < 4; ++row) m.putText(0, row, "            ", 0x07);
  m.putText(0, 0, "Kiva  ", 0x07);
  m.put(6, 0, 0x2204, 0x80E1);  // あ over two cells, white
  m.put(7, 0, 0x2284, 0x80E1);
  m.put(8, 0, 0x001F, 0x8081);  // the down arrow in green
  m.putText(0, 1, "rev", 0x70);
  m.put(3, 1, 0x2204, 0x8005 | (2 << 5));  // reversed red あ without its right half
  m.putText(0, 2, "hidden", 0x07);         // in the planes but never shown
  m.putText(0, 3, "F1 ", 0xD7);
  // Row 2 is left out of both calls, so the first dump has it blank although the planes hold
  // "hidden".
  m.backend.showCells({0, 0, 12, 2});
  m.backend.showCells({0, 3, 12, 1});
  m.screen().cursor().column = 4;
  m.screen().cursor().row = 1;
  m.backend.writeDump();
  m.screen().cursor().visible = false;
  // A block moved one row down shows the cells it moved to, as the planes now hold them.
  m.putText(0, 2, "moved ", 0x07);
  // Only the backend is told of the move; the planes are not shifted. Row 2 therefore shows
  // "moved" from the planes, not a copy of "rev", and row 1 stays as it was.
  m.backend.moveBlock({0, 1, 12, 1}, 1, 0);
  m.backend.writeDump();
  // Each attribute line has two hex digits per cell and is not trimmed: "F1 " gives three D7
  // although its text ends at F1. The reversed red cell reads 0a, colour 2 with 8 added for
  // reverse.
  EXPECT_EQ(m.dump.str(),
            "--- snap 1 cursor 4,1\n"
            "Kiva  あ↓\n"
            "@070707070707070704070707\n"
            "rev▯\n"
            "@7070700a0707070707070707\n"
            "\n"
            "@070707070707070707070707\n"
            "F1\n"
            "@D7D7D7070707070707070707\n"
            "--- snap 2 cursor hidden\n"
            "Kiva  あ↓\n"
            "@070707070707070704070707\n"
            "rev▯\n"
            "@7070700a0707070707070707\n"
            "moved\n"
            "@070707070707070707070707\n"
            "F1\n"
            "@D7D7D7070707070707070707\n");
}

}  // namespace
