// Shift-JIS string routines. They keep no state; the tab stops follow the editor's tabWidth
// setting. Every walk over a string steps by characters from its start and treats a lead byte
// followed by the NUL as a single byte, so no routine reads past a terminating NUL.
#include "base/sjis_strings.h"

#include <cstring>

#include "base/settings.h"

namespace {

constexpr uint8_t TAB = 0x09;

// Bytes taken by the character at text[0]: 2 for a lead byte with a trail, else 1 (0 at the NUL).
uint16_t characterBytes(const uint8_t* text) {
  if (text[0] == 0) return 0;
  return (isLeadByte(text[0]) && text[1] != 0) ? 2 : 1;
}

}  // namespace

uint16_t maxUnsigned(uint16_t a, uint16_t b) {
  return a > b ? a : b;
}

uint16_t minUnsigned(uint16_t a, uint16_t b) {
  return a < b ? a : b;
}

int16_t byteClass(const uint8_t* text, uint16_t index) {
  uint16_t position = 0;
  for (;;) {
    const uint16_t bytes = characterBytes(text + position);
    if (bytes == 0) return BYTE_SINGLE;  // index at or beyond the NUL
    if (position == index) return bytes == 2 ? BYTE_LEAD : BYTE_SINGLE;
    if (bytes == 2 && position + 1 == index) return BYTE_TRAIL;
    position = static_cast<uint16_t>(position + bytes);
    if (position > index) return BYTE_SINGLE;  // cannot happen; keeps the walk bounded
  }
}

uint16_t textLength(const uint8_t* text) {
  // The C library's scan reads many bytes at a step; a refold measures the whole 8 KB line often.
  return static_cast<uint16_t>(std::strlen(reinterpret_cast<const char*>(text)));
}

uint16_t directoryPartLength(const uint8_t* path) {
  uint16_t length = 0;
  for (uint16_t i = 0; path[i] != 0;) {
    if (isLeadByte(path[i]) && path[i + 1] != 0) {
      i = static_cast<uint16_t>(i + 2);
      continue;
    }
    if (path[i] == ':' || path[i] == '\\' || path[i] == '/') length = static_cast<uint16_t>(i + 1);
    ++i;
  }
  return length;
}

uint8_t* copyText(uint8_t* destination, const uint8_t* source, uint16_t max) {
  for (uint16_t i = 0; i < max; ++i) {
    destination[i] = source[i];
    if (source[i] == 0) break;
  }
  return destination;
}

uint8_t* copyTextFitting(uint8_t* destination, const uint8_t* source, uint16_t capacity) {
  if (capacity == 0) return destination;
  destination[0] = 0;
  return appendText(destination, source, capacity);
}

uint8_t* appendText(uint8_t* destination, const uint8_t* source, uint16_t capacity) {
  uint16_t end = textLength(destination);
  if (end >= capacity) return destination;
  uint16_t room = static_cast<uint16_t>(capacity - end - 1);
  // All of it fits: no character can be cut, so it goes over as it stands.
  if (const size_t length = strnlen(reinterpret_cast<const char*>(source), room + 1u);
      length <= room) {
    std::memmove(destination + end, source, length + 1);
    return destination;
  }
  for (;;) {
    const uint16_t bytes = characterBytes(source);
    if (bytes == 0 || bytes > room) break;
    destination[end++] = *source++;
    if (bytes == 2) destination[end++] = *source++;
    room = static_cast<uint16_t>(room - bytes);
  }
  destination[end] = 0;
  return destination;
}

void openGap(uint8_t* text, uint16_t count) {
  std::memmove(text + count, text, textLength(text) + 1u);
}

void dropPrefix(uint8_t* text, int16_t count) {
  if (count <= 0) return;
  const uint16_t length = textLength(text);
  if (length <= static_cast<uint16_t>(count)) {
    text[0] = 0;
    return;
  }
  std::memmove(text, text + count, length - count + 1u);
}

void storeDoubleByte(uint8_t* destination, uint16_t code) {
  destination[0] = static_cast<uint8_t>(code >> 8);
  destination[1] = static_cast<uint8_t>(code);
}

uint16_t upperChar(uint16_t code) {
  return code <= 0xFF ? toUpperAscii(static_cast<uint8_t>(code)) : code;
}

uint16_t lowerChar(uint16_t code) {
  return code <= 0xFF ? toLowerAscii(static_cast<uint8_t>(code)) : code;
}

uint8_t toUpperAscii(uint8_t byte) {
  return (byte >= 'a' && byte <= 'z') ? static_cast<uint8_t>(byte - 'a' + 'A') : byte;
}

uint8_t toLowerAscii(uint8_t byte) {
  return (byte >= 'A' && byte <= 'Z') ? static_cast<uint8_t>(byte - 'A' + 'a') : byte;
}

uint16_t nextTabStop(uint16_t column) {
  return tabStopAfter(column, static_cast<uint16_t>(validTabWidth(EditorSettings.tabWidth)));
}

