// The warning box of the block store's low-memory levels, which start-up installs as the store's
// handler (store/low_memory_warning.h).
#pragma once

#include <cstdint>

// The Shift-JIS message of a LowMemoryLevel.
const char* lowMemoryMessage(int16_t level);

// The message of `level` in a warning box (frame colour D0h) that stays until ESC.
void showLowMemoryBox(int16_t level);
