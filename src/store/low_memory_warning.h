// How the block store reports that memory is running out. The store measures the level and
// records it here; the handler that start-up installs (the UI's warning box) shows it. Without a
// handler a shortage is only recorded.
#pragma once

#include <cstdint>

enum LowMemoryLevel : int16_t {
  LOW_MEMORY_32KB = 1,  // beginning to run short
  LOW_MEMORY_16KB = 2,  // stop editing soon
  LOW_MEMORY_8KB = 3,   // nothing is guaranteed any more
};

// Shows the warning of a level to the user and returns when the user has seen it.
using LowMemoryWarningHandler = void (*)(int16_t level);
void setLowMemoryWarningHandler(LowMemoryWarningHandler handler);

// Records the warning of `level` and hands it to the installed handler.
void reportLowMemory(int16_t level);

struct LowMemoryWarnings {
  int16_t lastLevel;  // 0: none reported since the reset
  uint16_t count;
  LowMemoryWarningHandler handler;
};
extern LowMemoryWarnings lowMemoryWarnings;
// No warning recorded, no handler.
void lowMemoryWarningsReset();
