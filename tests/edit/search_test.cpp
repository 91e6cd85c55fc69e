#include "edit/search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/settings.h"
#include "base/sjis_strings.h"
#include "core/editor_state.h"
#include "display/pane_rendering.h"
#include "display/panes.h"
#include "display/screen_writer.h"
#include "platform/keyboard.h"
#include "platform/lumen_driver.h"
#include "platform/lumen_setup.h"
#include "store/block_store.h"
#include "store/line_list.h"
#include "support/editor_machine.h"
#include "ui/dialog_fixture.h"
#include "ui/dialogs.h"
#include "ui/menus.h"

namespace search_tests {
namespace {

using dialog_tests::character;
using dialog_tests::key;
using dialog_tests::ScreenPicture;
using pc98::KeyEvent;
using PK = pc98::PhysicalKey;

// StoredLines as stored: "\r" LINE_CRLF, "\n" LINE_CONTINUED, "\x1a" the last line.
using Lines = std::vector<std::string>;

// Text rows start at screen row 2 (status line, gauge), text columns at 5 (line numbers); the
// pane of an 80 × 25 screen has 74 text columns and 22 text rows.
constexpr int TEXT_TOP = 2;
constexpr int TEXT_LEFT = 5;

// True when the text stands somewhere in a row of the picture.
bool pictureShows(const ScreenPicture& picture, const char* text) {
  const std::vector<uint16_t> words = testing_support::cellWordsOf(text);
  const size_t rows = picture.characters.size() / picture.columns;
  for (size_t row = 0; row < rows; ++row) {
    for (size_t column = 0; column + words.size() <= picture.columns; ++column) {
      bool same = true;
      for (size_t k = 0; k < words.size() && same; ++k) {
        same = picture.characterAt(static_cast<uint16_t>(column + k), static_cast<uint16_t>(row)) ==
               words[k];
      }
      if (same) return true;
    }
  }
  return false;
}

class SearchTest : public ::testing::Test {
 protected:
  explicit SearchTest(pc98::MachineSettings settings = {})
      : useEms(settings.emsPages > 0 ? 1 : 0),
        machine(std::make_unique<pc98::Machine>(settings, backend)) {
    pc98::setCurrentMachine(machine.get());
  }
  ~SearchTest() override { pc98::setCurrentMachine(nullptr); }

  void SetUp() override {
    resetEditorGlobals();
    ASSERT_EQ(lumenInit(0), LUMEN_INIT_OK);
    keyboardInit(1);
    testing_support::setStartupKeyLabels();
    testing_support::setEditorScreenSize();
    ASSERT_EQ(storeInit(useEms), 0);
  }

  // Text 0 holds `lines` (the last the LINE_EOF line), shown alone, the cursor at its start.
  void open(const Lines& lines) {
    testing_support::fillText(0, lines);
    if (HasFatalFailure()) return;
    markSet(0);  // a known mark: the first line
    showSinglePane(0);
  }
  // The cursor on byte `index` of line `line`, the pane as a jump there leaves it.
  void placeCursor(uint16_t line, uint16_t index) {
    jumpTo(0, line, 0);
    jumpTo(0, line, displayColumnAt(lineText(0), index));
    ASSERT_EQ(textState[0].cursorByte, index);
  }
  void setSearchString(const char* text) {
    copyText(SearchBuffer + 1, textBytes(text), SEARCH_BUFFER_BYTES - 2);
  }
  uint16_t cursorLine() const {
    return static_cast<uint16_t>(panes[0].topLineNumber + panes[0].cursorRow);
  }
  uint16_t cursorByte() const { return textState[0].cursorByte; }
  std::string currentLine() { return reinterpret_cast<const char*>(lineText(0)); }
  // Every stored line of text 0, the current line kept.
  Lines textLines() {
    const FarAddress current = textState[0].current;
    Lines lines;
    textState[0].current = lineNodeNext(textSentinel(0));
    do {
      lines.push_back(currentLine());
    } while (lineNext(0) == 0);
    textState[0].current = current;
    return lines;
  }
  // The message shown at the program's last wait for a key.
  bool lastWaitShows(const char* text) {
    return !backend.pictures.empty() && pictureShows(backend.pictures.back(), text);
  }

