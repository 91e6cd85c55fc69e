// One visible glyph for every cell code of the text screen, shared by the backends, so that no
// byte of a file or a name can reach a terminal as a control code.
#pragma once

#include <cstdint>

namespace host {

struct Glyph {
  char utf8[8] = {};  // NUL-terminated UTF-8 of the glyph
  uint8_t width = 1;  // 1; 2 for the left half of a double-byte character; 0 for a right half
};

// The glyph of a cell from its character word (low byte: a single-byte code, or JIS row - 20h of
// a double-byte character's half; high byte: 0, or the JIS column byte; bit 7 marks a right half).
Glyph glyphForCell(uint16_t characterWord);

}  // namespace host