uint16_t expandTabs(const uint8_t* source, uint8_t* destination, bool marks, uint16_t capacity) {
  if (capacity < 2) {
    if (capacity == 1) destination[0] = 0;
    return 0;
  }
  destination[0] = source[0];
  const uint16_t last = static_cast<uint16_t>(capacity - 1);  // the NUL's place at the latest
  uint16_t out = 1;
  uint16_t column = 0;
  const uint8_t* in = source + 1;
  for (;;) {
    // In bulk up to the next TAB, the NUL, the capacity or (with marks) a byte 81h that may lead
    // a full-width space: a column is a byte there. The cut never splits a pair: an odd count of
    // lead-valued bytes just before it leaves a lead byte that the step below takes with its
    // second byte (a byte that cannot be a lead byte always ends a character).
    {
      const auto* text = reinterpret_cast<const char*>(in);
      size_t run = strnlen(text, static_cast<size_t>(last - out));
      if (const void* tab = std::memchr(in, TAB, run)) run = static_cast<const uint8_t*>(tab) - in;
      if (marks) {
        if (const void* lead = std::memchr(in, WIDE_SPACE >> 8, run)) {
          run = static_cast<const uint8_t*>(lead) - in;
        }
      }
      if (in[run] != 0) {
        size_t leads = 0;
        for (const uint8_t* p = in + run; p != in && isLeadByte(p[-1]); --p) ++leads;
        run -= leads % 2;
      }
      std::memcpy(destination + out, in, run);
      out = static_cast<uint16_t>(out + run);
      column = static_cast<uint16_t>(column + run);
      in += run;
    }
    const uint16_t bytes = characterBytes(in);
    if (bytes == 0) break;
    if (in[0] == TAB) {
      const uint16_t stop = nextTabStop(column);
      if (out + (stop - column) > last) break;
      destination[out++] = marks ? TAB_START_MARK : ' ';
      for (++column; column < stop; ++column) destination[out++] = marks ? TAB_FILL_MARK : ' ';
      ++in;
      continue;
    }
    if (out + bytes > last) break;
    // The whole character is copied at once, so a full-width space is recognised only where a
    // character starts, never across a trail byte 0x81 and a following '@'.
    const uint16_t code = bytes == 2 ? static_cast<uint16_t>(in[0] << 8 | in[1]) : 0;
    if (marks && code == WIDE_SPACE) {
      storeDoubleByte(destination + out, WIDE_SPACE_MARK);
    } else {
      destination[out] = in[0];
      if (bytes == 2) destination[out + 1] = in[1];
    }
    out = static_cast<uint16_t>(out + bytes);
    column = static_cast<uint16_t>(column + bytes);
    in += bytes;
  }
  destination[out] = 0;
  return column;
}

uint16_t displayColumnAt(const uint8_t* line, uint16_t index) {
  uint16_t column = 0;
  uint16_t position = 1;
  while (position < index) {
    const uint16_t bytes = characterBytes(line + position);
    if (bytes == 0) break;
    if (line[position] == TAB) {
      column = nextTabStop(column);
    } else {
      // An index that points at a trail byte counts only the lead byte before it.
      column = static_cast<uint16_t>(column + minUnsigned(bytes, index - position));
    }
    position = static_cast<uint16_t>(position + bytes);
  }
  return column;
}

uint16_t byteIndexAtColumn(const uint8_t* line, int16_t column, uint16_t* outIndex) {
  const uint16_t target = column < 0 ? 0 : static_cast<uint16_t>(column);
  // Up to the first TAB a column is a byte: the answer is the byte at the column, or the one
  // before it when that is a lead byte taking it as its second byte. The lead-valued bytes just
  // before it tell (a byte that cannot be a lead byte always ends a character): an odd count
  // leaves the last one a lead byte. A re-cut asks this for every 255-column fragment.
  const uint8_t* text = line + 1;
  const size_t reach = strnlen(reinterpret_cast<const char*>(text), target);
  if (std::memchr(text, TAB, reach) == nullptr) {
    if (reach < target || text[target] == 0) {  // the line ends first (or just there)
      *outIndex = static_cast<uint16_t>(1 + reach);
      return static_cast<uint16_t>(reach);
    }
    uint16_t leads = 0;
    for (const uint8_t* p = text + target; p != text && isLeadByte(p[-1]); --p) ++leads;
    const auto at = static_cast<uint16_t>(target - leads % 2);
    *outIndex = static_cast<uint16_t>(1 + at);
    return at;
  }
  uint16_t index = 1, col = 0;
  uint16_t foundIndex = 1, foundColumn = 0;
  while (col <= target) {
    foundIndex = index;
    foundColumn = col;
    if (col == target) break;
    const uint16_t bytes = characterBytes(line + index);
    if (bytes == 0) break;
    col = line[index] == TAB ? nextTabStop(col) : static_cast<uint16_t>(col + bytes);
    index = static_cast<uint16_t>(index + bytes);
  }
  *outIndex = foundIndex;
  return foundColumn;
}

bool bytesEqual(const uint8_t* text, const uint8_t* pattern, uint16_t n) {
  for (uint16_t i = 0; i < n; ++i) {
    if (text[i] != pattern[i]) return false;
    if (text[i] == 0) return true;
  }
  return true;
}

uint8_t* formatDecimal(uint16_t value, uint8_t* lastDigit) {
  uint8_t* digit = lastDigit;
  for (;;) {
    *digit = static_cast<uint8_t>('0' + value % 10);
    value = static_cast<uint16_t>(value / 10);
    if (value == 0) return digit;
    --digit;
  }
}

uint16_t parseDecimal(const uint8_t* text) {
  uint16_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text)
    value = static_cast<uint16_t>(value * 10 + (*text - '0'));
  return value;
}
