// The block store over DOS memory blocks (interrupt 21h) and LIM EMS pages (interrupt 67h).
// Owns: the Arena rings of both kinds, their rovers, the reserve left to DOS and the emergency
// block. Invariants: each ring of Arenas is closed (the last links to the first); the blocks of an
// Arena tile it exactly from the guard to 16 KB in address order; two free blocks are never
// neighbours (a release merges); each rover stands on a block header of an Arena of its kind.
#include "store/block_store.h"

#include "platform/dos_errors.h"
#include "platform/machine_access.h"
#include "store/low_memory_warning.h"

BlockStore blockStore;

using namespace block_layout;

namespace {

constexpr uint16_t BLOCK_SIZE_MASK = 0x7FFF;
constexpr uint16_t MAX_CONVENTIONAL_ARENAS = 64;  // 1 MiB / 16 KB: bounds walks of a broken ring
constexpr uint16_t MAX_EMS_ARENAS = 256;
constexpr uint16_t DOS_ALLOCATE = 0x4800;
constexpr uint16_t DOS_FREE = 0x4900;
constexpr uint16_t DOS_GET_VECTOR_67H = 0x3567;

// --- DOS memory.
// Asks for FFFFh paragraphs, which fails and reports the largest free block.
uint16_t dosLargestFreeBlock(uint16_t& errorCode) {
  Registers regs;
  regs.ax = DOS_ALLOCATE;
  regs.bx = 0xFFFF;
  callInterrupt(0x21, regs);
  if (!regs.carry) {  // cannot happen below 1 MiB; give the block back and report it whole
    Registers release;
    release.ax = DOS_FREE;
    release.es = regs.ax;
    callInterrupt(0x21, release);
    errorCode = 0;
    return 0xFFFF;
  }
  errorCode = regs.ax;
  return regs.bx;
}

// 0 when a new conventional Arena leaves the reserve free, else the DOS error code.
uint16_t reserveTest() {
  uint16_t errorCode = 0;
  const uint32_t largest = dosLargestFreeBlock(errorCode);
  if (largest >= static_cast<uint32_t>(blockStore.reserveParagraphs) + ARENA_PARAGRAPHS) return 0;
  return errorCode != 0 ? errorCode : DOS_OUT_OF_MEMORY;
}

// 0 and the segment, or the DOS error code.
uint16_t dosAllocateArena(uint16_t& segment) {
  Registers regs;
  regs.ax = DOS_ALLOCATE;
  regs.bx = ARENA_PARAGRAPHS;
  callInterrupt(0x21, regs);
  if (regs.carry) return regs.ax != 0 ? regs.ax : DOS_OUT_OF_MEMORY;
  segment = regs.ax;
  return 0;
}

void dosFreeArena(uint16_t segment) {
  Registers regs;
  regs.ax = DOS_FREE;
  regs.es = segment;
  callInterrupt(0x21, regs);
}

// --- EMS.
uint8_t emsCall(Registers& regs) {
  callInterrupt(0x67, regs);
  return regs.ah();
}

bool emsMapForced(uint16_t handle) {
  Registers regs;
  regs.ax = 0x4400;  // AL = physical page 0
  regs.bx = 0;       // logical page 0
  regs.dx = handle;
  return emsCall(regs) == 0;
}

void emsDeallocate(uint16_t handle) {
  Registers regs;
  regs.ax = 0x4500;
  regs.dx = handle;
  emsCall(regs);
}

// A fresh page under a handle of its own, mapped into the frame, or 0 when the driver refuses.
uint16_t emsAllocateMappedPage() {
  Registers regs;
  regs.ax = 0x4300;
  regs.bx = 1;
  if (emsCall(regs) != 0) return 0;
  const uint16_t handle = regs.dx;
  // Handle 0 would read as "no EMS", and a handle of 100h or more as a DOS segment.
  if (handle == 0 || handle >= FIRST_CONVENTIONAL_SEGMENT) {
    emsDeallocate(handle);
    return 0;
  }
  if (!emsMapForced(handle)) {
    emsDeallocate(handle);
    return 0;
  }
  return handle;
}

bool emsPresent() {
  Registers vector;
  vector.ax = DOS_GET_VECTOR_67H;
  callInterrupt(0x21, vector);
  const uint8_t* name = farPtr(vector.es, 10);
  if (name[0] != 'E' || name[1] != 'M') return false;
  Registers status;
  status.ax = 0x4000;
  if (emsCall(status) != 0) return false;
  Registers frame;
  frame.ax = 0x4100;
  if (emsCall(frame) != 0) return false;
  blockStore.pageFrame = frame.bx;
  return true;
}

// --- Arenas.
// The Arena's first byte, its EMS page mapped first; nullptr when the page cannot be mapped.
// The frame shows the page whose handle stands at its offset 2: map only when it is another one.
uint8_t* arenaBase(uint16_t arena) {
  if (!isEmsArena(arena)) return conventionalPtr({arena, 0});
  uint8_t* frame = farPtr(blockStore.pageFrame, 0);
  if (readWord(frame + 2) == arena) return frame;
  if (!emsMapForced(arena)) return nullptr;
  return farPtr(blockStore.pageFrame, 0);
}

uint16_t& fitLimit(uint16_t arena) {
  return blockStore.fitLimit[fitSlot(arena)];
}
uint16_t& arenaLink(uint16_t arena) {
  return blockStore.ringNext[fitSlot(arena)];
}

// A request that cannot fit in the Arena (known from an earlier failed search).
bool arenaTooFull(uint16_t arena, uint16_t request) {
  const uint16_t limit = fitLimit(arena);
  return limit != 0 && request >= limit;
}

void layoutArena(uint8_t* base, uint16_t link, uint16_t ownHandle) {
  writeWord(base, link);
  writeWord(base + 2, ownHandle);
  setBlockNext(base, GUARD_HEADER_OFFSET, FIRST_BLOCK_OFFSET);
  setBlockPrev(base, GUARD_HEADER_OFFSET, FIRST_BLOCK_OFFSET);
  setBlockSizeWord(base, GUARD_HEADER_OFFSET, BLOCK_IN_USE);
  setBlockNext(base, FIRST_BLOCK_OFFSET, GUARD_HEADER_OFFSET);
  setBlockPrev(base, FIRST_BLOCK_OFFSET, GUARD_HEADER_OFFSET);
  setBlockSizeWord(base, FIRST_BLOCK_OFFSET, MAX_BLOCK_BYTES);
}

// Next fit inside one Arena from block `start` once round its ring. Returns the header of the
// block taken (0: nothing fits) and in `rover` the block where the next search starts.
// On failure `largestFree` is the largest free block's data bytes (-1: none free).
uint16_t arenaSearch(uint8_t* base, uint16_t start, uint16_t request, uint16_t& rover,
                     int32_t& largestFree) {
  uint16_t block = start;
  largestFree = -1;
  do {
    const uint16_t sizeWord = blockSizeWord(base, block);
    if (!(sizeWord & BLOCK_IN_USE)) {
      if (sizeWord >= request) return takeFromBlock(base, block, sizeWord, request, rover);
      if (sizeWord > largestFree) largestFree = sizeWord;
    }
    block = blockNext(base, block);
  } while (block != start);
  return 0;
}

// A new EMS page linked at the tail of the ring, or 0.
uint16_t emsGrow() {
  const uint16_t page = emsAllocateMappedPage();
  if (page == 0) return 0;
  layoutArena(farPtr(blockStore.pageFrame, 0), blockStore.emsFirst, page);
  fitLimit(page) = 0;
  arenaLink(page) = 0;
  blockStore.blocksInUse[fitSlot(page)] = 0;
  uint8_t* last = arenaBase(blockStore.emsLast);
  if (last == nullptr) {
    emsDeallocate(page);
    return 0;
  }
  writeWord(last, page);
  arenaLink(blockStore.emsLast) = page;
  blockStore.emsLast = page;
  return page;
}

// A new conventional Arena linked at the tail of the ring, or 0.
uint16_t conventionalGrow() {
  if (reserveTest() != 0) return 0;
  uint16_t segment = 0;
  if (dosAllocateArena(segment) != 0) return 0;
  layoutArena(farPtr(segment, 0), blockStore.conventionalFirst, 0);
  fitLimit(segment) = 0;
  arenaLink(segment) = 0;
  blockStore.blocksInUse[fitSlot(segment)] = 0;
  writeWord(farPtr(blockStore.conventionalLast, 0), segment);
  arenaLink(blockStore.conventionalLast) = segment;
  blockStore.conventionalLast = segment;
  return segment;
}

// Searches the ring of one kind from its rover, growing it by one Arena when nothing fits.
BlockHandle ringAlloc(uint16_t& roverArena, uint16_t& roverBlock, uint16_t (*grow)(),
                      uint16_t request) {
  uint16_t arena = roverArena;
  uint16_t start = roverBlock;
  do {
    if (arenaTooFull(arena, request) && arenaLink(arena) != 0) {
      arena = arenaLink(arena);
      start = FIRST_BLOCK_OFFSET;
      continue;
    }
    uint8_t* base = arenaBase(arena);
    if (base == nullptr) return NULL_BLOCK;
    uint16_t rover = 0;
    int32_t largestFree = -1;
    const uint16_t header = arenaSearch(base, start, request, rover, largestFree);
    if (header != 0) {
      roverArena = arena;
      roverBlock = rover;
      ++blockStore.blocksInUse[fitSlot(arena)];
      return makeHandle(arena, static_cast<uint16_t>(header + BLOCK_HEADER_BYTES));
    }
    // An Arena without a free block gets limit 1 (0 would mean "not known" and walk it again).
    fitLimit(arena) = static_cast<uint16_t>(largestFree < 0 ? 1 : largestFree + 1);
    arenaLink(arena) = readWord(base);
    arena = readWord(base);
    start = FIRST_BLOCK_OFFSET;
  } while (arena != roverArena);

  const uint16_t fresh = grow();
  if (fresh == 0) return NULL_BLOCK;
  uint8_t* base = arenaBase(fresh);
  if (base == nullptr) return NULL_BLOCK;
  uint16_t rover = 0;
  int32_t largestFree = -1;
  const uint16_t header = arenaSearch(base, FIRST_BLOCK_OFFSET, request, rover, largestFree);
  roverArena = fresh;
  roverBlock = rover;
  ++blockStore.blocksInUse[fitSlot(fresh)];
  return makeHandle(fresh, static_cast<uint16_t>(header + BLOCK_HEADER_BYTES));
}

}  // namespace

