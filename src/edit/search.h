// Finding a string in an editable text and replacing it (the F3 menu that asks for the strings is
// in ui/search_menu.h).
//
// The search and replacement strings are shared by both texts and kept for the whole run. Each is
// held in StoredLine form (a LINE_CRLF kind byte, at most 63 bytes, a NUL) so that it can be
// expanded for the screen like a line of text; the menus' input boxes write the string part.
//
// Matching is exact byte equality on character starts of one stored line at a time: letters of
// different case and the half- and full-width forms differ, a match never starts on the second
// byte of a double-byte character, and never spans two stored lines (not even two fragments of
// one long logical line). A search stops at the first or last line; it does not wrap around.
#pragma once

#include <cstdint>

#include "store/line_list.h"

constexpr uint16_t SEARCH_BUFFER_BYTES = 66;  // kind byte, up to 63 bytes, NUL, one spare

// Directions of findInLine and findNext.
constexpr int16_t SEARCH_FORWARD = 1;
constexpr int16_t SEARCH_BACKWARD = -1;

extern uint8_t SearchBuffer[SEARCH_BUFFER_BYTES];
extern uint8_t ReplaceBuffer[SEARCH_BUFFER_BYTES];

// The byte index in storedLine of the nearest character start after `start` (direction 1) or
// before it (any other direction) at which pattern's bytes stand, or 0 when there is none. The
// character at `start` itself is never a candidate; from 0 (the kind byte) forward the first
// candidate is the line's first character.
uint16_t findInLine(const uint8_t* storedLine, const uint8_t* pattern, uint16_t start,
                    int16_t direction);

// Looks for the search string from the cursor towards the end (SEARCH_FORWARD) or the start of
// text t. Found: 0, the pane shows the hit with the cursor on it and the hit drawn in
// attrRangeText until the next key (redrawRequested). Not found, or an empty search string: -1,
// the cursor and the view as they were.
[[nodiscard]] int16_t findNext(TextId t, int16_t direction);
// Replaces the hit of the search string under the cursor by the replacement, re-cutting the line
// when it grows too wide, and leaves the cursor on the replacement's last character (with an
// empty replacement, on the character before the removed one). 0; -1 when the line could not be
// stored for want of memory (then the text is unchanged).
[[nodiscard]] int16_t replaceAtCursor(TextId t);

// Both strings empty (fresh run or test).
void resetSearch();
