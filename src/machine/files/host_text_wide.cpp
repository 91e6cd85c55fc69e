#include "machine/files/host_text_wide.h"

#if defined(__x86_64__) && defined(__GNUC__)
#define KIVA_TEXT_WIDE 1
#include <immintrin.h>
// GCC 12's 512-bit intrinsics start some results from an undefined vector, which it then warns
// of where they are inlined.
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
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
size_t encode(const uint8_t*, size_t, uint8_t*&, bool, uint32_t&) {
  return 0;
}

#else

namespace {

#define WIDE __attribute__((target("avx512f,avx512bw,avx512vbmi,avx512vbmi2,bmi,bmi2,popcnt")))
// For a part GCC would otherwise call: called, the look's counting kept its counts in memory,
// and each block waited on the last one's stores (0.56 against 0.43 ms for the look).
#define WIDE_INLINE WIDE __attribute__((always_inline)) inline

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

// A block begins at most 22 characters (the last may end in the next): 16 in the first group,
// the rest in the second.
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

// The look's counts, kept in locals while it runs: counts in memory would make each block wait
// on the last.
struct Counting {
  uint64_t shrink = 0;
  uint32_t lineEnds, returnLineEnds, bareLineEnds;
  uint64_t returnBeforeBlock;
};

WIDE_INLINE void count(const Block& block, unsigned singles, Counting& counting,
                       LookCounts& counts) {
  counting.shrink += bitCount(block.leads) + singles;  // three bytes become two, or one
  const uint64_t feeds =
      _mm512_cmpeq_epi8_mask(block.bytes, _mm512_set1_epi8(static_cast<char>(LF)));
  const uint64_t returns =
      _mm512_cmpeq_epi8_mask(block.bytes, _mm512_set1_epi8(static_cast<char>(CR)));
  const uint64_t afterReturn = feeds & ((returns << 1) | counting.returnBeforeBlock);
  const uint64_t bare = feeds & ~afterReturn;
  if (afterReturn != 0 && counting.returnLineEnds == 0) {
    counts.firstReturnLine = counting.lineEnds + bitCount(feeds & _blsmsk_u64(afterReturn));
  }
  if (bare != 0 && counting.bareLineEnds == 0) {
    counts.firstBareLine = counting.lineEnds + bitCount(feeds & _blsmsk_u64(bare));
  }
  counting.returnLineEnds += bitCount(afterReturn);
  counting.bareLineEnds += bitCount(bare);
  counting.lineEnds += bitCount(feeds);
  counting.returnBeforeBlock = returns >> 63;
}

WIDE const uint8_t* lookWide(LookCounts& counts, const uint8_t* p, const uint8_t* end,
                             bool returnBefore) {
  Counting counting{0, counts.lineEnds, counts.returnLineEnds, counts.bareLineEnds,
                    returnBefore ? 1ULL : 0ULL};
  uint64_t carry = 0;
  // Blocks in twos while both can be taken: their lookups wait side by side (0.50 ms for
  // large.txt against 0.55 a block at a time).
  Block pair[2];
  unsigned singles[2] = {0, 0};
  while (static_cast<size_t>(end - p) >= 64 + BLOCK_READ) {
    // Both read and looked up before either is tested.
    const bool firstShaped = readBlock(p, carry, pair[0]);
    const bool secondShaped = readBlock(p + 64, pair[0].carry, pair[1]);
    if (!(firstShaped && secondShaped)) break;
    const bool firstHasCodes = blockHasCodes(pair[0], singles[0]);
    const bool secondHasCodes = blockHasCodes(pair[1], singles[1]);
    if (!(firstHasCodes && secondHasCodes)) break;
    count(pair[0], singles[0], counting, counts);
    count(pair[1], singles[1], counting, counts);
    carry = pair[1].carry;
    p += 128;
  }
  while (static_cast<size_t>(end - p) >= BLOCK_READ) {
    if (!readBlock(p, carry, pair[0]) || !blockHasCodes(pair[0], singles[0])) break;
    count(pair[0], singles[0], counting, counts);
    carry = pair[0].carry;
    p += 64;
  }
  counts.shrink += counting.shrink;
  counts.aboveAscii |= counting.shrink != 0;
  counts.lineEnds = counting.lineEnds;
  counts.returnLineEnds = counting.returnLineEnds;
  counts.bareLineEnds = counting.bareLineEnds;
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

// The even bits of a mask: every other byte from the first.
constexpr uint64_t EVEN = 0x5555555555555555ULL;

// Stores at `out`, in the bytes' order, each byte of `first` that `firstKept` keeps followed by
// the byte of `second` at the same place where `secondKept` keeps it, and moves `out` past them.
// Whole vectors are stored: up to 128 bytes from `out` are written. The bytes are spread so that
// unpacking the two gives them in their order (unpacking pairs the bytes of each 128-bit lane's
// low or high half).
WIDE inline void storeInterleaved(__m512i first, __m512i second, uint64_t firstKept,
                                  uint64_t secondKept, uint8_t*& out) {
  alignas(64) static constexpr uint8_t SPREAD[64] = {
      0,  1,  2,  3,  4,  5,  6,  7,  32, 33, 34, 35, 36, 37, 38, 39, 8,  9,  10, 11, 12, 13,
      14, 15, 40, 41, 42, 43, 44, 45, 46, 47, 16, 17, 18, 19, 20, 21, 22, 23, 48, 49, 50, 51,
      52, 53, 54, 55, 24, 25, 26, 27, 28, 29, 30, 31, 56, 57, 58, 59, 60, 61, 62, 63};
  const __m512i spread = _mm512_load_si512(SPREAD);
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
}

WIDE bool decodeWide(const uint8_t*& inAt, const uint8_t* inEnd, uint8_t*& outAt, uint8_t* outEnd,
                     bool lineFeeds) {
  constexpr size_t MOST_OUT = 128;  // a block of LFs, each made CR LF
  const uint8_t* in = inAt;
  uint8_t* out = outAt;
  // Each byte of the block gives up to two: a CR before an LF, or a character's code, whose
  // bytes all come at its first byte.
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
    storeInterleaved(first, second, firstKept, ~block.continues & ~singles, out);
    carry = block.carry;
    in += 64;
  }
  in += bitCount(carry);  // past the bytes that continue the last character taken
  const bool moved = in != inAt;
  inAt = in;
  outAt = out;
  return moved;
}

// The lead bytes of a block of Shift-JIS that starts at a character, from the bytes in the lead
// range: in a run of those, every other byte from the run's first is a lead, the rest are their
// trails (a run's last lead takes the byte after it).
WIDE inline uint64_t leadsOf(uint64_t leadRange) {
  const uint64_t starts = leadRange & ~(leadRange << 1);
  // Adding a run's first bit carries through the run and clears it.
  const uint64_t fromEven = leadRange & ~(leadRange + (starts & EVEN));
  const uint64_t fromOdd = leadRange & ~fromEven;
  return (fromEven & EVEN) | (fromOdd & ~EVEN);
}

// The UTF-8 of up to 16 pairs, whose lead and trail bytes are the low bytes of `leads` and
// `trails`, as UTF8_OF_PAIR holds it (three bytes low, then their count); false where one in
// `lanes` is not three bytes.
WIDE inline bool utf8OfPairs(__m128i leads, __m128i trails, __mmask16 lanes, __m512i& utf8) {
  const __m512i lead = _mm512_cvtepu8_epi32(leads);
  // The lead index: 81h-9Fh are 0-30, E0h-FCh 31-59.
  const __mmask16 upper = _mm512_cmpgt_epu32_mask(lead, _mm512_set1_epi32(0x9F));
  const __m512i index = _mm512_mask_sub_epi32(_mm512_sub_epi32(lead, _mm512_set1_epi32(0x81)),
                                              upper, lead, _mm512_set1_epi32(0xE0 - 31));
  const __m512i entry = _mm512_or_si512(_mm512_slli_epi32(index, 8), _mm512_cvtepu8_epi32(trails));
  utf8 = _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), lanes, entry,
                                     shift_jis_data::UTF8_OF_PAIR, 4);
  const __mmask16 three =
      _mm512_cmpeq_epi32_mask(_mm512_srli_epi32(utf8, 24), _mm512_set1_epi32(3));
  return (three & lanes) == lanes;
}