void storeReset() {
  blockStore = {};
  blockStore.reserveParagraphs = INITIAL_RESERVE_PARAGRAPHS;
}

uint16_t storeInit(uint16_t useEms) {
  if (blockStore.conventionalFirst != 0) return 0;  // already set up (a restart keeps the store)
  if (const uint16_t error = reserveTest(); error != 0) return error;
  uint16_t segment = 0;
  if (const uint16_t error = dosAllocateArena(segment); error != 0) return error;
  layoutArena(farPtr(segment, 0), segment, 0);
  blockStore.conventionalFirst = blockStore.conventionalLast = segment;
  blockStore.conventionalRoverArena = segment;
  blockStore.conventionalRoverBlock = FIRST_BLOCK_OFFSET;

  if (useEms == 0 || !emsPresent()) return 0;
  const uint16_t page = emsAllocateMappedPage();
  if (page == 0) return 0;
  layoutArena(farPtr(blockStore.pageFrame, 0), page, page);
  blockStore.emsFirst = blockStore.emsLast = page;
  blockStore.emsRoverArena = page;
  blockStore.emsRoverBlock = FIRST_BLOCK_OFFSET;
  return 0;
}

void storeRelease() {
  if (const uint16_t first = blockStore.conventionalFirst; first != 0) {
    uint16_t segment = first;
    for (uint16_t i = 0; i < MAX_CONVENTIONAL_ARENAS; ++i) {
      const uint16_t next = readWord(farPtr(segment, 0));  // read before DOS gets the block back
      dosFreeArena(segment);
      segment = next;
      if (segment == first) break;
    }
  }
  if (const uint16_t first = blockStore.emsFirst; first != 0) {
    uint16_t page = first;
    const uint8_t* base = arenaBase(page);
    for (uint16_t i = 0; i < MAX_EMS_ARENAS; ++i) {
      const uint16_t next = base != nullptr ? readWord(base) : first;
      // The next page goes into the frame before this one is given up, so that the frame never
      // shows no page between them (the driver makes a bare frame read FFh again when reached).
      base = next != first ? arenaBase(next) : nullptr;
      emsDeallocate(page);
      page = next;
      if (page == first) break;
    }
  }
  storeReset();
}

