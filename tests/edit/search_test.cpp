/*
 * Checks searching from the bottom up: findInLine on bare byte strings, then findNext and
 * findOrReport on an open text with its pane and screen, and last replaceAtCursor. A search starts
 * from the cursor; a hit moves the cursor and the view and highlights the match, while a miss
 * returns -1 and leaves everything in place. Replacing does no searching of its own, so its cases
 * put the cursor on a hit first. Lines start with a kind byte, which makes index 1 the first
 * character.
 */
#include "edit/search.h"

#include <gtest/gtest.h>

#include <string>

#include "support/editor_fixture.h"
#include "ui/search_menu.h"

namespace search_tests {
namespace {

using namespace testing_support;
using pc98::KeyEvent;
using PK = pc98::PhysicalKey;
using SearchTest = EditorTest;

// Candidates are character starts, not bytes. In Shift-JIS ア is 83 41, and 41 is also 'A', so a
// plain byte search for "A" in "アB" would hit the middle of a character.
TEST(FindInLine, MatchesBytesAtCharacterStartsOnly) {
  struct Case {
    const char* name;
    const char* line;
    const char* pattern;
    // The search begins beyond this index, never on it, so passing the last hit gives the next
    // one. To include the first character a forward search starts from 0, the kind byte. Backward,
    // only the start of a match must lie below: in "\raaaa" from 4, "aa" is found at 3 although it
    // covers byte 4.
    uint16_t start;
    int16_t direction;
    // 0 means no match; it cannot be confused with a hit, since index 0 holds the kind byte.
    uint16_t expected;
  } cases[] = {
      {"from the kind byte the first character is a candidate", "\rabcabc", "abc", 0, 1, 1},
      {"the character at the start is not a candidate", "\rabcabc", "abc", 1, 1, 4},
      {"overlapping occurrences one after the other", "\raaa", "aa", 1, 1, 2},
      {"a match cannot run past the line end", "\raaa", "aa", 2, 1, 0},
      {"from the line end nothing", "\rabc", "a", 4, 1, 0},
      {"upper and lower case differ", "\rABC abc", "ABC", 1, 1, 0},
      {"lower case finds lower case", "\rABC abc", "abc", 0, 1, 5},
      {"full-width letters differ from half-width", "\rＡＢ", "AB", 0, 1, 0},
      {"a double-byte character", "\rあいあい", "い", 0, 1, 3},
      {"the next double-byte occurrence", "\rあいあい", "い", 3, 1, 7},
      {"a second byte is never a candidate", "\rアB", "A", 0, 1, 0},
      {"no match across a character boundary", "\rアB", "AB", 0, 1, 0},
      {"the byte after a double-byte character", "\rアA", "A", 0, 1, 3},
      {"a lone lead byte before the NUL", "\rx\x82", "\x82", 1, 1, 2},
      {"backward: nearest start below the start", "\rabcabc", "abc", 7, -1, 4},
      {"backward: a hit at the start is not a candidate", "\rabcabc", "abc", 4, -1, 1},
      {"backward: the first character is found", "\rabcabc", "abc", 2, -1, 1},
      {"backward: nothing below index 1", "\rabcabc", "abc", 1, -1, 0},
      {"backward from past the NUL covers the whole line", "\rabcabc", "abc", 8, -1, 4},
      {"backward: overlapping, nearest first", "\raaaa", "aa", 4, -1, 3},
      {"backward: a second byte is never a candidate", "\rアA", "A", 4, -1, 3},
      {"backward: second bytes skipped all the way", "\rアア", "A", 5, 0, 0},
      {"backward: case differs", "\rabc", "B", 4, -1, 0},
  };
  for (const Case& c : cases) {
    // Exact-size heap copies, so that a read past either NUL is caught.
    const size_t lineBytes = std::strlen(c.line) + 1;
    const size_t patternBytes = std::strlen(c.pattern) + 1;
    auto line = std::make_unique<uint8_t[]>(lineBytes);
    auto pattern = std::make_unique<uint8_t[]>(patternBytes);
    std::memcpy(line.get(), c.line, lineBytes);
    std::memcpy(pattern.get(), c.pattern, patternBytes);
    EXPECT_EQ(findInLine(line.get(), pattern.get(), c.start, c.direction), c.expected) << c.name;
  }
}

TEST_F(SearchTest, ForwardSearchShowsTheHitInTheMiddleRowHighlighted) {
  Lines lines = numberedLines(40);
  // The first "needle" follows 17 characters, which makes it byte 18 and column 17. The second is
  // 13 bytes further on, at byte 31.
  lines[30] = "csome text with a needle and a needle";
  open(0, lines);
  setSearchString("needle");

  ASSERT_EQ(findNext(0, SEARCH_FORWARD), 0);
  EXPECT_PANE_SOUND(0);
  EXPECT_EQ(lineNumber(), 30);
  EXPECT_EQ(cursorByte(), 18);
  EXPECT_EQ(std::string(currentLine()).substr(18, 6), "needle");
  EXPECT_EQ(panes[0].cursorRow, 11);  // textRows / 2
  EXPECT_EQ(panes[0].topLineNumber, 19);
  EXPECT_EQ(panes[0].cursorColumn, 17);
  EXPECT_EQ(panes[0].hScroll, 0);
  EXPECT_EQ(textState[0].goalColumn, 17);
  EXPECT_EQ(cells(TEXT_LEFT + 17, TEXT_TOP + 11, 6), "needle");
  EXPECT_EQ(highlightedCells(17, 11), 6);
  EXPECT_EQ(redrawRequested, 1);

  // From the hit on, the next one on the same line; the first highlight is gone.
  ASSERT_EQ(findNext(0, SEARCH_FORWARD), 0);
  EXPECT_EQ(cursorByte(), 31);
  EXPECT_EQ(highlightedCells(17, 11), 0);
  EXPECT_EQ(highlightedCells(30, 11), 6);
  EXPECT_PANE_SOUND(0);
}

TEST_F(SearchTest, HitNearTheTopStandsInItsOwnRowAndAFarColumnScrollsSideways) {
  Lines lines = numberedLines(30);
  // The 60 dots put the match at column 60, and its 40 characters are more than fit to the right
  // of the middle column.
  lines[3] = "c" + std::string(60, '.') + std::string(40, 'x') + "!";
  open(0, lines);
  setSearchString(std::string(40, 'x').c_str());

  ASSERT_EQ(findNext(0, SEARCH_FORWARD), 0);
  EXPECT_PANE_SOUND(0);
  EXPECT_EQ(panes[0].topLineNumber, 0);
  EXPECT_EQ(panes[0].cursorRow, 3);
  EXPECT_EQ(panes[0].cursorColumn, 37);  // textColumns / 2
  // Column 60 is shown at pane column 37, which takes a scroll of 60 - 37 = 23.
  EXPECT_EQ(panes[0].hScroll, 23);
  // The highlight stops at the pane's right edge; the separator keeps its colour.
  EXPECT_EQ(highlightedCells(37, 3), 74 - 37);
  EXPECT_EQ(colour(79, TEXT_TOP + 3), EditorSettings.AttributeTable.attrShadow);
}

TEST_F(SearchTest, BackwardSearchFindsTheNearestStartBeforeTheCursorAndTheTextsFirstCharacter) {
  open(0, {"cab ab", "cxx", "eab"});
  setSearchString("ab");
  placeCursor(2, 2);  // on the 'b' of the last line's "ab"

  ASSERT_EQ(findNext(0, SEARCH_BACKWARD), 0);
  EXPECT_EQ(lineNumber(), 2);
  // The match starts before the cursor although its second byte is under it, so it counts as a
  // hit.
  EXPECT_EQ(cursorByte(), 1);
  ASSERT_EQ(findNext(0, SEARCH_BACKWARD), 0);
  EXPECT_EQ(lineNumber(), 0);
  // A line entered from below is searched from its end: the "ab" at byte 4 comes before the one at
  // byte 1.
  EXPECT_EQ(cursorByte(), 4);
  EXPECT_EQ(highlightedCells(3, 0), 2);
  ASSERT_EQ(findNext(0, SEARCH_BACKWARD), 0);
  EXPECT_EQ(cursorByte(), 1);
  EXPECT_PANE_SOUND(0);
  EXPECT_EQ(findNext(0, SEARCH_BACKWARD), -1);

  // Forward from the very start the first character is never a candidate.
  ASSERT_EQ(findNext(0, SEARCH_FORWARD), 0);
  EXPECT_EQ(lineNumber(), 0);
  EXPECT_EQ(cursorByte(), 4);
}

TEST_F(SearchTest, NotFoundLeavesCursorViewAndScreenAsTheyWere) {
  // "abc" only across the cut between two fragments of one long line, "ABC" in the wrong case.
  Lines lines = numberedLines(40);
  lines[20] = "nxxab";
  lines[21] = "ccdABC";
  // This is the only real match, and the cursor is put on it. As the character under the cursor is
  // not a candidate, both directions must come back empty.
  lines[25] = "cthe abc";
  open(0, lines);
  setSearchString("abc");
  placeCursor(25, 5);  // on the last hit of the text
  const ScreenPicture before = picture();
  const Pane pane = panes[0];

  for (int16_t direction : {SEARCH_FORWARD, SEARCH_BACKWARD}) {
    // Puts the cursor back, so that the second direction starts from the same place whatever the
    // first one did.
    if (direction == SEARCH_BACKWARD) placeCursor(25, 5);
    EXPECT_EQ(findNext(0, direction), -1) << direction;
    EXPECT_PANE_SOUND(0);
    EXPECT_EQ(lineNumber(), 25);
    EXPECT_EQ(cursorByte(), 5);
    EXPECT_EQ(panes[0].topLineNumber, pane.topLineNumber);
    EXPECT_EQ(panes[0].cursorRow, pane.cursorRow);
    EXPECT_EQ(currentLine(), "cthe abc");
    // A miss must not ask for a redraw either.
    EXPECT_EQ(redrawRequested, 0);
  }
  // The whole screen is compared, so a highlight or message left behind would show up here.
  ScreenPicture after = picture();
  EXPECT_TRUE(before == after) << firstDifference(before, after);
}

TEST_F(SearchTest, EmptySearchStringFindsNothingAndFindOrReportSaysSo) {
  open(0, {"cabc", "e"});
  // No search string has been set yet, and an empty one must not match at every position.
  EXPECT_EQ(findNext(0, SEARCH_FORWARD), -1);

  setSearchString("zzz");
  const ScreenPicture before = picture();
  // The message waits for a key, so the key has to be in the queue before the call.
  type({key(PK::Esc)});
  EXPECT_EQ(findOrReport(0, SEARCH_FORWARD), -1);
  // A picture is kept at each wait, so one picture means that the message was shown and waited
  // once.
  ASSERT_EQ(backend().pictures.size(), 1u);
  EXPECT_TRUE(pictureShows(backend().pictures[0], "検索・置換文字列が見つかりません"));
  const ScreenPicture after = picture();
  EXPECT_TRUE(before == after) << firstDifference(before, after);
  EXPECT_EQ(cursorByte(), 1);
}

// The cursor ends on the first byte of the replacement's last character: "XYZW" put in at byte 1
// leaves it on byte 4, the two-byte ア at byte 3 leaves it on 3. With an empty replacement it goes
// to the character before the hit, or at a line start to the end of the line above, which for
// "cone" is byte 4.
TEST_F(SearchTest, ReplaceAtCursorLeavesTheCursorOnTheReplacementsLastCharacter) {
  struct Case {
    const char* name;
    Lines lines;
    uint16_t line, index;  // the hit under the cursor
    const char* search;
    const char* replacement;
    // The most columns a line may have before it is cut again. In the last case "XYZ123456789" has
    // 12 columns for a limit of 10, so "89" moves to the front of the continuation "ab".
    int16_t maxLineLength;
    Lines after;
    uint16_t cursorLine, cursorByte;
  } cases[] = {
      {"longer", {"cabc def abc", "e"}, 0, 1, "abc", "XYZW", 255, {"cXYZW def abc", "e"}, 0, 4},
      {"shorter, double-byte", {"c漢字かな", "e"}, 0, 3, "字か", "ア", 255, {"c漢アな", "e"}, 0, 3},
      {"empty, mid-line", {"cab--cd", "e"}, 0, 3, "--", "", 255, {"cabcd", "e"}, 0, 2},
      {"empty at a line start: end of the line before",
       {"cone", "c--two", "e"},
       1,
       1,
       "--",
       "",
       255,
       {"cone", "ctwo", "e"},
       0,
       4},
      {"empty at the start of the text stays",
       {"c--two", "e"},
       0,
       1,
       "--",
       "",
       255,
       {"ctwo", "e"},
       0,
       1},
      // 01234あいう6789 is cut before う (column 9 of 10); the cursor follows it there.
      {"re-cut into a continuation line",
       {"c0123456789", "e"},
       0,
       6,
       "5",
       "あいう",
       10,
       {"n01234あい", "cう6789", "e"},
       1,
       1},
      {"re-cut of a continued run",
       {"n0123456789", "cab", "e"},
       0,
       1,
       "0",
       "XYZ",
       10,
       {"nXYZ1234567", "c89ab", "e"},
       0,
       3},
  };
  for (const Case& c : cases) {
    start();
    // The limit has to be set before replaceAtCursor runs, because the changed line is cut by it.
    EditorSettings.maxLineLength = c.maxLineLength;
    open(0, c.lines);
    setSearchString(c.search);
    // The text goes in from byte 1, and the limit is two less than the buffer's size: one for the
    // byte skipped and one at the end.
    copyText(ReplaceBuffer + 1, textBytes(c.replacement), SEARCH_BUFFER_BYTES - 2);
    placeCursor(c.line, c.index);
    EXPECT_EQ(replaceAtCursor(0), 0) << c.name;
    EXPECT_EQ(lines(), c.after) << c.name;
    EXPECT_EQ(lineNumber(), c.cursorLine) << c.name;
    EXPECT_EQ(cursorByte(), c.cursorByte) << c.name;
    EXPECT_PANE_SOUND(0);
  }
}

// After open the cursor is on the 'a', one character before the "bc". The call does not go looking
// for that hit: it returns -1 and changes nothing.
TEST_F(SearchTest, ReplaceAtCursorRefusesWhenNoHitIsUnderTheCursor) {
  open(0, {"cabc", "e"});
  setSearchString("bc");
  copyText(ReplaceBuffer + 1, textBytes("X"), SEARCH_BUFFER_BYTES - 2);
  EXPECT_EQ(replaceAtCursor(0), -1);
  EXPECT_EQ(lines(), Lines({"cabc", "e"}));
}

}  // namespace
}  // namespace search_tests
