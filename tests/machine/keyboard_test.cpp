// Key events through the function-key table into the DOS keyboard buffer, and the console input
// services that read it.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "machine/function_key_table.h"
#include "machine/keyboard.h"
#include "support/test_machine.h"

using pc98::KeyEvent;
using pc98::PhysicalKey;
using pc98::Registers;
using testing_support::character;
using testing_support::key;
using testing_support::TestMachine;

namespace {

constexpr uint16_t TABLE_SEGMENT = 0x1000;

struct Byte {
  uint8_t value, shift;
  friend bool operator==(const Byte&, const Byte&) = default;
};

std::ostream& operator<<(std::ostream& out, const Byte& b) {
  return out << std::hex << int(b.value) << "/" << int(b.shift);
}

// Reads every byte the buffer holds with direct console input, each with its shift status.
std::vector<Byte> drain(TestMachine& t) {
  std::vector<Byte> bytes;
  for (;;) {
    Registers regs;
    regs.ax = 0x0600;
    regs.dx = 0x00FF;
    t.machine->interrupt(0x21, regs);
    if (regs.zero) return bytes;
    Registers shift;
    shift.ax = 0x0200;
    t.machine->interrupt(0x18, shift);
    bytes.push_back({regs.al(), shift.al()});
  }
}

// The editor's table: F1-F10 and SHIFT+F1-F10 send 81h 01h..0Ah; the editing keys control codes.
pc98::FunctionKeyTable editorTable() {
  pc98::FunctionKeyTable table;
  for (int k = 0; k < 20; ++k) {
    uint8_t* entry = &table.bytes[k * 16];
    entry[0] = 0xFE;
    std::memcpy(entry + 1, k < 10 ? " ABC " : " XYZ ", 5);
    entry[6] = 0x81;
    entry[7] = static_cast<uint8_t>(k % 10 + 1);
  }
  const uint8_t editing[11][2] = {{0x03}, {0x12}, {0x0F}, {0x07},       {0x05}, {0x13},
                                  {0x04}, {0x18}, {0x7F}, {0x81, 0x0A}, {0x7F}};
  for (int k = 0; k < 11; ++k) std::memcpy(&table.bytes[320 + 6 * k], editing[k], 2);
  return table;
}

void program(TestMachine& t, const pc98::FunctionKeyTable& table) {
  std::memcpy(t.machine->farPointer(TABLE_SEGMENT, 0), table.bytes.data(), table.bytes.size());
  Registers regs;
  regs.ax = 0x0000;
  regs.cx = 0x000D;
  regs.ds = TABLE_SEGMENT;
  regs.dx = 0;
  t.machine->interrupt(0xDC, regs);
}

}  // namespace

TEST(Keyboard, EventsBecomeBytesWithTheirShiftState) {
  struct Case {
    const char* name;
    bool programmed;
    KeyEvent event;
    std::vector<uint8_t> bytes;
  };
  const uint8_t S = pc98::MOD_SHIFT;
  const Case cases[] = {
      {"letter", false, character('a'), {'a'}},
      {"CTRL+C", false, character(0x03, pc98::MOD_CTRL), {0x03}},
      {"NUL", false, character(0x00), {0x00}},
      {"kana", false, character(0xB1, pc98::MOD_KANA), {0xB1}},
      {"あ", false, character(0x82A0), {0x82, 0xA0}},
      {"ESC", false, key(PhysicalKey::Esc), {0x1B}},
      {"TAB", false, key(PhysicalKey::Tab), {0x09}},
      {"BS", false, key(PhysicalKey::Backspace), {0x08}},
      {"RETURN", false, key(PhysicalKey::Return, S), {0x0D}},
      {"default F1", false, key(PhysicalKey::F1), {0x1B, 'S'}},
      {"default SHIFT+F1", false, key(PhysicalKey::F1, S), {0x1B, 's'}},
      {"default up", false, key(PhysicalKey::Up), {0x0B}},
      {"default HOME/CLR", false, key(PhysicalKey::HomeClr), {0x1A}},
      {"default SHIFT+HOME/CLR", false, key(PhysicalKey::HomeClr, S), {0x1E}},
      {"programmed F5", true, key(PhysicalKey::F5), {0x81, 0x05}},
      {"programmed SHIFT+F5", true, key(PhysicalKey::F5, S), {0x81, 0x05}},
      {"programmed HELP", true, key(PhysicalKey::Help), {0x81, 0x0A}},
      {"programmed ROLL UP", true, key(PhysicalKey::RollUp), {0x03}},
      {"programmed DEL", true, key(PhysicalKey::Del, pc98::MOD_CTRL), {0x07}},
      {"programmed left", true, key(PhysicalKey::Left), {0x13}},
      {"programmed SHIFT+HOME/CLR", true, key(PhysicalKey::HomeClr, S), {0x7F}},
  };
  for (const Case& c : cases) {
    TestMachine t;
    if (c.programmed) program(t, editorTable());
    t.machine->keyboard().typeKey(c.event);
    std::vector<Byte> want;
    for (uint8_t b : c.bytes) want.push_back({b, c.event.modifiers});
    EXPECT_EQ(drain(t), want) << c.name;
  }
}