BlockHandle blockAllocSearching(uint16_t size, uint16_t conventionalOnly) {
  if (size > MAX_BLOCK_BYTES || blockStore.conventionalFirst == 0) return NULL_BLOCK;
  if (conventionalOnly == 0 && blockStore.emsFirst != 0) {
    const BlockHandle handle =
        ringAlloc(blockStore.emsRoverArena, blockStore.emsRoverBlock, emsGrow, size);
    if (handle != NULL_BLOCK) return handle;
  }
  return ringAlloc(blockStore.conventionalRoverArena, blockStore.conventionalRoverBlock,
                   conventionalGrow, size);
}

BlockHandle blockAllocGuardedSearching(uint16_t size, uint16_t conventionalOnly, uint16_t noRetry) {
  // No Arena holds more than this, however much memory is free: not a shortage to warn about.
  if (size > MAX_BLOCK_BYTES) return NULL_BLOCK;
  const BlockHandle handle = blockAllocSearching(size, conventionalOnly);
  if (handle != NULL_BLOCK) return handle;

  // Not latched: each failure measures DOS memory again and acts on what it finds.
  const uint16_t freeArenas = storeFreeArenas();
  int16_t level;
  if (freeArenas == 2) {
    storeSetReserve(1);
    level = LOW_MEMORY_32KB;
  } else if (freeArenas == 1) {
    storeSetReserve(0);
    // A second visit to this level keeps the block it holds rather than losing it.
    if (blockStore.emergencyBlock == NULL_BLOCK) {
      blockStore.emergencyBlock = blockAlloc(EMERGENCY_BLOCK_BYTES, 1);
    }
    level = LOW_MEMORY_16KB;
  } else {
    if (blockStore.emergencyBlock != NULL_BLOCK) {
      blockFree(blockStore.emergencyBlock);
      blockStore.emergencyBlock = NULL_BLOCK;
    }
    level = LOW_MEMORY_8KB;
  }
  reportLowMemory(level);
  if (noRetry != 0) return NULL_BLOCK;
  return blockAlloc(size, 1);
}

