// How the block store tells the user that memory is running out. The store measures the level;
// this call is the one place where the warning reaches the screen.
#pragma once

#include <cstdint>

enum LowMemoryLevel : int16_t {
  LOW_MEMORY_32KB = 1,  // beginning to run short
  LOW_MEMORY_16KB = 2,  // stop editing soon
  LOW_MEMORY_8KB = 3,   // nothing is guaranteed any more
};

// The Shift-JIS message of `level`.
const char* lowMemoryMessage(int16_t level);

// Shows the warning of `level` (a warning box, frame colour D0h, that stays until ESC) and
// records what it showed.
void showLowMemoryWarning(int16_t level);

struct LowMemoryWarnings {
  int16_t lastLevel;  // 0: none shown since the reset
  uint16_t count;
};
extern LowMemoryWarnings lowMemoryWarnings;
void lowMemoryWarningsReset();