TEST(Keyboard, TableReadsBackAndLabelEntriesWithoutFE) {
  TestMachine t;
  Registers regs;
  regs.cx = 0x000C;
  regs.ds = TABLE_SEGMENT;
  t.machine->interrupt(0xDC, regs);
  const pc98::FunctionKeyTable defaults = pc98::FunctionKeyTable::defaults();
  EXPECT_EQ(std::memcmp(t.machine->farPointer(TABLE_SEGMENT, 0), defaults.bytes.data(), 386), 0);

  // An entry without FEh sends all its bytes.
  pc98::FunctionKeyTable table = editorTable();
  std::memset(&table.bytes[16], 0, 16);
  std::memcpy(&table.bytes[16], "dir\r", 4);
  program(t, table);
  t.machine->keyboard().typeKey(key(PhysicalKey::F2));
  EXPECT_EQ(drain(t), (std::vector<Byte>{{'d', 0}, {'i', 0}, {'r', 0}, {'\r', 0}}));
  regs.ds = TABLE_SEGMENT + 0x100;
  t.machine->interrupt(0xDC, regs);
  EXPECT_EQ(std::memcmp(t.machine->farPointer(TABLE_SEGMENT + 0x100, 0), table.bytes.data(), 386),
            0);

  // One key's entry: AX=0017h is INS (the third editing key).
  std::memcpy(t.machine->farPointer(TABLE_SEGMENT, 0), "\x1BP\0\0\0\0", 6);
  regs.ax = 0x0017;
  regs.cx = 0x000D;
  regs.ds = TABLE_SEGMENT;
  t.machine->interrupt(0xDC, regs);
  t.machine->keyboard().typeKey(key(PhysicalKey::Ins));
  t.machine->keyboard().typeKey(key(PhysicalKey::Del));
  EXPECT_EQ(drain(t), (std::vector<Byte>{{0x1B, 0}, {'P', 0}, {0x07, 0}}));

  // A table near the end of its segment wraps to the segment's start, as the offset does.
  regs.ax = 0x0000;
  regs.cx = 0x000C;
  regs.dx = 0xFF00;
  t.machine->interrupt(0xDC, regs);
  pc98::FunctionKeyTable now = editorTable();
  std::memset(&now.bytes[16], 0, 16);
  std::memcpy(&now.bytes[16], "dir\r", 4);
  std::memcpy(&now.bytes[320 + 12], "\x1BP\0\0\0\0", 6);
  EXPECT_EQ(std::memcmp(t.machine->farPointer(TABLE_SEGMENT, 0xFF00), now.bytes.data(), 256), 0);
  EXPECT_EQ(std::memcmp(t.machine->farPointer(TABLE_SEGMENT, 0), now.bytes.data() + 256, 130), 0);
}

TEST(Keyboard, DirectInputWithoutWaitSeesOnlyTypedKeys) {
  TestMachine t;
  t.backend.keys = {character('x')};  // a script key: typed only when the program waits
  EXPECT_TRUE(drain(t).empty());
  EXPECT_EQ(t.backend.keys.size(), 1u);
  t.backend.typedAhead = {character('y')};
  EXPECT_EQ(drain(t), (std::vector<Byte>{{'y', 0}}));

  Registers status;
  status.ax = 0x0B00;
  t.machine->interrupt(0x21, status);
  EXPECT_EQ(status.al(), 0x00);
}