void blockFree(BlockHandle handle) {
  if (handle == NULL_BLOCK) return;
  const uint16_t arena = handleArena(handle);
  const uint16_t offset = handleOffset(handle);
  // Only the data offset of an ordinary block can be released; the guard never is.
  if (offset < FIRST_BLOCK_OFFSET + BLOCK_HEADER_BYTES || offset > ARENA_BYTES) return;
  uint8_t* base = arenaBase(arena);
  if (base == nullptr) return;
  uint16_t block = static_cast<uint16_t>(offset - BLOCK_HEADER_BYTES);
  const uint16_t sizeWord = blockSizeWord(base, block);
  if (!(sizeWord & BLOCK_IN_USE)) return;  // released already: a second release changes nothing
  uint16_t size = sizeWord & BLOCK_SIZE_MASK;
  setBlockSizeWord(base, block, size);
  --blockStore.blocksInUse[fitSlot(arena)];

  const uint16_t before = blockPrev(base, block);
  const uint16_t beforeSize = blockSizeWord(base, before);
  if (!(beforeSize & BLOCK_IN_USE)) {
    const uint16_t after = blockNext(base, block);
    size = static_cast<uint16_t>(beforeSize + size + BLOCK_HEADER_BYTES);
    setBlockSizeWord(base, before, size);
    setBlockNext(base, before, after);
    setBlockPrev(base, after, before);
    block = before;
  }
  const uint16_t after = blockNext(base, block);
  const uint16_t afterSize = blockSizeWord(base, after);
  if (!(afterSize & BLOCK_IN_USE)) {
    const uint16_t beyond = blockNext(base, after);
    setBlockSizeWord(base, block, static_cast<uint16_t>(size + afterSize + BLOCK_HEADER_BYTES));
    setBlockNext(base, block, beyond);
    setBlockPrev(base, beyond, block);
  }
  const uint16_t freed = blockSizeWord(base, block);
  if (uint16_t& limit = fitLimit(arena); limit != 0 && freed >= limit) {
    limit = static_cast<uint16_t>(freed + 1);
  }

  if (isEmsArena(arena)) {
    blockStore.emsRoverArena = arena;
    blockStore.emsRoverBlock = block;
  } else {
    blockStore.conventionalRoverArena = arena;
    blockStore.conventionalRoverBlock = block;
  }
}

