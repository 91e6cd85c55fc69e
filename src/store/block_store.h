// The block store: every byte of text lives in small blocks carved from 16 KB Arenas, which are
// DOS memory blocks of 1,024 paragraphs or single EMS logical pages.
//
// Arena layout (the same for both kinds):
//   0  link to the next Arena of its kind (DOS segment or EMS handle); the Arenas form a ring
//   2  EMS Arenas: the page's own handle, which tells what the page frame shows
//   4  guard block header (next 10, prev 10, size 8000h): keeps the ring of blocks closed
//   10 first ordinary block header
// Block header, 6 bytes before the data: next and prev header offsets (the blocks of an Arena form
// a ring in address order) and a size word, bit 15 set while in use, bits 0-14 the data bytes.
//
// A BlockHandle is arena:dataOffset. Conventional Arenas are named by their DOS segment (100h or
// above), EMS Arenas by their EMS handle (below 100h), so the high byte tells the kinds apart; a
// conventional handle is also the far pointer to its data. A pointer into an EMS block is good
// only until the next blockMap, blockAlloc, blockAllocGuarded or blockFree.
#pragma once

#include <cstdint>

#include "platform/machine_access.h"

using BlockHandle = uint32_t;  // arena identity << 16 | offset of the data in the Arena

constexpr BlockHandle NULL_BLOCK = 0;
constexpr uint16_t ARENA_BYTES = 16384;
constexpr uint16_t ARENA_PARAGRAPHS = 1024;
constexpr uint16_t ARENA_COST_PARAGRAPHS = 1025;  // DOS puts one paragraph of its own in front
constexpr uint16_t BLOCK_HEADER_BYTES = 6;
constexpr uint16_t GUARD_HEADER_OFFSET = 4;
constexpr uint16_t FIRST_BLOCK_OFFSET = 10;
constexpr uint16_t MAX_BLOCK_BYTES = 16368;  // the free block of an empty Arena
constexpr uint16_t BLOCK_IN_USE = 0x8000;
constexpr uint16_t EMERGENCY_BLOCK_BYTES = 8192;
constexpr uint16_t INITIAL_RESERVE_PARAGRAPHS = 2 * ARENA_COST_PARAGRAPHS;
constexpr uint16_t FIRST_CONVENTIONAL_SEGMENT = 0x100;  // arena identities below this are EMS

// Fit limits, one per Arena (EMS handles first, then conventional segments / 1,024): 0 when not
// known, otherwise a request of this many bytes or more fits in none of the Arena's free blocks.
// A search that fails sets it; only a release can raise it. Allocation skips such Arenas without
// mapping or walking them, and so picks the very block a full search would. ringNext keeps the
// link of each Arena once read (0: not read yet), so that a skipped EMS page is not mapped.
constexpr uint16_t FIT_LIMIT_SLOTS = 256 + 64;

struct BlockStore {
  uint16_t conventionalFirst;  // DOS segments of the ring's ends; 0 before storeInit
  uint16_t conventionalLast;
  uint16_t conventionalRoverArena;  // where the next conventional search starts
  uint16_t conventionalRoverBlock;  // block header offset
  uint16_t emsFirst;                // EMS handles of the ring's ends; first = 0: no EMS in use
  uint16_t emsLast;
  uint16_t emsRoverArena;
  uint16_t emsRoverBlock;
  uint16_t pageFrame;          // segment of the EMS page frame
  uint16_t reserveParagraphs;  // conventional memory left to DOS after a new Arena is taken
  BlockHandle emergencyBlock;  // held at the 16 KB level, given back at the 8 KB level
  uint16_t fitLimit[FIT_LIMIT_SLOTS];
  uint16_t ringNext[FIT_LIMIT_SLOTS];
  uint16_t blocksInUse[FIT_LIMIT_SLOTS];   // per Arena: ordinary blocks taken and not released
  uint16_t releaseTally[FIT_LIMIT_SLOTS];  // per Arena: blocks tallied for a release of many
  bool releasedWhole[FIT_LIMIT_SLOTS];     // per Arena: emptied at once by that release
};

extern BlockStore blockStore;

// Takes the first conventional Arena and, when `useEms` is set and a driver is there, the first
// EMS page. 0 on success, otherwise the DOS error code of the failed conventional allocation.
[[nodiscard]] uint16_t storeInit(uint16_t useEms);
// Gives every Arena back to DOS and the EMS driver.
void storeRelease();
// A block of `size` bytes, in EMS unless `conventionalOnly`; NULL_BLOCK when none can be had.
[[nodiscard]] inline BlockHandle blockAlloc(uint16_t size, uint16_t conventionalOnly);
// The noRetry argument of blockAllocGuarded and of the line operations over it.
constexpr uint16_t RETRY_ONCE = 0;  // after a warning, one more try in the lowered reserve
constexpr uint16_t NO_RETRY = 1;    // the caller stops at the first shortage (a load, a paste)
// blockAlloc with the low-memory levels: warns, and with RETRY_ONCE tries once more in
// conventional memory.
[[nodiscard]] inline BlockHandle blockAllocGuarded(uint16_t size, uint16_t conventionalOnly,
                                                   uint16_t noRetry);
