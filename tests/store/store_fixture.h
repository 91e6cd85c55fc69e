// A fresh machine of a chosen size for the block store and line list tests, with the editor's
// globals reset, and a few DOS helpers to shape the free memory.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "core/editor_state.h"
#include "machine/settings.h"
#include "platform/machine_access.h"
#include "store/block_store.h"
#include "support/editor_machine.h"
#include "support/test_machine.h"

namespace store_tests {

struct StoreMachine {
  explicit StoreMachine(uint16_t conventionalKiB = 600, uint16_t emsPages = 512)
      : test(testing_support::memorySettings(conventionalKiB, emsPages)) {
    resetEditorGlobals();
  }
  testing_support::TestMachine test;
};

using testing_support::dosLargestFree;

// Takes a DOS block from the front of the free memory so that exactly `paragraphs` remain as the
// largest free block behind it.
inline void leaveLargestFree(uint16_t paragraphs) {
  const uint16_t largest = dosLargestFree();
  ASSERT_GE(largest, paragraphs + 2) << "machine too small for the fixture";
  Registers regs;
  regs.ax = 0x4800;
  regs.bx = static_cast<uint16_t>(largest - paragraphs - 1);  // DOS adds its own paragraph
  callInterrupt(0x21, regs);
  ASSERT_FALSE(regs.carry);
  ASSERT_EQ(dosLargestFree(), paragraphs);
}

inline uint16_t arenaOf(BlockHandle handle) {
  return static_cast<uint16_t>(handle >> 16);
}
inline uint16_t offsetOf(BlockHandle handle) {
  return static_cast<uint16_t>(handle);
}
inline bool isEms(BlockHandle handle) {
  return handle != NULL_BLOCK && arenaOf(handle) < 0x100;
}
inline bool isConventional(BlockHandle handle) {
  return arenaOf(handle) >= 0x100;
}

}  // namespace store_tests

// Every test checks the store's rings after each step.
#define EXPECT_STORE_SOUND() EXPECT_STREQ(storeInvariantFault(), nullptr)
