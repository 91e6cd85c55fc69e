#include "store/block_store.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "machine/ems.h"
#include "store/low_memory_warning.h"
#include "store_fixture.h"

using namespace store_tests;

namespace {

uint16_t dataBytes(BlockHandle handle) {
  uint16_t bytes = 0;
  EXPECT_TRUE(blockIsInUse(handle, &bytes));
  return bytes;
}

TEST(BlockStoreInit, NeedsRoomForTheReserveAndOneArena) {
  struct Row {
    uint16_t largestFree;
    uint16_t result;
  };
  for (const Row row : {Row{3073, 8}, Row{3074, 0}, Row{3200, 0}}) {
    SCOPED_TRACE("largest free block " + std::to_string(row.largestFree));
    StoreMachine m(64, 0);
    leaveLargestFree(row.largestFree);
    EXPECT_EQ(storeInit(1), row.result);
    if (row.result == 0) {
      EXPECT_EQ(dosLargestFree(), row.largestFree - ARENA_COST_PARAGRAPHS);
      EXPECT_EQ(storeCensus().conventionalArenas, 1);
      EXPECT_STORE_SOUND();
    } else {
      EXPECT_EQ(dosLargestFree(), row.largestFree);  // nothing was taken
      EXPECT_EQ(blockAlloc(12, 1), NULL_BLOCK);
    }
  }
}

TEST(BlockStoreFit, TakesAFreeBlockWholeUnlessAHeaderFitsBehindIt) {
  struct Row {
    uint16_t spareBytes;  // the empty Arena's free block minus the request
    bool split;
  };
  for (const Row row :
       {Row{0, false}, Row{1, false}, Row{5, false}, Row{6, true}, Row{7, true}, Row{100, true}}) {
    SCOPED_TRACE("spare " + std::to_string(row.spareBytes));
    StoreMachine m;
    ASSERT_EQ(storeInit(0), 0);
    const uint16_t request = static_cast<uint16_t>(MAX_BLOCK_BYTES - row.spareBytes);
    const BlockHandle handle = blockAlloc(request, 1);
    ASSERT_NE(handle, NULL_BLOCK);
    const StoreCensus census = storeCensus();
    if (row.split) {
      // Carved from the end: the free block keeps its header at 10 and the rest of the bytes.
      EXPECT_EQ(offsetOf(handle), FIRST_BLOCK_OFFSET + row.spareBytes + BLOCK_HEADER_BYTES);
      EXPECT_EQ(dataBytes(handle), request);
      EXPECT_EQ(census.blocksFree, 1u);
      EXPECT_EQ(census.bytesFree, row.spareBytes - BLOCK_HEADER_BYTES);
    } else {
      EXPECT_EQ(offsetOf(handle), FIRST_BLOCK_OFFSET + BLOCK_HEADER_BYTES);
      EXPECT_EQ(dataBytes(handle), MAX_BLOCK_BYTES);  // the size word keeps the whole block
      EXPECT_EQ(census.blocksFree, 0u);
    }
    EXPECT_STORE_SOUND();
    // The next block needs a second Arena when nothing (or 0 bytes) is left.
    EXPECT_NE(blockAlloc(1, 1), NULL_BLOCK);
    EXPECT_EQ(storeCensus().conventionalArenas, row.spareBytes < 7 ? 2 : 1);
    EXPECT_STORE_SOUND();
  }
}

TEST(BlockStoreFit, NothingLargerThanAnEmptyArenaIsHandedOut) {
  StoreMachine m;
  ASSERT_EQ(storeInit(1), 0);
  EXPECT_EQ(blockAlloc(MAX_BLOCK_BYTES + 1, 0), NULL_BLOCK);
  EXPECT_EQ(blockAlloc(0xFFFF, 1), NULL_BLOCK);
  // Plenty of memory is free: an oversized request is no shortage to warn about.
  EXPECT_EQ(blockAllocGuarded(MAX_BLOCK_BYTES + 1, 1, 0), NULL_BLOCK);
  EXPECT_EQ(lowMemoryWarnings.count, 0);
  EXPECT_NE(blockAlloc(MAX_BLOCK_BYTES, 0), NULL_BLOCK);
  EXPECT_STORE_SOUND();
}

TEST(BlockStoreFit, SuccessiveBlocksFillTheArenaDownwardWithoutOverlap) {
  StoreMachine m;
  ASSERT_EQ(storeInit(0), 0);
  std::vector<BlockHandle> handles;
  uint16_t top = ARENA_BYTES;
  for (uint8_t i = 0; i < 20; ++i) {
    const uint16_t size = static_cast<uint16_t>(10 + i * 7);
    const BlockHandle handle = blockAlloc(size, 1);
    ASSERT_NE(handle, NULL_BLOCK);
    top = static_cast<uint16_t>(top - size);
    EXPECT_EQ(offsetOf(handle), top);
    top = static_cast<uint16_t>(top - BLOCK_HEADER_BYTES);
    std::memset(blockMap(handle), i + 1, size);
    handles.push_back(handle);
    EXPECT_STORE_SOUND();
  }
  for (uint8_t i = 0; i < handles.size(); ++i) {
    const uint8_t* data = blockMap(handles[i]);
    for (int b = 0; b < 10 + i * 7; ++b) ASSERT_EQ(data[b], i + 1) << "block " << int(i);
  }
}

TEST(BlockStoreRelease, MergesWithFreeNeighboursButNeverWithTheGuard) {
  StoreMachine m;
  ASSERT_EQ(storeInit(0), 0);
  // Carved from the end: a lies highest, then b, then c above the free remainder.
  const BlockHandle a = blockAlloc(100, 1), b = blockAlloc(200, 1), c = blockAlloc(300, 1);
  struct Step {
    BlockHandle freed;
    uint32_t freeBlocks;
  };
  for (const Step step : {Step{b, 2}, Step{a, 2}, Step{c, 1}}) {
    blockFree(step.freed);
    EXPECT_EQ(storeCensus().blocksFree, step.freeBlocks);
    EXPECT_STORE_SOUND();
  }
  EXPECT_EQ(storeCensus().bytesFree, MAX_BLOCK_BYTES);
  EXPECT_EQ(storeCensus().blocksInUse, 0u);

  // A block that fills the Arena has the guard on both sides.
  const BlockHandle whole = blockAlloc(MAX_BLOCK_BYTES, 1);
  ASSERT_EQ(offsetOf(whole), FIRST_BLOCK_OFFSET + BLOCK_HEADER_BYTES);
  blockFree(whole);
  EXPECT_EQ(storeCensus().blocksFree, 1u);
  EXPECT_EQ(storeCensus().bytesFree, MAX_BLOCK_BYTES);
  EXPECT_STORE_SOUND();
}

TEST(BlockStoreRelease, NullAndSecondReleasesChangeNothing) {
  StoreMachine m;
  ASSERT_EQ(storeInit(0), 0);
  const BlockHandle a = blockAlloc(50, 1);
  const BlockHandle b = blockAlloc(50, 1);
  blockFree(NULL_BLOCK);
  blockFree(a);
  const StoreCensus before = storeCensus();
  blockFree(a);
  const StoreCensus after = storeCensus();
  EXPECT_EQ(after.blocksFree, before.blocksFree);
  EXPECT_EQ(after.bytesFree, before.bytesFree);
  EXPECT_TRUE(blockIsInUse(b));
  EXPECT_STORE_SOUND();
}

TEST(BlockStoreRover, ARequestRightAfterAReleaseReusesItsSpace) {
  StoreMachine m;
  ASSERT_EQ(storeInit(0), 0);
  BlockHandle handles[5];
  for (BlockHandle& handle : handles) handle = blockAlloc(50, 1);
  blockFree(handles[2]);
  EXPECT_EQ(blockAlloc(50, 1), handles[2]);
  // A smaller one is carved from the end of the released block.
  blockFree(handles[3]);
  EXPECT_EQ(blockAlloc(40, 1), handles[3] + 10);
  EXPECT_STORE_SOUND();
}

TEST(BlockStoreRover, GrowsTheRingArenaByArenaAndSearchesItWhole) {
  StoreMachine m;
  ASSERT_EQ(storeInit(0), 0);
  const uint16_t startFree = dosLargestFree();
  std::vector<BlockHandle> full;
  for (int i = 0; i < 3; ++i) full.push_back(blockAlloc(MAX_BLOCK_BYTES, 1));
  EXPECT_EQ(storeCensus().conventionalArenas, 3);
  EXPECT_EQ(dosLargestFree(), startFree - 2 * ARENA_COST_PARAGRAPHS);
  for (BlockHandle handle : full) EXPECT_TRUE(isConventional(handle));
  EXPECT_NE(arenaOf(full[0]), arenaOf(full[1]));
  // Space freed in the first Arena is found again from a rover in the last one.
  blockFree(full[0]);
  const BlockHandle handle = blockAlloc(MAX_BLOCK_BYTES, 1);
  blockFree(full[2]);
  EXPECT_EQ(handle, full[0]);
  EXPECT_EQ(blockAlloc(100, 1) >> 16, arenaOf(full[2]));
  EXPECT_EQ(storeCensus().conventionalArenas, 3);
  EXPECT_STORE_SOUND();
}

TEST(BlockStoreEms, TextBlocksFillEveryEmsPageBeforeConventionalMemory) {
  StoreMachine m(600, 3);
  ASSERT_EQ(storeInit(1), 0);
  EXPECT_EQ(storeFreeEmsPages(), 2);
  EXPECT_TRUE(isConventional(blockAlloc(12, 1)));
  std::vector<BlockHandle> texts;
  for (int i = 0; i < 3; ++i) {
    texts.push_back(blockAlloc(MAX_BLOCK_BYTES, 0));
    EXPECT_TRUE(isEms(texts.back())) << "text " << i;
    EXPECT_EQ(storeFreeEmsPages(), 2 - i);
    EXPECT_STORE_SOUND();
  }
  // The driver has no page left: the text goes to conventional memory without a word.
  const BlockHandle overflow = blockAllocGuarded(MAX_BLOCK_BYTES, 0, 0);
  EXPECT_TRUE(isConventional(overflow));
  EXPECT_EQ(lowMemoryWarnings.count, 0);
  EXPECT_EQ(storeCensus().emsArenas, 3);
  // Space freed in EMS is used again before conventional memory.
  blockFree(texts[1]);
  EXPECT_EQ(blockAlloc(200, 0) >> 16, arenaOf(texts[1]));
  EXPECT_STORE_SOUND();
}

TEST(BlockStoreEms, EachPageKeepsItsBytesWhicheverPageTheFrameShows) {
  StoreMachine m(600, 8);
  ASSERT_EQ(storeInit(1), 0);
  std::vector<BlockHandle> texts;
  for (uint8_t i = 0; i < 4; ++i) {
    const BlockHandle text = blockAlloc(MAX_BLOCK_BYTES, 0);
    ASSERT_TRUE(isEms(text));
    std::memset(blockMap(text), 'a' + i, MAX_BLOCK_BYTES);
    texts.push_back(text);
  }
  const uint16_t frame = blockStore.pageFrame;
  for (int pass = 0; pass < 2; ++pass) {
    for (uint8_t i = 0; i < texts.size(); ++i) {
      const uint8_t* data = blockMap(texts[i]);
      EXPECT_EQ(data[0], 'a' + i);
      EXPECT_EQ(data[MAX_BLOCK_BYTES - 1], 'a' + i);
      // The page's own handle at offset 2 tells what the frame shows.
      EXPECT_EQ(farPtr(frame, 2)[0], arenaOf(texts[i]));
    }
  }
  // Another program maps a page of its own into the frame: the check reads the frame and maps.
  Registers regs;
  regs.ax = 0x4300;
  regs.bx = 1;
  callInterrupt(0x67, regs);
  ASSERT_EQ(regs.ah(), 0);
  const uint16_t strangerHandle = regs.dx;
  regs.ax = 0x4400;
  regs.bx = 0;
  regs.dx = strangerHandle;
  callInterrupt(0x67, regs);
  ASSERT_EQ(regs.ah(), 0);
  EXPECT_EQ(blockMap(texts[3])[0], 'd');
  EXPECT_STORE_SOUND();
}

TEST(BlockStoreEms, WithoutAnEmsDriverInUseEverythingIsConventional) {
  struct Row {
    const char* name;
    uint16_t emsPages;
    uint16_t useEms;
  };
  for (const Row row : {Row{"no driver", 0, 1}, Row{"EMS switched off", 16, 0}}) {
    SCOPED_TRACE(row.name);
    StoreMachine m(600, row.emsPages);
    ASSERT_EQ(storeInit(row.useEms), 0);
    EXPECT_EQ(storeFreeEmsPages(), -1);
    EXPECT_TRUE(isConventional(blockAlloc(100, 0)));
    EXPECT_EQ(storeCensus().emsArenas, 0);
    EXPECT_STORE_SOUND();
  }
}

TEST(BlockStoreEms, AVectorThatLeadsToAnotherNameIsNoDriver) {
  StoreMachine m(600, 16);
  // Point interrupt 67h at a segment whose offset 10 does not read "EM".
  Registers regs;
  regs.ax = 0x2567;
  regs.ds = 0x0070;
  regs.dx = 0x0067;
  callInterrupt(0x21, regs);
  ASSERT_EQ(storeInit(1), 0);
  EXPECT_EQ(storeFreeEmsPages(), -1);
  EXPECT_TRUE(isConventional(blockAlloc(100, 0)));
}

TEST(BlockStoreRelease, StoreReleaseGivesEveryArenaBack) {
  StoreMachine m(600, 16);
  const uint16_t dosFreeBefore = dosLargestFree();
  const uint16_t emsFreeBefore = m.test.machine->ems().unallocatedPages();
  ASSERT_EQ(storeInit(1), 0);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NE(blockAlloc(MAX_BLOCK_BYTES, 0), NULL_BLOCK);
    EXPECT_NE(blockAlloc(MAX_BLOCK_BYTES, 1), NULL_BLOCK);
  }
  EXPECT_EQ(storeCensus().conventionalArenas, 3);
  EXPECT_EQ(storeCensus().emsArenas, 3);
  storeRelease();
  EXPECT_EQ(dosLargestFree(), dosFreeBefore);
  EXPECT_EQ(m.test.machine->ems().unallocatedPages(), emsFreeBefore);
  EXPECT_EQ(m.test.machine->ems().openHandles(), 0);
  EXPECT_EQ(blockAlloc(10, 1), NULL_BLOCK);
  storeRelease();  // a second release finds nothing to give back
  EXPECT_EQ(dosLargestFree(), dosFreeBefore);
}