void blockFree(BlockHandle handle);
// Releasing many blocks at once (a whole text): blockTallyBegin, blockTally for each block, then
// blockFreeTallied for each block again. An Arena whose blocks in use are all tallied becomes one
// free block at once, as releasing them one by one would leave it; the other blocks are released
// one by one. No other store call may come between blockTallyBegin and the last blockFreeTallied.
void blockTallyBegin();
inline void blockTally(BlockHandle handle);
inline void blockFreeTallied(BlockHandle handle);
// The block's data, its EMS page mapped first; nullptr for NULL_BLOCK.
uint8_t* blockMap(BlockHandle handle);
void storeSetReserve(uint16_t arenas);
// How many more conventional Arenas DOS could supply if there were no reserve.
uint16_t storeFreeArenas();
// The EMS driver's unallocated pages, or -1 when no EMS is in use.
int16_t storeFreeEmsPages();

// Forgets the store without touching the machine (a fresh run or test).
void storeReset();

// --- Checks for tests and debug builds.
// nullptr when every Arena ring and block ring is closed and consistent, the sizes of each Arena
// add up to 16 KB, no two free blocks are neighbours, the rovers stand on blocks of their rings
// and the emergency block is in use; otherwise a description of the first fault found.
const char* storeInvariantFault();
// True when `handle` names the data of an in-use block of one of the store's Arenas; its data
// bytes go to `dataBytes` when given.
bool blockIsInUse(BlockHandle handle, uint16_t* dataBytes = nullptr);

struct StoreCensus {
  uint16_t conventionalArenas;
  uint16_t emsArenas;
  uint32_t blocksInUse;  // guards not counted
  uint32_t bytesInUse;   // data bytes
  uint32_t blocksFree;
  uint32_t bytesFree;
};
StoreCensus storeCensus();

