/*
 * Defines the shared 512-byte line buffer; a reset zeroes all of it.
 */
#include "base/line_buffer.h"

#include <cstring>

uint8_t LineBuffer[512];

void resetLineBuffer() {
  std::memset(LineBuffer, 0, sizeof(LineBuffer));
}