TEST(Keyboard, WaitingReadsTakeTheNextKeyAndEndWhenNoneIsLeft) {
  TestMachine t;
  pc98::FunctionKeyTable table = editorTable();
  table.bytes[6] = 0;  // F1 sends nothing now
  program(t, table);
  t.backend.keys = {key(PhysicalKey::F1), character('q')};
  Registers regs;
  regs.ax = 0x0700;
  t.machine->interrupt(0x21, regs);
  EXPECT_EQ(regs.al(), 'q') << "a key that sends nothing is passed over";
  regs.ax = 0x0800;
  EXPECT_THROW(t.machine->interrupt(0x21, regs), pc98::ProgramExit);
}

// Reads every byte as the editor does: after each control code the keyboard buffer is flushed.
std::string readFlushingAfterControls(TestMachine& t) {
  std::string read;
  for (;;) {
    Registers regs;
    regs.ax = 0x0600;
    regs.dx = 0x00FF;
    t.machine->interrupt(0x21, regs);
    if (regs.zero) return read;
    read += static_cast<char>(regs.al());
    if (regs.al() < 0x20) {
      Registers flush;
      flush.ax = 0x0C00;
      t.machine->interrupt(0x21, flush);
    }
  }
}

// A flush stops a held key's auto-repeat (the repeats waiting in bursts of that key alone) and
// loses no typed key: not a different key, not the rest of a burst that holds other keys, not a
// paste. Down sends 18h, Up 05h, DEL 07h, BS 08h.
TEST(Keyboard, FlushDropsOnlyTheRepeatsOfAHeldKey) {
  const KeyEvent a = character('a'), b = character('b'), c = character('c'), d = character('d'),
                 x = character('x'), bs = key(PhysicalKey::Backspace),
                 down = key(PhysicalKey::Down), up = key(PhysicalKey::Up),
                 del = key(PhysicalKey::Del), shiftDown = key(PhysicalKey::Down, pc98::MOD_SHIFT),
                 pastedReturn = {PhysicalKey::Return, 0, 0, true},
                 pastedL = character('l', 0, true);
  struct Case {
    const char* what;
    std::vector<std::vector<KeyEvent>> bursts;  // in the buffer before the first read
    std::vector<KeyEvent> typedAhead;           // on the host, seen by the first flush
    std::string read;
  };
  const std::vector<KeyEvent> thirtyDowns(30, down);
  const Case cases[] = {
      {"a fast typist",
       {{a, b, bs, c, d}},
       {},
       "ab\x08"
       "cd"},
      {"three BS after text", {{a, b, c, bs, bs, bs}}, {}, "abc\x08\x08\x08"},
      {"a held key", {thirtyDowns}, {}, "\x18"},
      {"repeats behind the key", {{down}, {down, down, down}}, {}, "\x18"},
      {"repeats with another key", {{down, down, x}}, {}, "\x18\x18x"},
      {"pressed again after another key", {{down, down, down}, {x}, {down, down}}, {}, "\x18x\x18"},
      {"another key stops the drop", {{up}, {up, up}, {down}}, {}, "\x05\x18"},
      {"other modifiers are another key", {{down}, {shiftDown, shiftDown}}, {}, "\x18\x18"},
      {"a paste stays", {{pastedReturn, pastedL, pastedReturn}}, {}, "\rl\r"},
      {"a paste behind a held key", {{key(PhysicalKey::Return)}, {pastedReturn}}, {}, "\r\r"},
      {"repeats typed ahead on the host", {{del}}, {del, del, del}, "\x07"},
      {"a burst on the host with another key",
       {{del}},
       {del, a},
       "\x07\x07"
       "a"},
  };
  for (const Case& test : cases) {
    TestMachine t;
    program(t, editorTable());
    for (const std::vector<KeyEvent>& burst : test.bursts) t.machine->keyboard().typeBurst(burst);
    t.backend.typedAhead = test.typedAhead;
    EXPECT_EQ(readFlushingAfterControls(t), test.read) << test.what;
  }
}

