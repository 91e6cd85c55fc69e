// One visible glyph for every cell code of the text screen, shared by the backends, so that no
// byte of a file or a name can reach a terminal as a control code.
//
// Single-byte cells: ASCII as itself (5Ch is '\', 7Eh is '~'); half-width katakana A1h-DFh as
// U+FF61-U+FF9F; the PC-98 arrows 1Ch → 1Dh ← 1Eh ↑ 1Fh ↓; the TAB mark 09h '»' and the TAB
// filler 80h '⋅'; every other control code 01h-1Fh and 7Fh as its Control Pictures symbol
// (U+2401-U+241F, U+2421 '␡'); 81h-9Fh, A0h and E0h-FFh as '␦'. The empty cell 0000h and the
// blank 0020h are a space. Double-byte cells: JIS X 0208 and the IBM extensions (Shift-JIS
// FA40-FC4B, which the PC-98 font lacks) as CP932 has them, from a table made at build time; a
// code without a character is '〓'.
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

// True when the word is the right half of a double-byte character.
inline bool isRightHalf(uint16_t characterWord) {
  return (characterWord & 0xFF00) != 0 && (characterWord & 0x0080) != 0;
}
// True when the word is the left half of a double-byte character.
inline bool isLeftHalf(uint16_t characterWord) {
  return (characterWord & 0xFF00) != 0 && (characterWord & 0x0080) == 0;
}

// One-cell glyph ('▯') for a half of a double-byte character whose other half is not beside it
// (an overwritten neighbour, a block moved by one column), so that columns stay aligned.
Glyph unpairedHalfGlyph();

}  // namespace host
