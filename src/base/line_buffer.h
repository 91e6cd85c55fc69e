// The LineBuffer: one StoredLine on its way to or from a file, or the display copy of the line
// being drawn (a LineKind byte, the line's bytes, a NUL). Whoever fills it uses it at once; it
// holds nothing across another routine that draws, reads or writes lines.
#pragma once

#include <cstdint>

extern uint8_t LineBuffer[512];

void resetLineBuffer();
