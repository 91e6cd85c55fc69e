#include "machine/files/host_text_wide.h"

#if defined(__x86_64__) && defined(__GNUC__)
#define KIVA_TEXT_WIDE 1
#include <immintrin.h>
// GCC 12's 512-bit intrinsics start some results from an undefined vector, which it then warns
// of where they are inlined.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "machine/base/shift_jis_table.h"

namespace pc98::text_wide {

#ifndef KIVA_TEXT_WIDE

bool enabled() {
  return false;
}
void setEnabled(bool) {}
const uint8_t* look(LookCounts&, const uint8_t* p, const uint8_t*, bool) {
  return p;
}
bool decode(const uint8_t*&, const uint8_t*, uint8_t*&, uint8_t*, bool) {
  return false;
}

#else

namespace {

#define WIDE __attribute__((target("avx512f,avx512bw,avx512vbmi,avx512vbmi2,bmi,bmi2,popcnt")))

bool processorHasThem() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vbmi2") &&
         __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
         __builtin_cpu_supports("popcnt");
}

const bool PROCESSOR_HAS_THEM = processorHasThem();
bool switchedOn = true;

constexpr uint8_t LF = 0x0A;
constexpr uint8_t CR = 0x0D;

// A block of 64 bytes from p of ASCII and whole three-byte characters. A character begun in
// its last two bytes ends in the next block, whose first bytes are then its continuation.
struct Block {
  __m512i bytes, next, afterNext;  // the bytes from p, p + 1 and p + 2
  uint64_t leads;                  // the three-byte characters' first bytes
  uint64_t continues;              // the bytes that continue a character
  uint64_t carry;  // the next block's bytes that continue the last character: bit 0, 1
};

// Reads the block at p (BLOCK_READ bytes there), whose first bytes continue the character
// before it as `carry` says, and says whether it is of ASCII and three-byte characters only.
// Their code points are not yet known to have codes.
WIDE inline bool readBlock(const uint8_t* p, uint64_t carry, Block& block) {
  const __m512i continuationBits = _mm512_set1_epi8(static_cast<char>(0xC0));
  const __m512i continuation = _mm512_set1_epi8(static_cast<char>(0x80));
  block.bytes = _mm512_loadu_si512(p);
  block.next = _mm512_loadu_si512(p + 1);
  block.afterNext = _mm512_loadu_si512(p + 2);
  const uint64_t high = _mm512_movepi8_mask(block.bytes);
  block.leads = _mm512_cmpeq_epi8_mask(
      _mm512_and_si512(block.bytes, _mm512_set1_epi8(static_cast<char>(0xF0))),
      _mm512_set1_epi8(static_cast<char>(0xE0)));
  block.continues =
      _mm512_cmpeq_epi8_mask(_mm512_and_si512(block.bytes, continuationBits), continuation);
  const uint64_t nextContinues =
      _mm512_cmpeq_epi8_mask(_mm512_and_si512(block.next, continuationBits), continuation);
  const uint64_t afterNextContinues =
      _mm512_cmpeq_epi8_mask(_mm512_and_si512(block.afterNext, continuationBits), continuation);
  const uint64_t expected = (block.leads << 1) | (block.leads << 2) | carry;
  block.carry = (block.leads >> 63) * 3 | ((block.leads >> 62) & 1);
  return (high & ~block.leads & ~block.continues) == 0 && block.continues == expected &&
         (block.leads & ~(nextContinues & afterNextContinues)) == 0;
}

// The code points of up to 16 characters whose three bytes are the low bytes of b0, b1, b2.
WIDE inline __m512i codePoints(__m128i b0, __m128i b1, __m128i b2) {
  const __m512i first = _mm512_cvtepu8_epi32(b0);
  const __m512i second = _mm512_cvtepu8_epi32(b1);
  const __m512i third = _mm512_cvtepu8_epi32(b2);
  const __m512i low6 = _mm512_set1_epi32(0x3F);
  return _mm512_or_si512(
      _mm512_or_si512(_mm512_slli_epi32(_mm512_and_si512(first, _mm512_set1_epi32(0x0F)), 12),
                      _mm512_slli_epi32(_mm512_and_si512(second, low6), 6)),
      _mm512_and_si512(third, low6));
}

// The half-width katakana, whose codes are single bytes A1h-DFh.
constexpr uint32_t FIRST_HALF_WIDTH = 0xFF61;
constexpr uint32_t HALF_WIDTH_COUNT = 0x3F;

WIDE inline __mmask16 halfWidth(__m512i codePoint) {
  return _mm512_cmplt_epu32_mask(_mm512_sub_epi32(codePoint, _mm512_set1_epi32(FIRST_HALF_WIDTH)),
                                 _mm512_set1_epi32(HALF_WIDTH_COUNT));
}

// True when each of the code points in `lanes` has a code; `single` says which have a byte.
WIDE inline bool haveCodes(__m512i codePoint, __mmask16 lanes, __mmask16& single) {
  const __m512i words =
      _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), lanes, _mm512_srli_epi32(codePoint, 5),
                                  reinterpret_cast<const int*>(shift_jis_data::HAS_DOUBLE_CODE), 4);
  const __m512i bits = _mm512_srlv_epi32(words, _mm512_and_si512(codePoint, _mm512_set1_epi32(31)));
  single = halfWidth(codePoint) & lanes;
  const __mmask16 found = _mm512_test_epi32_mask(bits, _mm512_set1_epi32(1)) | single;
  return (found & lanes) == lanes;
}