void blockTallyBegin() {
  for (uint16_t slot = 0; slot < FIT_LIMIT_SLOTS; ++slot) {
    blockStore.releaseTally[slot] = 0;
    blockStore.releasedWhole[slot] = false;
  }
}

void blockFreeTalliedAlone(BlockHandle handle) {
  const uint16_t arena = handleArena(handle);
  const uint16_t slot = fitSlot(arena);
  uint16_t& tally = blockStore.releaseTally[slot];
  if (tally != blockStore.blocksInUse[slot]) {
    tally = 0;  // decided at the Arena's first block: its blocks go one by one
    blockFree(handle);
    return;
  }
  // The first tallied block of an Arena holding nothing else: empty the Arena at once. Only its
  // first 16 bytes are written, so the caller may still read the data of its other blocks (the
  // next line nodes) until it is done.
  uint8_t* base = arenaBase(arena);
  if (base == nullptr) {
    tally = 0;  // released one by one (each mapping fails, as a single release would)
    return;
  }
  layoutArena(base, readWord(base), readWord(base + 2));
  fitLimit(arena) = 0;
  blockStore.blocksInUse[slot] = 0;
  blockStore.releasedWhole[slot] = true;
  if (isEmsArena(arena)) {
    blockStore.emsRoverArena = arena;
    blockStore.emsRoverBlock = FIRST_BLOCK_OFFSET;
  } else {
    blockStore.conventionalRoverArena = arena;
    blockStore.conventionalRoverBlock = FIRST_BLOCK_OFFSET;
  }
}

uint8_t* blockMap(BlockHandle handle) {
  if (handle == NULL_BLOCK) return nullptr;
  uint8_t* base = arenaBase(handleArena(handle));
  return base != nullptr ? base + handleOffset(handle) : nullptr;
}

void storeSetReserve(uint16_t arenas) {
  blockStore.reserveParagraphs = static_cast<uint16_t>(arenas * ARENA_COST_PARAGRAPHS);
}

uint16_t storeFreeArenas() {
  uint16_t errorCode = 0;
  return dosLargestFreeBlock(errorCode) / ARENA_COST_PARAGRAPHS;
}

int16_t storeFreeEmsPages() {
  if (blockStore.emsFirst == 0) return -1;
  Registers regs;
  regs.ax = 0x4200;
  if (emsCall(regs) != 0) return 0;
  return static_cast<int16_t>(regs.bx);
}

// --- Checks.

namespace {

struct RingWalk {
  StoreCensus census{};
  bool roverSeen = false;
  bool emergencySeen = false;
};

const char* checkArenaBlocks(const uint8_t* base, uint16_t arena, uint16_t roverArena,
                             uint16_t roverBlock, RingWalk& walk) {
  if (blockSizeWord(base, GUARD_HEADER_OFFSET) != BLOCK_IN_USE) return "guard block changed";
  uint16_t block = GUARD_HEADER_OFFSET;
  bool previousFree = false;
  uint16_t inUse = 0;
  do {
    const uint16_t next = blockNext(base, block);
    const uint16_t sizeWord = blockSizeWord(base, block);
    const uint32_t end = block + BLOCK_HEADER_BYTES + (sizeWord & BLOCK_SIZE_MASK);
    const bool isFree = !(sizeWord & BLOCK_IN_USE);
    if (next == GUARD_HEADER_OFFSET ? end != ARENA_BYTES : end != next) {
      return "block sizes do not add up to the next header";
    }
    if (blockPrev(base, next) != block) return "block prev link does not match next link";
    if (isFree && previousFree) return "two neighbouring free blocks were not merged";
    if (const uint16_t limit = fitLimit(arena); isFree && limit != 0 && sizeWord >= limit) {
      return "a free block is larger than its Arena's fit limit";
    }
    if (arena == roverArena && block == roverBlock) walk.roverSeen = true;
    if (block != GUARD_HEADER_OFFSET) {
      if (makeHandle(arena, static_cast<uint16_t>(block + BLOCK_HEADER_BYTES)) ==
          blockStore.emergencyBlock) {
        if (isFree) return "emergency block is free";
        walk.emergencySeen = true;
      }
      if (isFree) {
        ++walk.census.blocksFree;
        walk.census.bytesFree += sizeWord;
      } else {
        ++inUse;
        ++walk.census.blocksInUse;
        walk.census.bytesInUse += sizeWord & BLOCK_SIZE_MASK;
      }
    }
    previousFree = isFree;
    block = next;
  } while (block != GUARD_HEADER_OFFSET);
  if (inUse != blockStore.blocksInUse[fitSlot(arena)])
    return "Arena's count of blocks in use is wrong";
  return nullptr;
}

const char* checkRing(uint16_t first, uint16_t last, uint16_t roverArena, uint16_t roverBlock,
                      uint16_t limit, uint16_t& arenas, RingWalk& walk) {
  if (first == 0) return nullptr;
  walk.roverSeen = false;
  uint16_t arena = first;
  arenas = 0;
  do {
    if (++arenas > limit) return "Arena ring is not closed";
    const uint8_t* base = arenaBase(arena);
    if (base == nullptr) return "EMS Arena cannot be mapped";
    if (isEmsArena(arena) && readWord(base + 2) != arena) return "EMS Arena lost its own handle";
    if (const char* fault = checkArenaBlocks(base, arena, roverArena, roverBlock, walk)) {
      return fault;
    }
    const uint16_t next = readWord(base);
    if (next == first && arena != last) return "Arena ring ends elsewhere than at its last Arena";
    arena = next;
  } while (arena != first);
  if (!walk.roverSeen) return "rover is not on a block of its ring";
  return nullptr;
}

}  // namespace

