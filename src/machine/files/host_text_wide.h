// Wide steps of the host text formats (host_text_format.h), for processors with the 512-bit byte
// instructions: 64 bytes at a step over the blocks that hold only ASCII, line ends and the
// characters of three UTF-8 bytes that have Shift-JIS codes (in DOS's form: the pairs and the
// half-width katakana), nearly all of a Japanese text, with the table lookups of a block done
// together. The one-character steps do every other block, and all of the work on other
// processors. A wide step stops, at a character boundary, before the first block it cannot take
// whole, so what it adds up and writes is what the one-character steps would.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pc98::text_wide {

// True when the processor has the instructions and the wide steps are switched on.
bool enabled();
// Tests and benchmarks compare the two kinds of step (on by default where the processor can).
void setEnabled(bool on);

// The counts the look keeps (host_text_format.cpp's look as UTF-8).
struct LookCounts {
  uint64_t shrink = 0;    // bytes the characters lose on their way to Shift-JIS
  uint32_t lineEnds = 0;  // LFs so far
  uint32_t returnLineEnds = 0, bareLineEnds = 0;
  uint32_t firstReturnLine = 0, firstBareLine = 0;
  bool aboveAscii = false;
};

// The bytes a wide step reads from where it starts.
constexpr size_t BLOCK_READ = 66;

// The look from `p`, at a character boundary, with `returnBefore` saying whether the byte before
// it is a CR; returns where it stopped. Reads no byte at or after `end`.
const uint8_t* look(LookCounts& counts, const uint8_t* p, const uint8_t* end, bool returnBefore);

// Decoding from `in` to `out` for a text in UTF-8 (LF line ends when `lineFeeds`): the DOS
// bytes of whole blocks while their room lasts. Returns false, moving nothing, where the first
// block cannot be taken.
bool decode(const uint8_t*& in, const uint8_t* inEnd, uint8_t*& out, uint8_t* outEnd,
            bool lineFeeds);

// Encoding a DOS text of ASCII, CR LF line ends and double-byte characters into UTF-8 (LF line
// ends when `lineFeeds`): whole blocks from `in` while BLOCK_READ of its `count` bytes are left,
// to `out`, which has room for three bytes a byte. Returns the bytes taken, at a character
// boundary and never after a CR, and adds the line ends written to `lines`.
size_t encode(const uint8_t* in, size_t count, uint8_t*& out, bool lineFeeds, uint32_t& lines);

}  // namespace pc98::text_wide