// The first bytes, second bytes and third bytes of the block's characters, each packed low.
struct Packed {
  __m512i first, second, third;
  unsigned count;
};

WIDE inline Packed pack(const Block& block) {
  return Packed{_mm512_maskz_compress_epi8(block.leads, block.bytes),
                _mm512_maskz_compress_epi8(block.leads, block.next),
                _mm512_maskz_compress_epi8(block.leads, block.afterNext),
                static_cast<unsigned>(_mm_popcnt_u64(block.leads))};
}

// A block holds at most 21 characters: 16 in the first group, the rest in the second.
WIDE inline __mmask16 groupLanes(unsigned count, unsigned group) {
  const unsigned before = group * 16;
  return static_cast<__mmask16>(_bzhi_u32(0xFFFF, count > before ? count - before : 0));
}

WIDE inline __m512i groupCodePoints(const Packed& packed, unsigned group) {
  if (group == 0) {
    return codePoints(_mm512_castsi512_si128(packed.first), _mm512_castsi512_si128(packed.second),
                      _mm512_castsi512_si128(packed.third));
  }
  return codePoints(_mm512_extracti32x4_epi32(packed.first, 1),
                    _mm512_extracti32x4_epi32(packed.second, 1),
                    _mm512_extracti32x4_epi32(packed.third, 1));
}

// True when every character of the block has a code; `singles` counts those of a byte.
WIDE inline bool blockHasCodes(const Block& block, unsigned& singles) {
  const Packed packed = pack(block);
  __mmask16 single = 0;
  bool all = haveCodes(groupCodePoints(packed, 0), groupLanes(packed.count, 0), single);
  singles = static_cast<unsigned>(_mm_popcnt_u32(single));
  if (packed.count > 16) {
    all &= haveCodes(groupCodePoints(packed, 1), groupLanes(packed.count, 1), single);
    singles += static_cast<unsigned>(_mm_popcnt_u32(single));
  }
  return all;
}

WIDE inline unsigned bitCount(uint64_t bits) {
  return static_cast<unsigned>(_mm_popcnt_u64(bits));
}

