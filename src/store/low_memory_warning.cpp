/*
 * Keeps the warning state in one global record that all three functions share.
 */
#include "store/low_memory_warning.h"

LowMemoryWarnings lowMemoryWarnings;

void setLowMemoryWarningHandler(LowMemoryWarningHandler handler) {
  lowMemoryWarnings.handler = handler;
}

void reportLowMemory(int16_t level) {
  lowMemoryWarnings.lastLevel = level;
  ++lowMemoryWarnings.count;
  // Called last, so the handler already sees the new level and count.
  if (lowMemoryWarnings.handler != nullptr) lowMemoryWarnings.handler(level);
}

void lowMemoryWarningsReset() {
  lowMemoryWarnings = {};
}
