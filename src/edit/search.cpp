// Search and replace in a text.
//
// Owns the SearchBuffer and ReplaceBuffer (StoredLine form, byte 0 always LINE_CRLF); the F3 menu
// and its boxes are in ui/search_menu.cpp. The search walks the text's line list from the current
// line with lineNext / linePrev and, when nothing is found, puts the current line back on the
// cursor row, so a failed search leaves the text, its view and its cursor exactly as they were.
#include "edit/search.h"

#include <cstring>

#include "base/line_buffer.h"
#include "base/settings.h"
#include "base/sjis_strings.h"
#include "display/pane_rendering.h"
#include "display/panes.h"
#include "display/screen_writer.h"
#include "edit/cursor_editing.h"

uint8_t SearchBuffer[SEARCH_BUFFER_BYTES];
uint8_t ReplaceBuffer[SEARCH_BUFFER_BYTES];

namespace {

// The byte after the character starting at index: a lead byte takes the next byte as its second
// byte, unless that is the line's NUL.
uint16_t nextCharacterStart(const uint8_t* line, uint16_t index) {
  if (isLeadByte(line[index]) && line[index + 1] != 0) return static_cast<uint16_t>(index + 2);
  return static_cast<uint16_t>(index + 1);
}

// The pattern's bytes stand at line[index]; the line's NUL never equals a pattern byte, so a
// comparison stops at the line's end.
bool patternAt(const uint8_t* line, uint16_t index, const uint8_t* pattern) {
  for (uint16_t k = 0; pattern[k] != 0; ++k) {
    if (line[index + k] != pattern[k]) return false;
  }
  return true;
}

// Whether the pattern's bytes begin anywhere in [from, before) of the line, at a character start
// or not. Where they do not, no character start holds the pattern: the C library's search says
// so at once, where walking the characters would test every one (a search through a whole text
// misses on nearly every line).
bool bytesBeginBefore(const uint8_t* line, uint16_t from, uint16_t before, const uint8_t* pattern) {
  const size_t length = std::strlen(reinterpret_cast<const char*>(line));
  if (from >= length) return false;
  const void* found = memmem(line + from, length - from, pattern,
                             std::strlen(reinterpret_cast<const char*>(pattern)));
  return found != nullptr && static_cast<const uint8_t*>(found) - line < before;
}

}  // namespace

uint16_t findInLine(const uint8_t* storedLine, const uint8_t* pattern, uint16_t start,
                    int16_t direction) {
  if (!bytesBeginBefore(storedLine, direction == SEARCH_FORWARD ? start + 1u : 1u,
                        direction == SEARCH_FORWARD ? 0xFFFF : start, pattern)) {
    return 0;
  }
  if (direction == SEARCH_FORWARD) {
    // From the kind byte (never a lead byte) the first step lands on the first character.
    uint16_t i = start;
    while (storedLine[i] != 0) {
      i = nextCharacterStart(storedLine, i);
      if (storedLine[i] != 0 && patternAt(storedLine, i, pattern)) return i;
    }
    return 0;
  }
  // Backward: character starts are only known by walking from the first character, so the walk
  // keeps the last start below `start` that matched.
  uint16_t found = 0;
  for (uint16_t i = 1; i < start && storedLine[i] != 0; i = nextCharacterStart(storedLine, i)) {
    if (patternAt(storedLine, i, pattern)) found = i;
  }
  return found;
}

int16_t findNext(TextId t, int16_t direction) {
  const uint8_t* pattern = SearchBuffer + 1;
  if (pattern[0] == 0) return -1;
  Pane& pane = panes[t];
  uint16_t start = textState[t].cursorByte;
  auto lineNumber = static_cast<uint16_t>(pane.topLineNumber + pane.cursorRow);
  uint16_t hit = 0;
  while (true) {
    const uint8_t* line = lineText(t);
    hit = findInLine(line, pattern, start, direction == SEARCH_FORWARD ? SEARCH_FORWARD : 0);
    if (hit != 0) break;
    if (direction == SEARCH_FORWARD) {
      if (lineNext(t) != 0) break;
      ++lineNumber;
      start = 0;
    } else {
      if (linePrev(t) != 0) break;
      --lineNumber;
      // Past the line's NUL, so that every character of it is a candidate.
      start = static_cast<uint16_t>(textLength(lineText(t)) + 1);
    }
  }
  if (hit == 0) {
    lineAtRow(t, static_cast<uint16_t>(pane.cursorRow));
    return -1;
  }

  const uint16_t column = displayColumnAt(lineText(t), hit);
  textSetCursorByte(t, hit);
  jumpTo(t, lineNumber, column);

  // The hit in the range colour, cut at the pane's right edge; the main loop redraws the pane
  // before it handles the next key.
  const uint16_t width = expandLine(SearchBuffer);
  const auto room = static_cast<uint16_t>(textColumns(t) - pane.cursorColumn);
  setWritePosition(
      static_cast<uint16_t>(pane.originColumn + EditorSettings.lineNumberColumns +
                            pane.cursorColumn),
      static_cast<uint16_t>(pane.originRow + 1 + EditorSettings.gaugeRows + pane.cursorRow));
  writeCells(EditorSettings.AttributeTable.attrRangeText, minUnsigned(width, room), LineBuffer, 1);
  redrawRequested = 1;
  return 0;
}

int16_t replaceAtCursor(TextId t) {
  const uint8_t* pattern = SearchBuffer + 1;
  const uint8_t* replacement = ReplaceBuffer + 1;
  const uint16_t p = textState[t].cursorByte;
  uint8_t* line = loadEditBuffer(t);
  // Only a hit under the cursor is replaced, so no other bytes are ever lost.
  if (pattern[0] == 0 || line[p] == 0 || !patternAt(line, p, pattern)) return -1;
  dropPrefix(line + p, static_cast<int16_t>(textLength(pattern)));
  const uint16_t replacementBytes = textLength(replacement);
  if (replacementBytes > 0) {
    openGap(line + p, replacementBytes);
    std::memcpy(line + p, replacement, replacementBytes);
  }
  if (refoldLine(t) != 0) return -1;

  // Over the replacement: one step a character; where the re-cut moved the rest of it to the
  // continuation line, the step that only wraps there does not count.
  for (uint16_t i = 0; replacement[i] != 0; i = nextCharacterStart(replacement, i)) {
    const uint8_t* current = lineText(t);
    if (current[textState[t].cursorByte] == 0) {
      if (current[0] != LINE_CONTINUED) break;
      cursorRight(t);
    }
    cursorRight(t);
  }
  cursorLeft(t);
  return 0;
}

void resetSearch() {
  std::memset(SearchBuffer, 0, sizeof SearchBuffer);
  std::memset(ReplaceBuffer, 0, sizeof ReplaceBuffer);
  SearchBuffer[0] = LINE_CRLF;
  ReplaceBuffer[0] = LINE_CRLF;
}