const char* storeInvariantFault() {
  RingWalk walk;
  if (const char* fault =
          checkRing(blockStore.conventionalFirst, blockStore.conventionalLast,
                    blockStore.conventionalRoverArena, blockStore.conventionalRoverBlock,
                    MAX_CONVENTIONAL_ARENAS, walk.census.conventionalArenas, walk)) {
    return fault;
  }
  if (const char* fault =
          checkRing(blockStore.emsFirst, blockStore.emsLast, blockStore.emsRoverArena,
                    blockStore.emsRoverBlock, MAX_EMS_ARENAS, walk.census.emsArenas, walk)) {
    return fault;
  }
  if (blockStore.emergencyBlock != NULL_BLOCK && !walk.emergencySeen) {
    return "emergency block is not a block of the store";
  }
  return nullptr;
}

StoreCensus storeCensus() {
  RingWalk walk;
  checkRing(blockStore.conventionalFirst, blockStore.conventionalLast,
            blockStore.conventionalRoverArena, blockStore.conventionalRoverBlock,
            MAX_CONVENTIONAL_ARENAS, walk.census.conventionalArenas, walk);
  checkRing(blockStore.emsFirst, blockStore.emsLast, blockStore.emsRoverArena,
            blockStore.emsRoverBlock, MAX_EMS_ARENAS, walk.census.emsArenas, walk);
  return walk.census;
}

bool blockIsInUse(BlockHandle handle, uint16_t* dataBytes) {
  const uint16_t arena = handleArena(handle);
  const uint16_t offset = handleOffset(handle);
  if (handle == NULL_BLOCK || offset < FIRST_BLOCK_OFFSET + BLOCK_HEADER_BYTES ||
      offset > ARENA_BYTES) {
    return false;
  }
  const bool ems = isEmsArena(arena);
  const uint16_t first = ems ? blockStore.emsFirst : blockStore.conventionalFirst;
  if (first == 0) return false;
  uint16_t candidate = first;
  for (uint16_t i = 0; i < MAX_EMS_ARENAS; ++i) {
    const uint8_t* base = arenaBase(candidate);
    if (base == nullptr) return false;
    if (candidate == arena) {
      uint16_t block = GUARD_HEADER_OFFSET;
      uint16_t steps = 0;
      do {
        if (++steps > ARENA_BYTES / BLOCK_HEADER_BYTES) return false;  // a broken ring
        if (block + BLOCK_HEADER_BYTES == offset) {
          const uint16_t sizeWord = blockSizeWord(base, block);
          if (dataBytes != nullptr) *dataBytes = sizeWord & BLOCK_SIZE_MASK;
          return (sizeWord & BLOCK_IN_USE) != 0;
        }
        block = blockNext(base, block);
      } while (block != GUARD_HEADER_OFFSET && block < ARENA_BYTES);
      return false;
    }
    candidate = readWord(base);
    if (candidate == first) return false;
  }
  return false;
}