  const pc98::TextScreen& screen() const { return machine->screen(); }
  // The colour byte a cell was written in (reverse video and the changed bit aside).
  uint8_t colour(int column, int row) const {
    const uint16_t word =
        screen().attributeWord(static_cast<uint16_t>(column), static_cast<uint16_t>(row));
    return static_cast<uint8_t>((((word >> 8) & 0x0F) << 4) | ((word >> 5) & 7));
  }
  // Cells of text row `row` (text columns from `column`), single-byte cells as their byte.
  std::string textCells(int column, int row, int count) const {
    std::string out;
    for (int c = column; c < column + count; ++c) {
      const uint16_t word = screen().characterWord(static_cast<uint16_t>(TEXT_LEFT + c),
                                                   static_cast<uint16_t>(TEXT_TOP + row));
      out += word < 0x100 ? static_cast<char>(word) : '#';
    }
    return out;
  }
  // How many cells of text row `row` from text column `column` on are in the hit colour.
  int highlightedCells(int column, int row) const {
    int count = 0;
    while (TEXT_LEFT + column + count < EditorSettings.screenColumns &&
           colour(TEXT_LEFT + column + count, TEXT_TOP + row) ==
               EditorSettings.AttributeTable.attrRangeText) {
      ++count;
    }
    return count;
  }
  void type(std::initializer_list<KeyEvent> keys) {
    for (const KeyEvent& k : keys) backend.keys.push_back(k);
  }
  void typeText(const char* text) {
    const auto* bytes = textBytes(text);
    for (size_t i = 0; bytes[i] != 0; ++i) {
      if (isLeadByte(bytes[i])) {
        backend.keys.push_back(character(static_cast<uint16_t>(bytes[i] << 8 | bytes[i + 1])));
        ++i;
      } else {
        backend.keys.push_back(character(bytes[i]));
      }
    }
  }
  ScreenPicture picture() { return dialog_tests::pictureOf(screen()); }