// --- The Arena layout and the common case of an allocation, inline: a load takes two blocks a
// line, and almost every one comes from the rover's block.
namespace block_layout {

inline bool isEmsArena(uint16_t arena) {
  return arena < FIRST_CONVENTIONAL_SEGMENT;
}
inline BlockHandle makeHandle(uint16_t arena, uint16_t dataOffset) {
  return (static_cast<BlockHandle>(arena) << 16) | dataOffset;
}
inline uint16_t handleArena(BlockHandle handle) {
  return static_cast<uint16_t>(handle >> 16);
}
inline uint16_t handleOffset(BlockHandle handle) {
  return static_cast<uint16_t>(handle);
}

// --- Block headers inside one Arena (base = the Arena's first byte).
inline uint16_t blockNext(const uint8_t* base, uint16_t header) {
  return readWord(base + header);
}
inline uint16_t blockPrev(const uint8_t* base, uint16_t header) {
  return readWord(base + header + 2);
}
inline uint16_t blockSizeWord(const uint8_t* base, uint16_t header) {
  return readWord(base + header + 4);
}
inline void setBlockNext(uint8_t* base, uint16_t header, uint16_t value) {
  writeWord(base + header, value);
}
inline void setBlockPrev(uint8_t* base, uint16_t header, uint16_t value) {
  writeWord(base + header + 2, value);
}
inline void setBlockSizeWord(uint8_t* base, uint16_t header, uint16_t value) {
  writeWord(base + header + 4, value);
}

// The fit-limit slot of an Arena: EMS handles first, then conventional segments / 1,024.
inline uint16_t fitSlot(uint16_t arena) {
  return isEmsArena(arena) ? arena : static_cast<uint16_t>(256 + (arena >> 10));
}
// Takes `request` bytes from the free block `block` (size word `sizeWord`, at least `request`):
// carved from its end, so the free remainder keeps its header, or whole when too little would be
// left for a header. Returns the header of the block taken; `rover` gets where the next search
// starts.
inline uint16_t takeFromBlock(uint8_t* base, uint16_t block, uint16_t sizeWord, uint16_t request,
                              uint16_t& rover) {
  const uint16_t spare = static_cast<uint16_t>(sizeWord - request);
  if (spare < BLOCK_HEADER_BYTES) {
    setBlockSizeWord(base, block, sizeWord | BLOCK_IN_USE);
    rover = blockNext(base, block);
    return block;
  }
  const uint16_t carved = static_cast<uint16_t>(block + spare);
  const uint16_t after = blockNext(base, block);
  setBlockNext(base, carved, after);
  setBlockPrev(base, carved, block);
  setBlockSizeWord(base, carved, request | BLOCK_IN_USE);
  setBlockPrev(base, after, carved);
  setBlockNext(base, block, carved);
  setBlockSizeWord(base, block, static_cast<uint16_t>(spare - BLOCK_HEADER_BYTES));
  rover = block;
  return carved;
}

// Most requests are served by the block at the rover of the ring they go to first (the free
// rest of the Arena being filled), which is what the search would take first: carved there
// without the search. NULL_BLOCK when that block cannot be carved (too small, in use, taken
// whole) or its EMS page is not in the frame; the search decides then. `data`, when given, gets
// the block's bytes: its page is in the frame.
inline BlockHandle carveAtRover(uint16_t size, uint16_t conventionalOnly,
                                uint8_t** data = nullptr) {
  if (blockStore.conventionalFirst == 0) return NULL_BLOCK;
  const bool ems = conventionalOnly == 0 && blockStore.emsFirst != 0;
  const uint16_t arena = ems ? blockStore.emsRoverArena : blockStore.conventionalRoverArena;
  uint16_t& roverBlock = ems ? blockStore.emsRoverBlock : blockStore.conventionalRoverBlock;
  const uint16_t slot = fitSlot(arena);
  if (const uint16_t limit = blockStore.fitLimit[slot]; limit != 0 && size >= limit) {
    return NULL_BLOCK;
  }
  uint8_t* base = ems ? farPtr(blockStore.pageFrame, 0) : conventionalPtr({arena, 0});
  if (ems && readWord(base + 2) != arena) return NULL_BLOCK;
  const uint16_t block = roverBlock;
  const uint16_t sizeWord = blockSizeWord(base, block);
  if ((sizeWord & BLOCK_IN_USE) || sizeWord < size + BLOCK_HEADER_BYTES) return NULL_BLOCK;
  const uint16_t header = takeFromBlock(base, block, sizeWord, size, roverBlock);
  ++blockStore.blocksInUse[slot];
  if (data != nullptr) *data = base + header + BLOCK_HEADER_BYTES;
  return makeHandle(arena, static_cast<uint16_t>(header + BLOCK_HEADER_BYTES));
}

}  // namespace block_layout

// The part of blockAlloc and blockAllocGuarded that searches the rings and grows them.
[[nodiscard]] BlockHandle blockAllocSearching(uint16_t size, uint16_t conventionalOnly);
[[nodiscard]] BlockHandle blockAllocGuardedSearching(uint16_t size, uint16_t conventionalOnly,
                                                     uint16_t noRetry);

inline BlockHandle blockAlloc(uint16_t size, uint16_t conventionalOnly) {
  if (const BlockHandle handle = block_layout::carveAtRover(size, conventionalOnly)) return handle;
  return blockAllocSearching(size, conventionalOnly);
}
inline BlockHandle blockAllocGuarded(uint16_t size, uint16_t conventionalOnly, uint16_t noRetry) {
  if (const BlockHandle handle = block_layout::carveAtRover(size, conventionalOnly)) return handle;
  return blockAllocGuardedSearching(size, conventionalOnly, noRetry);
}
// blockAllocGuarded and blockMap in one: `data` gets the new block's bytes (valid until the next
// store call), nullptr with NULL_BLOCK.
[[nodiscard]] inline BlockHandle blockAllocGuardedMapped(uint16_t size, uint16_t conventionalOnly,
                                                         uint16_t noRetry, uint8_t*& data) {
  data = nullptr;
  if (const BlockHandle handle = block_layout::carveAtRover(size, conventionalOnly, &data)) {
    return handle;
  }
  const BlockHandle handle = blockAllocGuardedSearching(size, conventionalOnly, noRetry);
  if (handle != NULL_BLOCK) data = blockMap(handle);
  return handle;
}
// blockFreeTallied for a block whose Arena was not emptied whole.
void blockFreeTalliedAlone(BlockHandle handle);
inline void blockFreeTallied(BlockHandle handle) {
  if (handle == NULL_BLOCK ||
      blockStore.releasedWhole[block_layout::fitSlot(block_layout::handleArena(handle))]) {
    return;
  }
  blockFreeTalliedAlone(handle);
}
inline void blockTally(BlockHandle handle) {
  if (handle != NULL_BLOCK) {
    ++blockStore.releaseTally[block_layout::fitSlot(block_layout::handleArena(handle))];
  }
}