TEST(BlockStoreGauges, CountWholeArenasOfFreeDosMemoryAndFreeEmsPages) {
  struct Row {
    uint16_t largestFree;
    uint16_t arenas;
  };
  for (const Row row : {Row{2049, 1}, Row{2050, 2}, Row{1024, 0}}) {
    SCOPED_TRACE(row.largestFree);
    StoreMachine small(64, 5);
    ASSERT_EQ(storeInit(1), 0);
    leaveLargestFree(row.largestFree);
    EXPECT_EQ(storeFreeArenas(), row.arenas);
    EXPECT_EQ(storeFreeEmsPages(), 4);
  }
}

// Memory shaped so that the first failures meet 2, then 1, then 0 free Arenas: 1,000-byte blocks,
// 16 to an Arena.
struct LowMemory {
  LowMemory() : m(100, 0) {
    EXPECT_EQ(storeInit(0), 0);
    leaveLargestFree(3100);  // room for one more Arena above the reserve, then 2,075 free
  }
  StoreMachine m;
};

TEST(BlockStoreLowMemory, RepeatedFailuresStepThroughTheThreeLevels) {
  LowMemory memory;
  struct Warning {
    int request;
    int16_t level;
    bool operator==(const Warning&) const = default;
  };
  std::vector<Warning> warnings;
  int granted = 0;
  for (int request = 1; request <= 200; ++request) {
    const uint16_t shownBefore = lowMemoryWarnings.count;
    const BlockHandle handle = blockAllocGuarded(1000, 1, 0);
    if (lowMemoryWarnings.count != shownBefore) {
      EXPECT_EQ(lowMemoryWarnings.count, shownBefore + 1);
      warnings.push_back({request, lowMemoryWarnings.lastLevel});
      switch (lowMemoryWarnings.lastLevel) {
        case LOW_MEMORY_32KB:
          EXPECT_EQ(blockStore.reserveParagraphs, ARENA_COST_PARAGRAPHS);
          break;
        case LOW_MEMORY_16KB:
          EXPECT_EQ(blockStore.reserveParagraphs, 0);
          EXPECT_TRUE(blockIsInUse(blockStore.emergencyBlock));
          break;
        default:
          EXPECT_EQ(blockStore.emergencyBlock, NULL_BLOCK);
      }
    }
    EXPECT_STORE_SOUND();
    if (handle == NULL_BLOCK) break;
    ++granted;
  }
  // 32 KB: a third Arena above a lowered reserve; 16 KB: the emergency block takes a fourth and
  // the retry its other half; 8 KB: the emergency block's 8 KB, then nothing.
  const std::vector<Warning> expected = {
      {33, LOW_MEMORY_32KB}, {49, LOW_MEMORY_16KB}, {57, LOW_MEMORY_8KB}, {65, LOW_MEMORY_8KB}};
  EXPECT_EQ(warnings, expected);
  EXPECT_EQ(granted, 64);
  EXPECT_EQ(storeCensus().conventionalArenas, 4);
}