TEST(Keyboard, FlushServiceRunsTheInputFunctionInAl) {
  TestMachine t;
  pc98::Keyboard& keyboard = t.machine->keyboard();
  Registers regs;
  // AL names the input function to run after the flush (which drops the repeated z).
  keyboard.typeKey(character('z'));
  EXPECT_EQ(drain(t), (std::vector<Byte>{{'z', 0}}));
  keyboard.typeKey(character('z'));
  t.backend.keys = {character('w', pc98::MOD_SHIFT)};
  regs.ax = 0x0C07;
  t.machine->interrupt(0x21, regs);
  EXPECT_EQ(regs.al(), 'w');
  EXPECT_EQ(keyboard.shiftState(), pc98::MOD_SHIFT);
}

// The key-group sense looks for the ESC key among every key waiting, in the buffer and typed on
// the host, and reads none of them. It follows the key, not its byte: CTRL+[ sends 1Bh too.
TEST(Keyboard, KeyGroupSenseSeesAWaitingEscAndReadsNothing) {
  TestMachine t;
  program(t, editorTable());
  pc98::Keyboard& keyboard = t.machine->keyboard();
  auto held = [&t](uint8_t group) {
    Registers regs;
    regs.ax = static_cast<uint16_t>(0x0400 | group);
    t.machine->interrupt(0x18, regs);
    return regs.ah();
  };
  const KeyEvent esc = key(PhysicalKey::Esc);
  EXPECT_EQ(held(0), 0x00);
  keyboard.typeKey(character('a'));
  t.backend.typedAhead = {esc, character('b')};
  EXPECT_EQ(held(0), 0x01) << "the host is looked at while a key waits";
  EXPECT_EQ(held(1), 0x00);
  EXPECT_EQ(drain(t), (std::vector<Byte>{{'a', 0}, {0x1B, 0}, {'b', 0}}));
  EXPECT_EQ(held(0), 0x00) << "once read, the ESC is no longer held";

  keyboard.typeKey(character(0x1B, pc98::MOD_CTRL));
  EXPECT_EQ(held(0), 0x00);
  EXPECT_EQ(drain(t), (std::vector<Byte>{{0x1B, pc98::MOD_CTRL}}));

  // A held ESC's repeats that a flush drops are not held either.
  keyboard.typeKey(esc);
  keyboard.typeBurst({esc, esc});
  EXPECT_EQ(readFlushingAfterControls(t), "\x1B");
  EXPECT_EQ(held(0), 0x00);
}

TEST(Keyboard, IdleCallWaitsOnlyWhenTheBufferIsEmpty) {
  TestMachine t;
  t.backend.keys = {character('1'), character('2')};
  Registers idle;
  idle.ax = 0x1680;
  t.machine->interrupt(0x2F, idle);
  EXPECT_EQ(idle.al(), 0x00);
  EXPECT_EQ(t.machine->keyboard().bufferedBytes(), 1u);
  t.machine->interrupt(0x2F, idle);  // a key is waiting: no new one is typed
  EXPECT_EQ(t.backend.keys.size(), 1u);
  EXPECT_EQ(drain(t), (std::vector<Byte>{{'1', 0}}));
}

TEST(Keyboard, HostResizeEndsAnIdleCallButNotABlockingRead) {
  TestMachine t;
  int resizes = 1;  // the first wait is cut short by a resize
  t.backend.beforeWait = [&resizes] { return resizes-- > 0; };
  t.backend.keys = {character('1'), character('2')};
  Registers idle;
  idle.ax = 0x1680;
  t.machine->interrupt(0x2F, idle);
  EXPECT_EQ(t.machine->keyboard().bufferedBytes(), 0u) << "back without a key";
  EXPECT_EQ(t.backend.keys.size(), 2u);

  resizes = 1;
  Registers read;
  read.ax = 0x0700;
  t.machine->interrupt(0x21, read);
  EXPECT_EQ(read.al(), '1') << "a blocking read waits on";
}

TEST(Keyboard, BreakSetting) {
  TestMachine t;
  Registers regs;
  regs.ax = 0x3301;
  regs.dx = 0x0001;
  t.machine->interrupt(0x21, regs);
  regs.ax = 0x3300;
  regs.dx = 0;
  t.machine->interrupt(0x21, regs);
  EXPECT_EQ(regs.dl(), 1);
  regs.ax = 0x3301;
  regs.dx = 0;
  t.machine->interrupt(0x21, regs);
  EXPECT_FALSE(t.machine->keyboard().breakChecking());
}
