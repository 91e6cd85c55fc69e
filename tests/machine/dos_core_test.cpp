/*
 * Raises interrupt 21h on an emulated machine and checks the registers, memory and exceptions that
 * come back. The memory tests go through a small wrapper that loads the registers and reads the
 * answer. The program tests read the PSP and the environment block straight out of emulated
 * memory. Machines are built afresh within each test, so no state passes between tests, but inside
 * a test the order of calls matters, because block addresses depend on what was allocated and
 * freed before.
 */
#include "machine/dos_core.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "machine/base/memory.h"
#include "support/test_machine.h"

namespace {

using pc98::Registers;
using testing_support::TestMachine;

pc98::MachineSettings withMemory(uint16_t kib) {
  pc98::MachineSettings settings;
  settings.conventionalKiB = kib;
  return settings;
}

struct Dos {
  pc98::Machine& machine;
  Registers call(uint16_t ax, uint16_t bx = 0, uint16_t es = 0) {
    Registers regs;
    regs.ax = ax;
    regs.bx = bx;
    regs.es = es;
    machine.interrupt(0x21, regs);
    return regs;
  }
  // Returns the block's segment. A failure is recorded but does not stop the test, and AX then
  // holds the error code instead of a segment.
  uint16_t allocate(uint16_t paragraphs) {
    Registers regs = call(0x4800, paragraphs);
    EXPECT_FALSE(regs.carry) << "allocating " << paragraphs;
    return regs.ax;
  }
  // Asks for FFFFh paragraphs, more than conventional memory can hold, so the call must fail and
  // report the largest free block in BX. Nothing is allocated, so it can be called between other
  // steps.
  uint16_t largest() {
    Registers regs = call(0x4800, 0xFFFF);
    EXPECT_TRUE(regs.carry);
    EXPECT_EQ(regs.ax, pc98::DOS_INSUFFICIENT_MEMORY);
    return regs.bx;
  }
  Registers release(uint16_t segment) { return call(0x4900, 0, segment); }
};

TEST(DosMemory, FreeAreaAtStartIsTheSettingAndEndsBelowVideoMemory) {
  for (uint16_t kib : {uint16_t{64}, uint16_t{300}, pc98::MAX_CONVENTIONAL_KIB}) {
    TestMachine t(withMemory(kib));
    Dos dos{*t.machine};
    const uint16_t largest = dos.largest();
    // One KiB is 64 paragraphs, and one paragraph goes to the block's header: 64 KiB gives 4095.
    EXPECT_EQ(largest, kib * 64 - 1) << kib << " KiB";
    // The whole of it can be taken, and its last paragraph lies below A000h.
    const uint16_t block = dos.allocate(largest);
    EXPECT_LE(block + largest, 0xA000) << kib << " KiB";
    EXPECT_TRUE(dos.call(0x4800, 1).carry) << kib << " KiB";
  }
}

TEST(DosMemory, DefaultSizeFits) {
  EXPECT_GE(pc98::MAX_CONVENTIONAL_KIB, 600);
  TestMachine t;
  EXPECT_EQ(Dos{*t.machine}.largest(), 600 * 64 - 1);
}

TEST(DosMemory, BlocksCostTheirSizePlusOneParagraphAndMergeWhenFreed) {
  TestMachine t(withMemory(100));
  Dos dos{*t.machine};
  const uint16_t start = dos.largest();
  const uint16_t a = dos.allocate(1024);
  const uint16_t b = dos.allocate(1024);
  const uint16_t c = dos.allocate(1024);
  // 1024 paragraphs plus the next block's header put neighbouring blocks 1025 apart.
  EXPECT_EQ(b, a + 1025);
  EXPECT_EQ(c, b + 1025);
  EXPECT_EQ(dos.largest(), start - 3 * 1025);

  EXPECT_FALSE(dos.release(b).carry);
  EXPECT_EQ(dos.largest(), start - 3 * 1025);  // the hole is smaller than the tail
  EXPECT_EQ(dos.allocate(1024), b);            // first fit reuses the hole
  EXPECT_FALSE(dos.release(b).carry);
  // Freed in the order b, a, c, so that blocks must join free space both behind and in front of
  // them.
  EXPECT_FALSE(dos.release(a).carry);
  EXPECT_FALSE(dos.release(c).carry);
  EXPECT_EQ(dos.largest(), start);  // everything merged again
}

TEST(DosMemory, FailedRequestReportsLargestFreeBlock) {
  TestMachine t(withMemory(64));
  Dos dos{*t.machine};
  dos.allocate(1000);
  Registers regs = dos.call(0x4800, 4000);
  EXPECT_TRUE(regs.carry);
  EXPECT_EQ(regs.ax, pc98::DOS_INSUFFICIENT_MEMORY);
  // 4096 - 1 - 1001 leaves 3094 paragraphs, too few for the 4000 asked for.
  EXPECT_EQ(regs.bx, 64 * 64 - 1 - 1001);
}

TEST(DosMemory, FreeingABadBlockIsError9) {
  TestMachine t;
  Dos dos{*t.machine};
  const uint16_t block = dos.allocate(16);
  struct Case {
    const char* name;
    uint16_t segment;
  } cases[] = {{"zero", 0}, {"inside a block", uint16_t(block + 3)}, {"video memory", 0xA000}};
  for (const Case& c : cases) {
    Registers regs = dos.release(c.segment);
    EXPECT_TRUE(regs.carry) << c.name;
    EXPECT_EQ(regs.ax, pc98::DOS_INVALID_BLOCK) << c.name;
  }
  // The refused calls must have left the real block intact; only its second release is an error.
  EXPECT_FALSE(dos.release(block).carry);
  Registers twice = dos.release(block);
  EXPECT_TRUE(twice.carry);
  EXPECT_EQ(twice.ax, pc98::DOS_INVALID_BLOCK);
}

TEST(DosMemory, ResizeGrowsIntoFreeSpaceAndReportsTheMostItCanHold) {
  TestMachine t(withMemory(64));
  Dos dos{*t.machine};
  const uint16_t a = dos.allocate(100);
  const uint16_t b = dos.allocate(100);
  dos.release(b);
  Registers grow = dos.call(0x4A00, 150, a);
  EXPECT_FALSE(grow.carry);
  // The grown block ends at a + 150, where the next header goes, so the next data starts at a +
  // 151.
  EXPECT_EQ(dos.allocate(10), a + 151);
  Registers tooMuch = dos.call(0x4A00, 0xF000, a);
  EXPECT_TRUE(tooMuch.carry);
  EXPECT_EQ(tooMuch.ax, pc98::DOS_INSUFFICIENT_MEMORY);
  EXPECT_EQ(tooMuch.bx, 150);  // the block behind is taken
  EXPECT_FALSE(dos.call(0x4A00, 50, a).carry);
  // Shrinking from 150 to 50 frees 100 paragraphs; one becomes the header, so exactly 99 fit.
  EXPECT_EQ(dos.allocate(99), a + 51);  // the shrunk space is free again
}

TEST(DosMemory, CorruptChainIsReported) {
  TestMachine t;
  Dos dos{*t.machine};
  // The header is the paragraph just below the returned segment. Zeroing its first byte breaks the
  // chain that the next allocation has to walk.
  const uint16_t block = dos.allocate(16);
  *t.machine->memory().at(static_cast<uint16_t>(block - 1), 0) = 0;
  Registers regs = dos.call(0x4800, 16);
  EXPECT_TRUE(regs.carry);
  EXPECT_EQ(regs.ax, pc98::DOS_MEMORY_BLOCKS_DESTROYED);
}

TEST(DosVectors, SetAndGetRoundTrip) {
  TestMachine t;
  Registers set;
  // AH=25h sets the vector numbered in AL from DS:DX; AH=35h below returns it in ES:BX.
  set.ax = 0x2524;
  set.ds = 0x1234;
  set.dx = 0x5678;
  t.machine->interrupt(0x21, set);
  Registers get;
  get.ax = 0x3524;
  t.machine->interrupt(0x21, get);
  EXPECT_EQ(get.es, 0x1234);
  EXPECT_EQ(get.bx, 0x5678);
  // The vector must also stand in the interrupt table, four bytes per entry: 24h * 4 = 90h.
  EXPECT_EQ(t.machine->memory().farAddress(0, 0x24 * 4), (pc98::FarAddress{0x1234, 0x5678}));
}

TEST(DosProgram, PspAndFarDataFollowEachOther) {
  TestMachine t;
  Registers regs;
  regs.ax = 0x6200;
  t.machine->interrupt(0x21, regs);
  const uint16_t psp = regs.bx;
  pc98::Memory& memory = t.machine->memory();
  // The bytes CD 20, an INT 20h instruction, read as a little-endian word.
  EXPECT_EQ(memory.word(psp, 0), 0x20CD);
  // An empty command tail: length 0 at 80h, then the carriage return, which the length does not
  // count.
  EXPECT_EQ(*memory.at(psp, 0x80), 0);
  EXPECT_EQ(*memory.at(psp, 0x81), 0x0D);
  EXPECT_EQ(*memory.at(psp, 0x5D), ' ');
  EXPECT_EQ(*memory.at(psp, 0x6D), ' ');
  EXPECT_EQ(t.machine->dos().farDataSegment(), psp + 0x10);
  // The far data is the program's: no DOS block may be handed out inside it.
  const uint16_t block = Dos{*t.machine}.allocate(1);
  EXPECT_GE(block, psp + 0x10 + pc98::PROGRAM_DATA_PARAGRAPHS);

  t.machine->dos().setCommandTail(" A.TXT");
  EXPECT_EQ(*memory.at(psp, 0x80), 6);
  EXPECT_EQ(std::memcmp(memory.at(psp, 0x81), " A.TXT\r", 7), 0);
  t.machine->dos().setCommandTail(std::string(200, 'x'));
  // The tail area runs from 80h to FFh. Less the length byte and the carriage return, 126
  // characters remain, and the return lands on FFh.
  EXPECT_EQ(*memory.at(psp, 0x80), 126);
  EXPECT_EQ(*memory.at(psp, 0x81 + 126), 0x0D);
}

TEST(DosProgram, TerminateEndsTheProgramWithItsStatus) {
  TestMachine t;
  Registers regs;
  regs.ax = 0x4C07;
  // Termination leaves the interrupt as an exception carrying AL as the status, so reaching the
  // next statement is a failure.
  try {
    t.machine->interrupt(0x21, regs);
    FAIL() << "no exit";
  } catch (const pc98::ProgramExit& exit) {
    EXPECT_EQ(exit.status, 7);
  }
}

// The environment block's strings, up to the empty one; then the path after the count word.
struct Environment {
  std::vector<std::string> strings;
  uint16_t count = 0;
  std::string path;
};

Environment readEnvironment(pc98::Machine& machine) {
  pc98::Memory& memory = machine.memory();
  const uint16_t psp = machine.dos().pspSegment();
  // The word at 2Ch of the PSP is the environment's segment.
  const uint16_t segment = memory.word(psp, 0x2C);
  const char* p = reinterpret_cast<const char*>(memory.at(segment, 0));
  Environment env;
  // An empty string ends the list; the step after the loop skips its null byte to reach the count
  // word.
  while (*p) {
    env.strings.emplace_back(p);
    p += env.strings.back().size() + 1;
  }
  ++p;
  // Going through uint8_t keeps a byte of 80h or more from being sign-extended into the count.
  env.count = static_cast<uint16_t>(uint8_t(p[0]) | (uint8_t(p[1]) << 8));
  env.path = p + 2;
  return env;
}

TEST(DosProgram, EnvironmentComesFromTheHostInShiftJis) {
  struct Case {
    const char* name;
    std::vector<std::string> host;
    // COMSPEC moves to the front and the others keep the host's order. An entry that cannot be
    // used is skipped without ending the list, so SMALL=1 survives behind the 9000-character
    // value.
    std::vector<std::string> expected;
  } cases[] = {
      {"no COMSPEC", {"PATH=/bin", "HOME=/root"}, {"PATH=/bin", "HOME=/root"}},
      {"COMSPEC first",
       {"PATH=/bin", "COMSPEC=A:\\COMMAND.COM"},
       {"COMSPEC=A:\\COMMAND.COM", "PATH=/bin"}},
      {"converted", {"NAME=あ"}, {"NAME=\x82\xA0"}},
      {"not convertible left out", {"A=1", "B=\xF0\x9F\x98\x80", "C=\xFF"}, {"A=1"}},
      {"no equals sign left out", {"JUNK", "X=y"}, {"X=y"}},
      {"too large left out",
       {std::string("BIG=") + std::string(9000, 'x'), "SMALL=1"},
       {"SMALL=1"}},
      {"empty", {}, {}},
  };
  for (const Case& c : cases) {
    pc98::MachineSettings settings;
    settings.hostEnvironment = c.host;
    TestMachine t(settings);
    Environment env = readEnvironment(*t.machine);
    EXPECT_EQ(env.strings, c.expected) << c.name;
    EXPECT_EQ(env.count, 1) << c.name;
  }
}

TEST(DosProgram, ProgramPathFollowsTheStrings) {
  pc98::MachineSettings settings;
  settings.hostEnvironment = {"COMSPEC=A:\\COMMAND.COM"};
  TestMachine t(settings);
  EXPECT_TRUE(t.machine->dos().setProgramPath("A:\\KIVA.EXE"));
  Environment env = readEnvironment(*t.machine);
  EXPECT_EQ(env.strings, std::vector<std::string>{"COMSPEC=A:\\COMMAND.COM"});
  EXPECT_EQ(env.path, "A:\\KIVA.EXE");
}

TEST(DosProgram, ManyEntriesStopAtTheBlockSize) {
  pc98::MachineSettings settings;
  for (int i = 0; i < 2000; ++i) settings.hostEnvironment.push_back("V" + std::to_string(i) + "=1");
  TestMachine t(settings);
  Environment env = readEnvironment(*t.machine);
  EXPECT_LT(env.strings.size(), 2000u);
  // The 2000 entries need 14,890 bytes with their null bytes, the first 500 only 3,390, so the
  // limit must fall between.
  EXPECT_GT(env.strings.size(), 500u);
  // A full block must still have room for a path of 100 characters after the strings.
  EXPECT_TRUE(t.machine->dos().setProgramPath(std::string(100, 'P')));
  EXPECT_EQ(readEnvironment(*t.machine).path, std::string(100, 'P'));
}

}  // namespace
