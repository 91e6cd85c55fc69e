/*
 * Lays out the DOS structures a program expects in machine memory and serves the interrupt 21h
 * calls for vectors, memory blocks, version, PSP and exit. The constructor fills the vectors
 * first, since the PSP copies three of them, then builds the block chain, the environment and the
 * PSP. The chain has no copy on the host side: allocate, free and resize walk the headers in
 * machine memory from the environment's block on, so a program that overwrites one is noticed as a
 * broken chain.
 */
#include "machine/dos_core.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "machine/backend.h"
#include "machine/base/memory.h"
#include "machine/base/shift_jis.h"
#include "machine/machine.h"

namespace pc98 {

namespace {

constexpr uint8_t MCB_MIDDLE = 'M';
constexpr uint8_t MCB_LAST = 'Z';
constexpr uint16_t OWNER_FREE = 0;
constexpr uint16_t OWNER_DOS = 8;
// The tail area has 128 bytes; the count byte and the closing carriage return leave 126.
constexpr uint16_t COMMAND_TAIL_MAX = 126;

}  // namespace

// An MCB, read and written in place in machine memory.
struct Mcb {
  // Nothing is cached: a change made through one Mcb is seen at once by any other on the same
  // segment, which the merging and resizing code relies on.
  Memory& memory;
  uint16_t segment;
  uint8_t kind() const { return *memory.at(segment, 0); }
  uint16_t owner() const { return memory.word(segment, 1); }
  uint16_t size() const { return memory.word(segment, 3); }
  bool valid() const { return kind() == MCB_MIDDLE || kind() == MCB_LAST; }
  bool last() const { return kind() == MCB_LAST; }
  bool isFree() const { return owner() == OWNER_FREE; }
  // The size leaves out the header's own paragraph: a header at 1000h with size 20h is followed by
  // one at 1021h.
  uint16_t next() const { return static_cast<uint16_t>(segment + 1 + size()); }
  // Also clears the rest of the header, including the name at bytes 8 to 15, so a name has to be
  // written after this call.
  void set(uint8_t kind, uint16_t owner, uint16_t size) {
    *memory.at(segment, 0) = kind;
    memory.setWord(segment, 1, owner);
    memory.setWord(segment, 3, size);
    std::memset(memory.at(segment, 5), 0, 11);
  }
  void setOwner(uint16_t owner) { memory.setWord(segment, 1, owner); }
  void setSize(uint16_t size) { memory.setWord(segment, 3, size); }
  void setKind(uint8_t kind) { *memory.at(segment, 0) = kind; }
};

DosCore::DosCore(Machine& machine) : machine_(machine) {
  for (int number = 0; number < 256; ++number) {
    setVector(static_cast<uint8_t>(number), defaultVector(static_cast<uint8_t>(number)));
  }
  Memory& memory = machine_.memory();
  std::memset(memory.at(INTERRUPT_STUB_SEGMENT, 0), 0xCF, 256);  // IRET
  // A block device header for the critical-error call (BP:SI): no next device, attribute 0.
  memory.setFarAddress(DISK_DEVICE_SEGMENT, 0, {0xFFFF, 0xFFFF});
  buildArena();
  buildEnvironment();
  buildPsp();
}

FarAddress DosCore::vector(uint8_t number) {
  // Each vector takes 4 bytes in segment 0, so 24h lies at offset 90h.
  return machine_.memory().farAddress(0, static_cast<uint16_t>(number * 4));
}

void DosCore::setVector(uint8_t number, FarAddress handler) {
  machine_.memory().setFarAddress(0, static_cast<uint16_t>(number * 4), handler);
}

void DosCore::buildArena() {
  Memory& memory = machine_.memory();
  Mcb{memory, ENVIRONMENT_MCB_SEGMENT}.set(MCB_MIDDLE, PSP_SEGMENT, ENVIRONMENT_PARAGRAPHS);
  const uint16_t programMcb = ENVIRONMENT_SEGMENT + ENVIRONMENT_PARAGRAPHS;
  static_assert(ENVIRONMENT_SEGMENT + ENVIRONMENT_PARAGRAPHS + 1 == PSP_SEGMENT);
  // This size makes next() land exactly on FREE_AREA_SEGMENT, where the free block's header is
  // placed below.
  Mcb{memory, programMcb}.set(MCB_MIDDLE, PSP_SEGMENT, FREE_AREA_SEGMENT - PSP_SEGMENT);

  // One KiB is 64 paragraphs of 16 bytes. The count includes the free block's header, hence the
  // sizes one less below: 64 paragraphs give a block of 63.
  uint32_t freeParagraphs = static_cast<uint32_t>(machine_.settings().conventionalKiB) * 64;
  const uint32_t room = CONVENTIONAL_END_SEGMENT - FREE_AREA_SEGMENT;
  // The settings reader refuses sizes outside this; a machine built directly is clamped.
  freeParagraphs = std::clamp<uint32_t>(freeParagraphs, 2, room);
  Mcb freeMcb{memory, FREE_AREA_SEGMENT};
  if (freeParagraphs + 1 >= room) {
    // Too little left over for a DOS block behind it: the free area takes everything.
    freeMcb.set(MCB_LAST, OWNER_FREE, static_cast<uint16_t>(room - 1));
  } else {
    freeMcb.set(MCB_MIDDLE, OWNER_FREE, static_cast<uint16_t>(freeParagraphs - 1));
    // Reads the size just stored, so the free block must be set first. The DOS block behind it
    // fills memory up to the conventional end, and its owner keeps allocate from handing it out.
    Mcb dosBlock{memory, freeMcb.next()};
    dosBlock.set(MCB_LAST, OWNER_DOS,
                 static_cast<uint16_t>(CONVENTIONAL_END_SEGMENT - dosBlock.segment - 1));
    std::memcpy(memory.at(dosBlock.segment, 8), "SC", 2);
  }
  std::memcpy(memory.at(programMcb, 8), "KIVA", 4);
}

// Entries without a name or without a Shift-JIS form are left out. The first COMSPEC moves to the
// front and later ones are dropped; other names keep their order.
void DosCore::buildEnvironment() {
  std::vector<std::string> entries;
  bool comspecSeen = false;
  for (const std::string& entry : machine_.settings().hostEnvironment) {
    const size_t equals = entry.find('=');
    if (equals == std::string::npos || equals == 0) continue;
    std::string converted;
    if (!utf8ToShiftJis(entry, converted)) continue;
    if (entry.compare(0, equals, "COMSPEC") == 0) {
      if (comspecSeen) continue;
      comspecSeen = true;
      entries.insert(entries.begin(), converted);
    } else {
      entries.push_back(converted);
    }
  }
  Memory& memory = machine_.memory();
  uint8_t* block = memory.at(ENVIRONMENT_SEGMENT, 0);
  const size_t capacity = ENVIRONMENT_PARAGRAPHS * 16u;
  // These zeros also end the strings: the copy below brings no NUL, and each entry advances by its
  // size plus one.
  std::memset(block, 0, capacity);
  // Room after the strings for the extra NUL, the count word and the program path.
  const size_t stringsLimit = capacity - 3 - ENVIRONMENT_PATH_RESERVE;
  size_t used = 0;
  for (const std::string& entry : entries) {
    // Goes on instead of stopping, since a shorter entry later may still fit.
    if (used + entry.size() + 1 > stringsLimit) continue;  // does not fit: left out
    std::memcpy(block + used, entry.data(), entry.size());
    used += entry.size() + 1;
  }
  environmentEnd_ = static_cast<uint16_t>(used);
  setProgramPath("");
}

// With the strings ending at 100, the extra NUL goes to 100, the count word 1 to 101 and the path
// to 103. A path that does not fit returns false before anything is changed. It may be called
// again, as the old path is cleared first.
bool DosCore::setProgramPath(const std::string& dosPath) {
  const size_t capacity = ENVIRONMENT_PARAGRAPHS * 16u;
  const size_t start = environmentEnd_ + 3u;
  if (start + dosPath.size() + 1 > capacity) return false;
  Memory& memory = machine_.memory();
  uint8_t* block = memory.at(ENVIRONMENT_SEGMENT, 0);
  block[environmentEnd_] = 0;
  memory.setWord(ENVIRONMENT_SEGMENT, static_cast<uint16_t>(environmentEnd_ + 1), 1);
  std::memset(block + start, 0, capacity - start);
  std::memcpy(block + start, dosPath.data(), dosPath.size());
  return true;
}

void DosCore::buildPsp() {
  Memory& memory = machine_.memory();
  uint8_t* psp = memory.at(PSP_SEGMENT, 0);
  std::memset(psp, 0, 256);
  psp[0] = 0xCD;  // INT 20h
  psp[1] = 0x20;
  memory.setWord(PSP_SEGMENT, 0x02, FREE_AREA_SEGMENT);  // first paragraph past the program
  // Copies of the vectors as they stand now; a later setVector does not change them.
  memory.setFarAddress(PSP_SEGMENT, 0x0A, vector(0x22));
  memory.setFarAddress(PSP_SEGMENT, 0x0E, vector(0x23));
  memory.setFarAddress(PSP_SEGMENT, 0x12, vector(0x24));
  memory.setWord(PSP_SEGMENT, 0x16, PSP_SEGMENT);  // its own parent, as the first shell's is
  // Job file table: standard input, output and error on CON, AUX, PRN; the rest closed.
  const uint8_t handles[20] = {1,    1,    1,    0,    2,    0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                               0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  std::memcpy(psp + 0x18, handles, sizeof handles);
  memory.setWord(PSP_SEGMENT, 0x2C, ENVIRONMENT_SEGMENT);
  memory.setWord(PSP_SEGMENT, 0x32, 20);
  memory.setFarAddress(PSP_SEGMENT, 0x34, {PSP_SEGMENT, 0x18});
  psp[0x50] = 0xCD;  // INT 21h; RETF
  psp[0x51] = 0x21;
  psp[0x52] = 0xCB;
  // Two unopened FCBs: default drive, blank name.
  std::memset(psp + 0x5D, ' ', 11);
  std::memset(psp + 0x6D, ' ', 11);
  setCommandTail("");
}

// A longer tail is cut to 126 bytes. The count leaves out the carriage return, which at full
// length falls on FFh, the last byte of the PSP.
void DosCore::setCommandTail(const std::string& tail) {
  uint8_t* psp = machine_.memory().at(PSP_SEGMENT, 0);
  const size_t length = std::min<size_t>(tail.size(), COMMAND_TAIL_MAX);
  std::memset(psp + 0x80, 0, 128);
  psp[0x80] = static_cast<uint8_t>(length);
  std::memcpy(psp + 0x81, tail.data(), length);
  psp[0x81 + length] = 0x0D;
}

// --- Memory blocks.

bool DosCore::isChainMcb(uint16_t mcb, bool& chainBroken) {
  // Accepts a segment only if the walk from the first block really reaches it, so memory that
  // merely looks like a header is refused. chainBroken tells a damaged chain from a wrong segment.
  Memory& memory = machine_.memory();
  chainBroken = false;
  uint16_t segment = ENVIRONMENT_MCB_SEGMENT;
  while (true) {
    Mcb block{memory, segment};
    if (!block.valid()) {
      chainBroken = true;
      return false;
    }
    if (segment == mcb) return true;
    // Headers lie in ascending order, so once the next one is past the target, the target is not
    // in the chain.
    if (block.last() || block.next() > mcb) return false;
    segment = block.next();
  }
}

void DosCore::mergeFreeFollowing(uint16_t mcb) {
  Memory& memory = machine_.memory();
  Mcb block{memory, mcb};
  while (!block.last()) {
    Mcb following{memory, block.next()};
    if (!following.valid() || !following.isFree()) return;
    // The absorbed header becomes usable space too: sizes 10 and 5 make 16. Taking over its kind
    // keeps the end of the chain marked when the last block is absorbed.
    block.setSize(static_cast<uint16_t>(block.size() + 1 + following.size()));
    block.setKind(following.kind());
  }
}

// First fit: takes the first free block large enough, after joining it with the free ones behind
// it, since free does not join them. A request of FFFFh is refused on purpose, so that it reports
// the largest block.
uint16_t DosCore::allocate(uint16_t paragraphs, uint16_t& segment, uint16_t& largest) {
  Memory& memory = machine_.memory();
  largest = 0;
  uint16_t mcb = ENVIRONMENT_MCB_SEGMENT;
  while (true) {
    Mcb block{memory, mcb};
    if (!block.valid()) return DOS_MEMORY_BLOCKS_DESTROYED;
    if (block.isFree()) {
      mergeFreeFollowing(mcb);
      if (block.size() >= paragraphs && paragraphs != 0xFFFF) {
        if (block.size() > paragraphs) {
          // Split: the rest becomes a free block behind a new MCB.
          Mcb rest{memory, static_cast<uint16_t>(mcb + 1 + paragraphs)};
          // Written before the block itself changes, because it needs the old kind and size.
          // Taking 30 of 100 paragraphs leaves 69, one going to the new header.
          rest.set(block.kind(), OWNER_FREE, static_cast<uint16_t>(block.size() - paragraphs - 1));
          block.set(MCB_MIDDLE, PSP_SEGMENT, paragraphs);
        } else {
          block.setOwner(PSP_SEGMENT);
        }
        segment = static_cast<uint16_t>(mcb + 1);
        return 0;
      }
      largest = std::max(largest, block.size());
    }
    if (block.last()) return DOS_INSUFFICIENT_MEMORY;
    mcb = block.next();
  }
}

uint16_t DosCore::free(uint16_t segment) {
  const uint16_t mcb = static_cast<uint16_t>(segment - 1);
  bool broken = false;
  // Segment 0 would wrap to a header at FFFFh, so it is refused before the walk.
  if (segment == 0 || !isChainMcb(mcb, broken)) {
    return broken ? DOS_MEMORY_BLOCKS_DESTROYED : DOS_INVALID_BLOCK;
  }
  Mcb block{machine_.memory(), mcb};
  // A block freed twice is the program's mistake: refuse it rather than pass it silently.
  if (block.isFree()) return DOS_INVALID_BLOCK;
  block.setOwner(OWNER_FREE);
  std::memset(machine_.memory().at(mcb, 8), 0, 8);
  return 0;
}

// Works in place and does not move the block. On a shortage the block keeps its size and largest
// tells how far it could grow; free blocks behind it may have been joined by then.
uint16_t DosCore::resize(uint16_t segment, uint16_t paragraphs, uint16_t& largest) {
  Memory& memory = machine_.memory();
  const uint16_t mcb = static_cast<uint16_t>(segment - 1);
  bool broken = false;
  largest = 0;
  if (segment == 0 || !isChainMcb(mcb, broken)) {
    return broken ? DOS_MEMORY_BLOCKS_DESTROYED : DOS_INVALID_BLOCK;
  }
  Mcb block{memory, mcb};
  if (block.isFree()) return DOS_INVALID_BLOCK;
  // Take in the free blocks that follow, then give back what is not wanted.
  uint32_t available = block.size();
  uint8_t kind = block.kind();
  if (!block.last()) {
    Mcb following{memory, block.next()};
    if (following.valid() && following.isFree()) {
      mergeFreeFollowing(following.segment);
      // With 20 paragraphs and a free block of 10 behind, 31 are available, the header between
      // them included. Resizing to 25 then leaves a free block of 5.
      available += 1u + following.size();
      kind = following.kind();
    }
  }
  if (paragraphs > available) {
    largest = static_cast<uint16_t>(available);
    return DOS_INSUFFICIENT_MEMORY;
  }
  if (available == paragraphs) {
    block.setSize(paragraphs);
    block.setKind(kind);
  } else {
    // The new size must be stored first, as block.next() uses it to find the place for the
    // remaining free block's header.
    block.setSize(paragraphs);
    block.setKind(MCB_MIDDLE);
    Mcb rest{memory, block.next()};
    rest.set(kind, OWNER_FREE, static_cast<uint16_t>(available - paragraphs - 1));
  }
  return 0;
}

// --- Interrupt 21h.

bool DosCore::int21(Registers& regs) {
  switch (regs.ah()) {
    case 0x25:  // set vector AL to DS:DX
      setVector(regs.al(), {regs.ds, regs.dx});
      return true;
    case 0x35: {  // get vector AL into ES:BX
      const FarAddress handler = vector(regs.al());
      regs.es = handler.segment;
      regs.bx = handler.offset;
      return true;
    }
    case 0x30:  // DOS version 3.30
      // AL holds the major version 3 and AH the minor version 30 (1Eh).
      regs.ax = 0x1E03;
      regs.bx = 0;
      regs.cx = 0;
      return true;
    case 0x48: {
      uint16_t segment = 0, largest = 0;
      const uint16_t error = allocate(regs.bx, segment, largest);
      // Carry reports failure. AX then holds the error code and BX the largest free block met on
      // the walk.
      regs.carry = error != 0;
      if (error == 0) {
        regs.ax = segment;
      } else {
        regs.ax = error;
        regs.bx = largest;
      }
      return true;
    }
    case 0x49: {
      const uint16_t error = free(regs.es);
      regs.carry = error != 0;
      if (error != 0) regs.ax = error;
      return true;
    }
    case 0x4A: {
      uint16_t largest = 0;
      const uint16_t error = resize(regs.es, regs.bx, largest);
      regs.carry = error != 0;
      if (error != 0) {
        regs.ax = error;
        regs.bx = largest;
      }
      return true;
    }
    case 0x4C:
      // Leaves by exception, so nothing is returned to the caller in the registers.
      throw ProgramExit{regs.al()};
    case 0x51:
    case 0x62:
      regs.bx = PSP_SEGMENT;
      return true;
    default:
      return false;
  }
}

}  // namespace pc98