// The bytes at `shift` of the words of two groups, packed: the first group's 16, then the
// second's.
WIDE inline __m512i bytePlane(__m512i first, __m512i second, int shift) {
  return _mm512_inserti32x4(
      _mm512_castsi128_si512(_mm512_cvtepi32_epi8(_mm512_srli_epi32(first, shift))),
      _mm512_cvtepi32_epi8(_mm512_srli_epi32(second, shift)), 1);
}

WIDE size_t encodeWide(const uint8_t* in, size_t count, uint8_t*& outAt, bool lineFeeds,
                       uint32_t& lines) {
  const uint8_t* p = in;
  const uint8_t* end = in + count;
  uint8_t* out = outAt;
  // For blocks with single bytes that become three: the four places of each of 16 bytes, from
  // the first vector, the second (64 on) and, with the mask, the third.
  alignas(64) static constexpr uint8_t PLACES[64] = {
      0,  64, 0,  0,  1,  65, 1,  1,  2,  66, 2,  2,  3,  67, 3,  3,  4,  68, 4,  4,  5,  69,
      5,  5,  6,  70, 6,  6,  7,  71, 7,  7,  8,  72, 8,  8,  9,  73, 9,  9,  10, 74, 10, 10,
      11, 75, 11, 11, 12, 76, 12, 12, 13, 77, 13, 13, 14, 78, 14, 14, 15, 79, 15, 15};
  constexpr uint64_t FIRST_PLACES = 0x1111111111111111ULL;
  constexpr uint64_t THIRD_PLACES = FIRST_PLACES << 2;
  uint32_t lineEnds = 0;
  while (static_cast<size_t>(end - p) >= BLOCK_READ) {
    const __m512i bytes = _mm512_loadu_si512(p);
    const __m512i next = _mm512_loadu_si512(p + 1);
    const uint64_t high = _mm512_movepi8_mask(bytes);
    const uint64_t leadRange =
        _mm512_cmplt_epu8_mask(_mm512_sub_epi8(bytes, _mm512_set1_epi8(static_cast<char>(0x81))),
                               _mm512_set1_epi8(0x1F)) |
        _mm512_cmplt_epu8_mask(_mm512_sub_epi8(bytes, _mm512_set1_epi8(static_cast<char>(0xE0))),
                               _mm512_set1_epi8(0x1D));
    const uint64_t allLeads = leadsOf(leadRange);
    const uint64_t returns = _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8(CR));
    const uint64_t feeds = _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8(LF));
    const uint64_t nextFeeds = _mm512_cmpeq_epi8_mask(next, _mm512_set1_epi8(LF));
    const uint64_t marks = _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8(0x1A));
    // A pair or a CR LF begun in the last byte is the next block's.
    const unsigned length = 64 - static_cast<unsigned>((allLeads | returns) >> 63);
    const uint64_t taken = _bzhi_u64(~0ULL, length);
    const uint64_t leads = allLeads & taken;
    const uint64_t trails = leads << 1;
    // The half-width katakana A1h-DFh, U+FF61-FF9F: EFh, BDh or BEh, and a third byte.
    const uint64_t singles =
        high & ~trails &
        _mm512_cmplt_epu8_mask(_mm512_sub_epi8(bytes, _mm512_set1_epi8(static_cast<char>(0xA1))),
                               _mm512_set1_epi8(0x3F));
    if (((high & ~leads & ~trails & ~singles) | (returns & ~nextFeeds) | (feeds & ~(returns << 1)) |
         marks) &
        taken) {
      break;  // a byte above ASCII that is no character, a CR or LF alone, or a 0x1A
    }
    __m512i first = bytes;  // each byte's own, a pair's first UTF-8 byte at its lead and the
    __m512i second = _mm512_setzero_si512();  // third at its trail; the second after the first
    if (leads != 0) {
      const unsigned pairs = bitCount(leads);
      const __m512i leadBytes = _mm512_maskz_compress_epi8(leads, bytes);
      const __m512i trailBytes = _mm512_maskz_compress_epi8(leads, next);
      __m512i low, high16 = _mm512_setzero_si512();
      if (!utf8OfPairs(_mm512_castsi512_si128(leadBytes), _mm512_castsi512_si128(trailBytes),
                       groupLanes(pairs, 0), low)) {
        break;
      }
      if (pairs > 16 &&
          !utf8OfPairs(_mm512_extracti32x4_epi32(leadBytes, 1),
                       _mm512_extracti32x4_epi32(trailBytes, 1), groupLanes(pairs, 1), high16)) {
        break;
      }
      first = _mm512_mask_expand_epi8(first, leads, bytePlane(low, high16, 0));
      first = _mm512_mask_expand_epi8(first, trails, bytePlane(low, high16, 16));
      second = _mm512_maskz_expand_epi8(leads, bytePlane(low, high16, 8));
    }
    const uint64_t firstKept = taken & ~(lineFeeds ? returns : 0);
    if (singles != 0) {
      // Three bytes from one: each byte's three places in turn, in four vectors of 16 bytes'.
      const __mmask64 upper =
          _mm512_cmpge_epu8_mask(bytes, _mm512_set1_epi8(static_cast<char>(0xC0)));
      first = _mm512_mask_mov_epi8(first, singles, _mm512_set1_epi8(static_cast<char>(0xEF)));
      second = _mm512_mask_mov_epi8(
          second, singles,
          _mm512_mask_mov_epi8(_mm512_set1_epi8(static_cast<char>(0xBD)), upper,
                               _mm512_set1_epi8(static_cast<char>(0xBE))));
      const __m512i third = _mm512_mask_sub_epi8(bytes, upper, bytes, _mm512_set1_epi8(0x40));
      const uint64_t secondKept = leads | singles;
      const __m512i places = _mm512_load_si512(PLACES);
      for (unsigned quarter = 0; quarter < 4; ++quarter) {
        const __m512i index =
            _mm512_add_epi8(places, _mm512_set1_epi8(static_cast<char>(quarter * 16)));
        __m512i four = _mm512_permutex2var_epi8(first, index, second);
        four = _mm512_mask_permutexvar_epi8(four, THIRD_PLACES, index, third);
        const uint64_t kept = _pdep_u64(firstKept >> (quarter * 16), FIRST_PLACES) |
                              _pdep_u64(secondKept >> (quarter * 16), FIRST_PLACES << 1) |
                              _pdep_u64(singles >> (quarter * 16), THIRD_PLACES);
        // Only the bytes kept are stored: three a byte would reach past the room that the
        // last block of a piece has, where whole vectors were stored.
        _mm512_mask_compressstoreu_epi8(out, kept, four);
        out += bitCount(kept);
      }
      lineEnds += bitCount(feeds & taken);
      p += length;
      continue;
    }
    storeInterleaved(first, second, firstKept, leads, out);
    lineEnds += bitCount(feeds & taken);
    p += length;
  }
  lines += lineEnds;
  outAt = out;
  return static_cast<size_t>(p - in);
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

size_t encode(const uint8_t* in, size_t count, uint8_t*& out, bool lineFeeds, uint32_t& lines) {
  return encodeWide(in, count, out, lineFeeds, lines);
}

#endif

}  // namespace pc98::text_wide