TEST(BlockStoreLowMemory, NoRetryShowsTheWarningAndFailsAtTheFirstShortage) {
  LowMemory memory;
  for (int i = 0; i < 32; ++i) ASSERT_NE(blockAllocGuarded(1000, 1, 1), NULL_BLOCK);
  EXPECT_EQ(lowMemoryWarnings.count, 0);
  EXPECT_EQ(blockAllocGuarded(1000, 1, 1), NULL_BLOCK);
  EXPECT_EQ(lowMemoryWarnings.count, 1);
  EXPECT_EQ(lowMemoryWarnings.lastLevel, LOW_MEMORY_32KB);
  // The lowered reserve stays: the next request gets the Arena the retry would have taken.
  EXPECT_NE(blockAlloc(1000, 1), NULL_BLOCK);
  EXPECT_EQ(storeCensus().conventionalArenas, 3);
  EXPECT_STORE_SOUND();
}

TEST(StoreInvariants, ReportBrokenRingsAndSizes) {
  struct Row {
    const char* name;
    uint16_t headerOffset;  // from the data of block b (the lower of two blocks)
    uint16_t value;
    const char* fault;
  };
  const Row rows[] = {
      {"size word too large", 4, 0x8000 | 60, "block sizes do not add up to the next header"},
      {"prev link broken", 2, GUARD_HEADER_OFFSET, "block prev link does not match next link"},
      {"in-use bit lost beside a free block", 4, 50,
       "two neighbouring free blocks were not merged"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    StoreMachine m;
    ASSERT_EQ(storeInit(0), 0);
    EXPECT_NE(blockAlloc(50, 1), NULL_BLOCK);
    const BlockHandle b = blockAlloc(50, 1);
    EXPECT_STORE_SOUND();
    uint8_t* header = blockMap(b) - BLOCK_HEADER_BYTES;
    header[row.headerOffset] = static_cast<uint8_t>(row.value);
    header[row.headerOffset + 1] = static_cast<uint8_t>(row.value >> 8);
    EXPECT_STREQ(storeInvariantFault(), row.fault);
  }
}

}  // namespace
