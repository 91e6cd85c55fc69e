// Deterministic Shift-JIS texts with CR LF line ends for the benchmarks: Japanese sentences of
// kana and kanji from the rows of the JIS X 0208 table, ASCII words, TABs, and some lines longer
// than the 255 columns of a stored line.
#pragma once

#include <cstdint>
#include <string>

namespace corpus {

struct TextShape {
  int lineCount;
  int longLinePercent;   // lines of 256 to longLineMaxBytes bytes
  int longLineMaxBytes;  // upper bound of a long line, CR LF not counted
  uint32_t seed;
};

// 5,000 lines of mixed text, about 300 KB.
TextShape smallShape();
// 25,000 lines of mixed text, about 1.5 MB.
TextShape largeShape();
// 1,000 lines, every one longer than 255 columns (up to 3,000 bytes).
TextShape longLinesShape();

// The whole text, every line ended by CR LF; the same bytes for the same shape on every machine.
std::string makeText(const TextShape& shape);
// One line without its CR LF whose width is exactly `bytes` (a double-byte character is never
// cut: the last position may take an ASCII letter instead).
std::string makeLineOfWidth(uint32_t seed, int bytes);
// The Shift-JIS bytes of the JIS X 0208 character at row and cell (both 1 to 94).
std::string jisToShiftJis(int row, int cell);

}  // namespace corpus