WIDE const uint8_t* lookWide(LookCounts& counts, const uint8_t* p, const uint8_t* end,
                             bool returnBefore) {
  // Counted in locals, stored once: counts in memory would make each block wait on the last.
  uint64_t shrink = 0;
  uint32_t lineEnds = counts.lineEnds;
  uint32_t returnLineEnds = counts.returnLineEnds, bareLineEnds = counts.bareLineEnds;
  uint64_t returnBeforeBlock = returnBefore ? 1 : 0;
  uint64_t carry = 0;
  Block block;
  while (static_cast<size_t>(end - p) >= BLOCK_READ) {
    if (!readBlock(p, carry, block)) break;
    if (block.leads != 0) {
      unsigned singles = 0;
      if (!blockHasCodes(block, singles)) break;
      shrink += bitCount(block.leads) + singles;  // three bytes become two, or one
    }
    const uint64_t feeds =
        _mm512_cmpeq_epi8_mask(block.bytes, _mm512_set1_epi8(static_cast<char>(LF)));
    const uint64_t returns =
        _mm512_cmpeq_epi8_mask(block.bytes, _mm512_set1_epi8(static_cast<char>(CR)));
    const uint64_t afterReturn = feeds & ((returns << 1) | returnBeforeBlock);
    const uint64_t bare = feeds & ~afterReturn;
    if (afterReturn != 0 && returnLineEnds == 0) {
      counts.firstReturnLine = lineEnds + bitCount(feeds & _blsmsk_u64(afterReturn));
    }
    if (bare != 0 && bareLineEnds == 0) {
      counts.firstBareLine = lineEnds + bitCount(feeds & _blsmsk_u64(bare));
    }
    returnLineEnds += bitCount(afterReturn);
    bareLineEnds += bitCount(bare);
    lineEnds += bitCount(feeds);
    returnBeforeBlock = returns >> 63;
    carry = block.carry;
    p += 64;
  }
  counts.shrink += shrink;
  counts.aboveAscii |= shrink != 0;
  counts.lineEnds = lineEnds;
  counts.returnLineEnds = returnLineEnds;
  counts.bareLineEnds = bareLineEnds;
  // Past the bytes that continue the last character taken.
  return p + bitCount(carry);
}

// The codes of up to 16 code points (the lead byte low, then the trail; or one byte), or false
// where one in `lanes` has none; `single` says which are one byte.
WIDE inline bool codesOf(__m512i codePoint, __mmask16 lanes, __m512i& codes, __mmask16& single) {
  // U+FFFF has no code, and its entry is the table's last: its lane is not read.
  const __mmask16 inTable = lanes & _mm512_cmpneq_epi32_mask(codePoint, _mm512_set1_epi32(0xFFFF));
  codes = _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), inTable, codePoint,
                                      shift_jis_data::DOUBLE_CODE_OF, 2);
  single = halfWidth(codePoint) & lanes;
  codes = _mm512_mask_sub_epi32(codes, single, codePoint,
                                _mm512_set1_epi32(static_cast<int>(FIRST_HALF_WIDTH - 0xA1)));
  // A lead byte is never zero.
  const __mmask16 found = _mm512_test_epi32_mask(codes, _mm512_set1_epi32(0xFF));
  return (found & lanes) == lanes;
}

