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
uint16_t storeInit(uint16_t useEms);
// Gives every Arena back to DOS and the EMS driver.
void storeRelease();
// A block of `size` bytes, in EMS unless `conventionalOnly`; NULL_BLOCK when none can be had.
BlockHandle blockAlloc(uint16_t size, uint16_t conventionalOnly);
// blockAlloc with the low-memory levels: warns, and unless `noRetry` tries once more in
// conventional memory.
BlockHandle blockAllocGuarded(uint16_t size, uint16_t conventionalOnly, uint16_t noRetry);
void blockFree(BlockHandle handle);
// Releasing many blocks at once (a whole text): blockTallyBegin, blockTally for each block, then
// blockFreeTallied for each block again. An Arena whose blocks in use are all tallied becomes one
// free block at once, as releasing them one by one would leave it; the other blocks are released
// one by one. No other store call may come between blockTallyBegin and the last blockFreeTallied.
void blockTallyBegin();
void blockTally(BlockHandle handle);
void blockFreeTallied(BlockHandle handle);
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