  uint16_t useEms;
  dialog_tests::DialogBackend backend;
  std::unique_ptr<pc98::Machine> machine;
};

#define EXPECT_TEXT_SOUND()                       \
  do {                                            \
    EXPECT_STREQ(paneInvariantFault(0), nullptr); \
    EXPECT_STREQ(textInvariantFault(0), nullptr); \
  } while (0)

TEST(FindInLine, MatchesBytesAtCharacterStartsOnly) {
  struct Case {
    const char* name;
    const char* line;
    const char* pattern;
    uint16_t start;
    int16_t direction;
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

// Forty lines "\rline N", the hits placed by the test.
Lines numberedLines(int count) {
  Lines lines;
  for (int i = 1; i <= count; ++i) {
    lines.push_back((i == count ? "\x1a" : "\r") + std::string("line ") + std::to_string(i));
  }
  return lines;
}

TEST_F(SearchTest, ForwardSearchShowsTheHitInTheMiddleRowHighlighted) {
  Lines lines = numberedLines(40);
  lines[30] = "\rsome text with a needle and a needle";
  open(lines);
  setSearchString("needle");

  ASSERT_EQ(findNext(0, SEARCH_FORWARD), 0);
  EXPECT_TEXT_SOUND();
  EXPECT_EQ(cursorLine(), 30);
  EXPECT_EQ(cursorByte(), 18);
  EXPECT_EQ(std::string(currentLine()).substr(18, 6), "needle");
  EXPECT_EQ(panes[0].cursorRow, 11);  // textRows / 2
  EXPECT_EQ(panes[0].topLineNumber, 19);
  EXPECT_EQ(panes[0].cursorColumn, 17);
  EXPECT_EQ(panes[0].hScroll, 0);
  EXPECT_EQ(textState[0].goalColumn, 17);
  EXPECT_EQ(textCells(17, 11, 6), "needle");
  EXPECT_EQ(highlightedCells(17, 11), 6);
  EXPECT_EQ(redrawRequested, 1);

  // From the hit on, the next one on the same line; the first highlight is gone.
  ASSERT_EQ(findNext(0, SEARCH_FORWARD), 0);
  EXPECT_EQ(cursorByte(), 31);
  EXPECT_EQ(highlightedCells(17, 11), 0);
  EXPECT_EQ(highlightedCells(30, 11), 6);
  EXPECT_TEXT_SOUND();
}

TEST_F(SearchTest, HitNearTheTopStandsInItsOwnRowAndAFarColumnScrollsSideways) {
  Lines lines = numberedLines(30);
  lines[3] = "\r" + std::string(60, '.') + std::string(40, 'x') + "!";
  open(lines);
  setSearchString(std::string(40, 'x').c_str());

  ASSERT_EQ(findNext(0, SEARCH_FORWARD), 0);
  EXPECT_TEXT_SOUND();
  EXPECT_EQ(panes[0].topLineNumber, 0);
  EXPECT_EQ(panes[0].cursorRow, 3);
  EXPECT_EQ(panes[0].cursorColumn, 37);  // textColumns / 2
  EXPECT_EQ(panes[0].hScroll, 23);
  // The highlight stops at the pane's right edge; the separator keeps its colour.
  EXPECT_EQ(highlightedCells(37, 3), 74 - 37);
  EXPECT_EQ(colour(79, TEXT_TOP + 3), EditorSettings.AttributeTable.attrShadow);
}

TEST_F(SearchTest, BackwardSearchFindsTheNearestStartBeforeTheCursorAndTheTextsFirstCharacter) {
  open({"\rab ab", "\rxx",
        "\x1a"
        "ab"});
  setSearchString("ab");
  placeCursor(2, 2);  // on the 'b' of the last line's "ab"

  ASSERT_EQ(findNext(0, SEARCH_BACKWARD), 0);
  EXPECT_EQ(cursorLine(), 2);
  EXPECT_EQ(cursorByte(), 1);
  ASSERT_EQ(findNext(0, SEARCH_BACKWARD), 0);
  EXPECT_EQ(cursorLine(), 0);
  EXPECT_EQ(cursorByte(), 4);
  EXPECT_EQ(highlightedCells(3, 0), 2);
  ASSERT_EQ(findNext(0, SEARCH_BACKWARD), 0);
  EXPECT_EQ(cursorByte(), 1);
  EXPECT_TEXT_SOUND();
  EXPECT_EQ(findNext(0, SEARCH_BACKWARD), -1);

  // Forward from the very start the first character is never a candidate.
  ASSERT_EQ(findNext(0, SEARCH_FORWARD), 0);
  EXPECT_EQ(cursorLine(), 0);
  EXPECT_EQ(cursorByte(), 4);
}

TEST_F(SearchTest, NotFoundLeavesCursorViewAndScreenAsTheyWere) {
  // "abc" only across the cut between two fragments of one long line, "ABC" in the wrong case.
  Lines lines = numberedLines(40);
  lines[20] = "\nxxab";
  lines[21] = "\rcdABC";
  lines[25] = "\rthe abc";
  open(lines);
  setSearchString("abc");
  placeCursor(25, 5);  // on the last hit of the text
  const ScreenPicture before = picture();
  const Pane pane = panes[0];

  for (int16_t direction : {SEARCH_FORWARD, SEARCH_BACKWARD}) {
    if (direction == SEARCH_BACKWARD) placeCursor(25, 5);
    EXPECT_EQ(findNext(0, direction), -1) << direction;
    EXPECT_TEXT_SOUND();
    EXPECT_EQ(cursorLine(), 25);
    EXPECT_EQ(cursorByte(), 5);
    EXPECT_EQ(panes[0].topLineNumber, pane.topLineNumber);
    EXPECT_EQ(panes[0].cursorRow, pane.cursorRow);
    EXPECT_EQ(currentLine(), "\rthe abc");
    EXPECT_EQ(redrawRequested, 0);
  }
  dialog_tests::ScreenPicture after = picture();
  EXPECT_TRUE(before == after) << dialog_tests::firstDifference(before, after);
}

TEST_F(SearchTest, EmptySearchStringFindsNothingAndFindOrReportSaysSo) {
  open({"\rabc", "\x1a"});
  EXPECT_EQ(findNext(0, SEARCH_FORWARD), -1);

  setSearchString("zzz");
  const ScreenPicture before = picture();
  type({key(PK::Esc)});
  EXPECT_EQ(findOrReport(0, SEARCH_FORWARD), -1);
  ASSERT_EQ(backend.pictures.size(), 1u);
  EXPECT_TRUE(pictureShows(backend.pictures[0], "検索・置換文字列が見つかりません"));
  const ScreenPicture after = picture();
  EXPECT_TRUE(before == after) << dialog_tests::firstDifference(before, after);
  EXPECT_EQ(cursorByte(), 1);
}

TEST_F(SearchTest, ReplaceAtCursorLeavesTheCursorOnTheReplacementsLastCharacter) {
  struct Case {
    const char* name;
    Lines lines;
    uint16_t line, index;  // the hit under the cursor
    const char* search;
    const char* replacement;
    int16_t maxLineLength;
    Lines after;
    uint16_t cursorLine, cursorByte;
  } cases[] = {
      {"longer",
       {"\rabc def abc", "\x1a"},
       0,
       1,
       "abc",
       "XYZW",
       255,
       {"\rXYZW def abc", "\x1a"},
       0,
       4},
      {"shorter, double-byte",
       {"\r漢字かな", "\x1a"},
       0,
       3,
       "字か",
       "ア",
       255,
       {"\r漢アな", "\x1a"},
       0,
       3},
      {"empty, mid-line", {"\rab--cd", "\x1a"}, 0, 3, "--", "", 255, {"\rabcd", "\x1a"}, 0, 2},
      {"empty at a line start: end of the line before",
       {"\rone", "\r--two", "\x1a"},
       1,
       1,
       "--",
       "",
       255,
       {"\rone", "\rtwo", "\x1a"},
       0,
       4},
      {"empty at the start of the text stays",
       {"\r--two", "\x1a"},
       0,
       1,
       "--",
       "",
       255,
       {"\rtwo", "\x1a"},
       0,
       1},
      // 01234あいう6789 is cut before う (column 9 of 10); the cursor follows it there.
      {"re-cut into a continuation line",
       {"\r0123456789", "\x1a"},
       0,
       6,
       "5",
       "あいう",
       10,
       {"\n01234あい", "\rう6789", "\x1a"},
       1,
       1},
      {"re-cut of a continued run",
       {"\n0123456789", "\rab", "\x1a"},
       0,
       1,
       "0",
       "XYZ",
       10,
       {"\nXYZ1234567", "\r89ab", "\x1a"},
       0,
       3},
  };
  for (const Case& c : cases) {
    SetUp();
    EditorSettings.maxLineLength = c.maxLineLength;
    open(c.lines);
    setSearchString(c.search);
    copyText(ReplaceBuffer + 1, textBytes(c.replacement), SEARCH_BUFFER_BYTES - 2);
    placeCursor(c.line, c.index);
    EXPECT_EQ(replaceAtCursor(0), 0) << c.name;
    EXPECT_EQ(textLines(), c.after) << c.name;
    EXPECT_EQ(cursorLine(), c.cursorLine) << c.name;
    EXPECT_EQ(cursorByte(), c.cursorByte) << c.name;
    EXPECT_TEXT_SOUND();
  }
}

TEST_F(SearchTest, ReplaceAtCursorRefusesWhenNoHitIsUnderTheCursor) {
  open({"\rabc", "\x1a"});
  setSearchString("bc");
  copyText(ReplaceBuffer + 1, textBytes("X"), SEARCH_BUFFER_BYTES - 2);
  EXPECT_EQ(replaceAtCursor(0), -1);
  EXPECT_EQ(textLines(), Lines({"\rabc", "\x1a"}));
}

// searchMenu is called as the main loop calls it for F3: the keys begin inside the open menu.
class SearchMenuTest : public SearchTest {
 protected:
  using SearchTest::SearchTest;
};

TEST_F(SearchMenuTest, ReplaceAllOfThreeEqualLettersByTwoMakesTwoReplacementsAndEnds) {
  open({"\rxaaay", "\x1a"});
  placeCursor(0, 2);  // on the first 'a'
  type({character('A')});
  typeText("a");
  type({key(PK::Return)});
  typeText("aa");
  type({key(PK::Return), key(PK::Esc)});
  EXPECT_EQ(searchMenu(0), 0);
  EXPECT_TRUE(lastWaitShows("    2 個の文字列を置換しました"));
  EXPECT_EQ(textLines(), Lines({"\rxaaaaay", "\x1a"}));
  EXPECT_EQ(cursorByte(), 6);  // the last replacement's last letter
  EXPECT_EQ(textState[0].modified, 1);
  EXPECT_EQ(markLineNumber(0), 0);
  EXPECT_TRUE(backend.keys.empty());
  EXPECT_TEXT_SOUND();
}

TEST_F(SearchMenuTest, ReplaceAllGoesOnAfterARecutLineAndCountsEveryHit) {
  EditorSettings.maxLineLength = 12;
  open({"\rab ab ab", "\rab",
        "\x1a"
        "x"});
  type({character('a')});  // lower case selects too
  typeText("b");
  type({key(PK::Return)});
  typeText("<B>");
  type({key(PK::Return), key(PK::Esc)});
  EXPECT_EQ(searchMenu(0), 0);
  EXPECT_TRUE(lastWaitShows("    4 個の文字列を置換しました"));
  // "a<B> a<B> a<B>" is 14 columns: cut at 12.
  EXPECT_EQ(textLines(), Lines({"\na<B> a<B> a<", "\rB>", "\ra<B>",
                                "\x1a"
                                "x"}));
  EXPECT_EQ(cursorLine(), 2);
  EXPECT_EQ(cursorByte(), 4);
  EXPECT_TEXT_SOUND();
}

TEST_F(SearchMenuTest, EmptyReplacementRemovesEveryHitAndAnEmptySearchReplacesNothing) {
  open({"\rx-y-z", "\r-", "\x1a"});
  placeCursor(0, 1);
  type({character('A')});
  typeText("-");
  type({key(PK::Return), key(PK::Return), key(PK::Esc)});
  EXPECT_EQ(searchMenu(0), 0);
  EXPECT_TRUE(lastWaitShows("    3 個の文字列を置換しました"));
  EXPECT_EQ(textLines(), Lines({"\rxyz", "\r", "\x1a"}));

  textState[0].modified = 0;
  SearchBuffer[1] = 0;
  type({character('A'), key(PK::Return), key(PK::Return), key(PK::Esc)});
  EXPECT_EQ(searchMenu(0), 0);
  EXPECT_TRUE(lastWaitShows("    0 個の文字列を置換しました"));
  EXPECT_EQ(textState[0].modified, 0);
}

TEST_F(SearchMenuTest, ConfirmationReplacesOnReturnSkipsOnSpaceAndStopsOnEscape) {
  open({"\rab ab ab ab", "\x1a"});
  type({character('C')});
  typeText("ab");
  type({key(PK::Return)});
  typeText("X");
  type({key(PK::Return)});
  const size_t firstQuestion = backend.pictures.size() + 4;  // menu, two inputs of 2 and 1 keys
  type({key(PK::Return), character(' '), key(PK::Esc), key(PK::Esc)});
  EXPECT_EQ(searchMenu(0), 0);
  EXPECT_TRUE(lastWaitShows("    1 個の文字列を置換しました"));
  EXPECT_EQ(textLines(), Lines({"\rab X ab ab", "\x1a"}));
  // The hit at the cursor was not a candidate; ESC stopped on the third.
  EXPECT_EQ(cursorByte(), 9);
  EXPECT_EQ(textState[0].modified, 1);

  // The question stands beside the highlighted hit.
  ASSERT_GT(backend.pictures.size(), firstQuestion + 2);
  const ScreenPicture& question = backend.pictures[firstQuestion + 2];
  EXPECT_TRUE(pictureShows(question, "置換<Ret>，次へ<Space>，中止<ESC>"));
  const uint16_t hitColour = attributeWord(EditorSettings.AttributeTable.attrRangeText);
  EXPECT_EQ(question.attributeAt(TEXT_LEFT + 3, TEXT_TOP) & 0x7FFF, hitColour & 0x7FFF);
}

TEST_F(SearchMenuTest, EscapeInAnInputGoesBackToTheMenuAndKeepsAConfirmedSearchString) {
  open({"\rabc", "\x1a"});
  setSearchString("old");
  // A: the search string is confirmed, the replacement cancelled; the menu is still open and
  // ESC leaves it.
  type({character('A')});
  typeText("bc");
  type({key(PK::Return), key(PK::Esc), key(PK::Esc)});
  EXPECT_EQ(searchMenu(0), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(SearchBuffer + 1)), "bc");
  EXPECT_EQ(textLines(), Lines({"\rabc", "\x1a"}));
  EXPECT_EQ(MenuSelection, 3);
  // F: ESC in the input, then the menu's own ESC.
  type({character('F'), key(PK::Esc), key(PK::Esc)});
  EXPECT_EQ(searchMenu(0), 0);
  EXPECT_EQ(cursorByte(), 1);
  EXPECT_TRUE(backend.keys.empty());
}

TEST_F(SearchMenuTest, MenuSearchSetsTheMarkAndRecallsTheLastString) {
  Lines lines = numberedLines(40);
  lines[35] = "\rthe target";
  open(lines);
  placeCursor(5, 1);
  type({character('F')});
  typeText("target");
  type({key(PK::Return)});
  EXPECT_EQ(searchMenu(0), 0);
  EXPECT_EQ(cursorLine(), 35);
  EXPECT_EQ(cursorByte(), 5);
  EXPECT_EQ(markLineNumber(0), 5);
  EXPECT_EQ(redrawRequested, 1);

  // R with F10: the string comes back; backward from the hit finds nothing and says so.
  type({character('R'), key(PK::F10), key(PK::Return), key(PK::Esc)});
  EXPECT_EQ(searchMenu(0), 0);
  EXPECT_TRUE(lastWaitShows("検索・置換文字列が見つかりません"));
  EXPECT_EQ(cursorLine(), 35);
  EXPECT_EQ(markLineNumber(0), 35);
}

TEST_F(SearchMenuTest, NeighbouringMenusAreHandedBackAndOwnKeyOrEscapeCloseTheMenu) {
  open({"\rabc", "\x1a"});
  const ScreenPicture before = picture();
  struct Case {
    const char* name;
    std::vector<KeyEvent> keys;
    KeyCode result;
  } cases[] = {
      {"left: the menu of F2", {key(PK::Left)}, keyF(2)},
      {"F1", {key(PK::F1)}, keyF(1)},
      {"right does nothing in the last menu", {key(PK::Right), key(PK::Esc)}, 0},
      {"F3 closes", {key(PK::F3)}, 0},
      {"an unknown letter closes", {character('Z')}, 0},
  };
  for (const Case& c : cases) {
    for (const KeyEvent& k : c.keys) backend.keys.push_back(k);
    EXPECT_EQ(searchMenu(0), c.result) << c.name;
    EXPECT_TRUE(backend.keys.empty()) << c.name;
    const ScreenPicture after = picture();
    EXPECT_TRUE(before == after) << c.name << ": " << dialog_tests::firstDifference(before, after);
  }
}

TEST_F(SearchMenuTest, GoToLineReadsLeadingDigitsAndJumpsOrMovesNothing) {
  struct Case {
    const char* name;
    const char* typed;  // nullptr: ESC in the box, then ESC in the menu
    uint16_t line;
    uint16_t mark;  // a jump marks the line it leaves; no jump leaves the mark alone
  } cases[] = {
      {"digits then letters", "12ab", 11, 3},
      {"empty input moves nothing", "", 3, 0},
      {"zero moves nothing", "0", 3, 0},
      {"beyond the end: the last line", "999", 29, 3},
      {"32768 is the last line", "32768", 29, 3},
      {"32769 and up move nothing", "40000", 3, 0},
      {"modulo 65536", "65538", 1, 3},
      {"65535 moves nothing and closes the menu", "65535", 3, 0},
      {"ESC goes back to the menu", nullptr, 3, 0},
  };
  for (const Case& c : cases) {
    SetUp();
    open(numberedLines(30));
    placeCursor(3, 1);
    type({character('Q')});
    if (c.typed != nullptr) {
      typeText(c.typed);
      type({key(PK::Return)});
    } else {
      type({key(PK::Esc), key(PK::Esc)});
    }
    EXPECT_EQ(searchMenu(0), 0) << c.name;
    EXPECT_EQ(cursorLine(), c.line) << c.name;
    EXPECT_EQ(cursorByte(), 1) << c.name;
    EXPECT_EQ(markLineNumber(0), c.mark) << c.name;
    EXPECT_TRUE(backend.keys.empty()) << c.name;
    EXPECT_TEXT_SOUND();
  }
}

TEST_F(SearchMenuTest, ItemJShowsTheMarkedLineAndGoesBackAndForth) {
  open(numberedLines(60));
  placeCursor(41, 1);
  type({character('T')});
  EXPECT_EQ(searchMenu(0), 0);
  EXPECT_EQ(cursorLine(), 0);
  EXPECT_EQ(markLineNumber(0), 41);

  type({character('J')});
  EXPECT_EQ(searchMenu(0), 0);
  EXPECT_TRUE(lastWaitShows("J 直前の行へ復帰 [00042]"));
  EXPECT_EQ(cursorLine(), 41);
  type({character('J')});
  EXPECT_EQ(searchMenu(0), 0);
  EXPECT_TRUE(lastWaitShows("J 直前の行へ復帰 [00001]"));
  EXPECT_EQ(cursorLine(), 0);

  type({character('B')});
  EXPECT_EQ(searchMenu(0), 0);
  EXPECT_EQ(cursorLine(), 59);
  EXPECT_EQ(markLineNumber(0), 0);
  EXPECT_TEXT_SOUND();
}

pc98::MachineSettings smallMachine() {
  pc98::MachineSettings settings;
  settings.conventionalKiB = 96;
  settings.emsPages = 0;
  return settings;
}

class LowMemorySearchTest : public SearchMenuTest {
 protected:
  LowMemorySearchTest() : SearchMenuTest(smallMachine()) {}
  // Text 1 takes the memory, an empty line (a node) at a time, then gives `freed` of them back.
  void exhaustMemory(int freed) {
    ASSERT_EQ(textInit(1), 0);
    const uint8_t empty[2] = {LINE_CRLF, 0};
    while (lineInsertBefore(1, empty, 0) == 0) {
    }
    for (int i = 0; i < freed; ++i) ASSERT_EQ(lineDelete(1), 0);
  }
  // The count of the last replacement report shown, or -1.
  int reportedCount() {
    for (size_t p = backend.pictures.size(); p-- > 0;) {
      for (int n = 0; n <= 9; ++n) {
        const std::string message = "    " + std::to_string(n) + " 個の文字列を置換しました";
        if (pictureShows(backend.pictures[p], message.c_str())) return n;
      }
    }
    return -1;
  }
};

TEST_F(LowMemorySearchTest, ALineThatCannotBeStoredEndsTheRunAndIsNotCounted) {
  int partial = 0;
  for (int freed = 0; freed <= 32; freed += 4) {
    SCOPED_TRACE(freed);
    // A machine of its own each time, so that every run starts with the same free memory.
    pc98::setCurrentMachine(nullptr);
    backend.pictures.clear();
    backend.keys.clear();
    machine = std::make_unique<pc98::Machine>(smallMachine(), backend);
    pc98::setCurrentMachine(machine.get());
    SetUp();
    open({"\rxa a a a a a a a a", "\x1a"});
    for (int i = 0; i < 64; ++i) type({key(PK::Esc)});  // for the store's low-memory warnings
    exhaustMemory(freed);
    backend.keys.clear();
    backend.pictures.clear();
    type({character('A')});
    typeText("a");
    type({key(PK::Return)});
    typeText("<bbbbbbbbbbbbbbbbbbbb>");
    type({key(PK::Return)});
    for (int i = 0; i < 64; ++i) type({key(PK::Esc)});  // the report and any memory warnings
    EXPECT_EQ(searchMenu(0), 0);

    const std::string line = textLines()[0];
    int replaced = 0;
    for (size_t at = line.find('<'); at != std::string::npos; at = line.find('<', at + 1)) {
      ++replaced;
    }
    EXPECT_EQ(reportedCount(), replaced);
    EXPECT_EQ(textState[0].modified, replaced > 0 ? 1 : 0);
    // What was not replaced is still there.
    EXPECT_EQ(std::count(line.begin(), line.end(), 'a'), 9 - replaced);
    EXPECT_TEXT_SOUND();
    EXPECT_STREQ(storeInvariantFault(), nullptr);
    if (replaced > 0 && replaced < 9) ++partial;
  }
  EXPECT_GT(partial, 0);  // some runs ran out of memory on the way
}

TEST_F(SearchTest, AskLineNumberAnswersMinusOneForEscape) {
  open({"\rabc", "\x1a"});
  const ScreenPicture before = picture();
  type({character('7'), key(PK::Esc)});
  EXPECT_EQ(askLineNumber(0, 30, 12), -1);
  EXPECT_TRUE(lastWaitShows(" 移動する行番号 "));
  type({character('7'), key(PK::Return)});
  EXPECT_EQ(askLineNumber(0, 30, 12), 7);
  const ScreenPicture after = picture();
  EXPECT_TRUE(before == after) << dialog_tests::firstDifference(before, after);
}

}  // namespace
}  // namespace search_tests