WIDE bool decodeWide(const uint8_t*& inAt, const uint8_t* inEnd, uint8_t*& outAt, uint8_t* outEnd,
                     bool lineFeeds) {
  constexpr size_t MOST_OUT = 128;  // a block of LFs, each made CR LF
  const uint8_t* in = inAt;
  uint8_t* out = outAt;
  // Each byte of the block gives up to two: a CR before an LF, or a character's code, whose
  // bytes all come at its first byte. The bytes are spread so that unpacking the two gives them
  // in their order (unpacking pairs the bytes of each 128-bit lane's low or high half).
  alignas(64) static constexpr uint8_t SPREAD[64] = {
      0,  1,  2,  3,  4,  5,  6,  7,  32, 33, 34, 35, 36, 37, 38, 39, 8,  9,  10, 11, 12, 13,
      14, 15, 40, 41, 42, 43, 44, 45, 46, 47, 16, 17, 18, 19, 20, 21, 22, 23, 48, 49, 50, 51,
      52, 53, 54, 55, 24, 25, 26, 27, 28, 29, 30, 31, 56, 57, 58, 59, 60, 61, 62, 63};
  const __m512i spread = _mm512_load_si512(SPREAD);
  constexpr uint64_t EVEN = 0x5555555555555555ULL;
  uint64_t carry = 0;
  Block block;
  while (static_cast<size_t>(inEnd - in) >= BLOCK_READ &&
         static_cast<size_t>(outEnd - out) >= MOST_OUT) {
    if (!readBlock(in, carry, block)) break;
    __m512i first = _mm512_set1_epi8(static_cast<char>(CR));  // what comes before each byte
    __m512i second = block.bytes;
    uint64_t firstKept = 0;
    uint64_t singles = 0;  // characters whose code is one byte
    if (block.leads != 0) {
      const Packed packed = pack(block);
      __m512i low, high = _mm512_setzero_si512();
      __mmask16 lowSingle = 0, highSingle = 0;
      if (!codesOf(groupCodePoints(packed, 0), groupLanes(packed.count, 0), low, lowSingle)) break;
      if (packed.count > 16 &&
          !codesOf(groupCodePoints(packed, 1), groupLanes(packed.count, 1), high, highSingle)) {
        break;
      }
      // The codes' lead bytes (or single bytes) and trail bytes, packed low in the characters'
      // order, then put at the characters' first bytes.
      const __m512i leadBytes = _mm512_inserti32x4(
          _mm512_castsi128_si512(_mm512_cvtepi32_epi8(low)), _mm512_cvtepi32_epi8(high), 1);
      const __m512i trailBytes = _mm512_inserti32x4(
          _mm512_castsi128_si512(_mm512_cvtepi32_epi8(_mm512_srli_epi32(low, 8))),
          _mm512_cvtepi32_epi8(_mm512_srli_epi32(high, 8)), 1);
      first = _mm512_mask_expand_epi8(first, block.leads, leadBytes);
      second = _mm512_mask_expand_epi8(second, block.leads, trailBytes);
      singles = _pdep_u64(
          static_cast<uint64_t>(lowSingle) | static_cast<uint64_t>(highSingle) << 16, block.leads);
      firstKept = block.leads;
    }
    if (lineFeeds) {
      firstKept |= _mm512_cmpeq_epi8_mask(block.bytes, _mm512_set1_epi8(static_cast<char>(LF)));
    }
    const uint64_t secondKept = ~block.continues & ~singles;
    const __m512i spreadFirst = _mm512_permutexvar_epi8(spread, first);
    const __m512i spreadSecond = _mm512_permutexvar_epi8(spread, second);
    const uint64_t lowKept = _pdep_u64(firstKept, EVEN) | _pdep_u64(secondKept, EVEN << 1);
    const uint64_t highKept =
        _pdep_u64(firstKept >> 32, EVEN) | _pdep_u64(secondKept >> 32, EVEN << 1);
    _mm512_storeu_si512(
        out, _mm512_maskz_compress_epi8(lowKept, _mm512_unpacklo_epi8(spreadFirst, spreadSecond)));
    out += bitCount(lowKept);
    _mm512_storeu_si512(
        out, _mm512_maskz_compress_epi8(highKept, _mm512_unpackhi_epi8(spreadFirst, spreadSecond)));
    out += bitCount(highKept);
    carry = block.carry;
    in += 64;
  }
  in += bitCount(carry);  // past the bytes that continue the last character taken
  const bool moved = in != inAt;
  inAt = in;
  outAt = out;
  return moved;
}

}  // namespace

bool enabled() {
  return PROCESSOR_HAS_THEM && switchedOn;
}

void setEnabled(bool on) {
  switchedOn = on;
}

const uint8_t* look(LookCounts& counts, const uint8_t* p, const uint8_t* end, bool returnBefore) {
  return lookWide(counts, p, end, returnBefore);
}

bool decode(const uint8_t*& in, const uint8_t* inEnd, uint8_t*& out, uint8_t* outEnd,
            bool lineFeeds) {
  return decodeWide(in, inEnd, out, outEnd, lineFeeds);
}

#endif

}  // namespace pc98::text_wide
