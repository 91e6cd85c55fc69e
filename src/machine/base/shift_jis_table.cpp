/*
 * Finds a code by binary search, which needs ONE_WAY sorted by code point: U+301C gives 8160h, a
 * code point not listed 0.
 */
#include "machine/base/shift_jis_table.h"

#include <algorithm>

namespace pc98 {

uint16_t oneWayShiftJisOf(uint32_t codePoint) {
  using shift_jis_data::ONE_WAY;
  const auto* end = ONE_WAY + shift_jis_data::ONE_WAY_COUNT;
  const auto* found = std::lower_bound(
      ONE_WAY, end, codePoint,
      [](const uint32_t(&entry)[2], uint32_t wanted) { return entry[0] < wanted; });
  return found != end && (*found)[0] == codePoint ? static_cast<uint16_t>((*found)[1]) : 0;
}

}  // namespace pc98
