// The double-byte glyphs, made at build time (src/build_tools/make_glyph_table.cpp): the
// NUL-padded UTF-8 of each code, row by row, 94 columns a row from JIS column 21h. Rows 0-93 are
// JIS rows 21h-7Eh; rows 94-99 are 93h-98h, which Shift-JIS lead bytes FAh-FCh reach: the IBM
// extensions FA40-FC4B (their NEC-selected copies ED40-EEFC are JIS rows 79h-7Ah).
#pragma once

namespace host {

constexpr int GLYPH_ROWS = 100;
constexpr int FIRST_EXTENSION_ROW = 0x93, LAST_EXTENSION_ROW = 0x98;
extern const char DOUBLE_BYTE_GLYPHS[GLYPH_ROWS * 94][4];

}  // namespace host
