#include "ui/search_menu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "edit/search.h"
#include "support/editor_fixture.h"
#include "ui/menus.h"

namespace search_tests {
namespace {

using namespace testing_support;
using pc98::KeyEvent;
using PK = pc98::PhysicalKey;
using SearchTest = EditorTest;

// searchMenu is called as the main loop calls it for F3: the keys begin inside the open menu.
class SearchMenuTest : public EditorTest {
 protected:
  using EditorTest::EditorTest;
  // Text 0 holds `lines`, shown alone, with the mark on its first line.
  void open(const Lines& lines) {
    fill(0, lines);
    if (HasFatalFailure()) return;
    markSet(0);
    showSinglePane(0);
  }
};

TEST_F(SearchMenuTest, ReplaceAllOfThreeEqualLettersByTwoMakesTwoReplacementsAndEnds) {
  open({"cxaaay", "e"});
  placeCursor(0, 2);  // on the first 'a'
  type({character('A')});
  typeText("a");
  type({key(PK::Return)});
  typeText("aa");
  type({key(PK::Return), key(PK::Esc)});
  EXPECT_EQ(searchMenu(0), 0);
  EXPECT_TRUE(lastWaitShows("    2 個の文字列を置換しました"));
  EXPECT_EQ(lines(), Lines({"cxaaaaay", "e"}));
  EXPECT_EQ(cursorByte(), 6);  // the last replacement's last letter
  EXPECT_EQ(textState[0].modified, 1);
  EXPECT_EQ(markLineNumber(0), 0);
  EXPECT_TRUE(backend().keys.empty());
  EXPECT_PANE_SOUND(0);
}

TEST_F(SearchMenuTest, ReplaceAllGoesOnAfterARecutLineAndCountsEveryHit) {
  EditorSettings.maxLineLength = 12;
  open({"cab ab ab", "cab", "ex"});
  type({character('a')});  // lower case selects too
  typeText("b");
  type({key(PK::Return)});
  typeText("<B>");
  type({key(PK::Return), key(PK::Esc)});
  EXPECT_EQ(searchMenu(0), 0);
  EXPECT_TRUE(lastWaitShows("    4 個の文字列を置換しました"));
  // "a<B> a<B> a<B>" is 14 columns: cut at 12.
  EXPECT_EQ(lines(), Lines({"na<B> a<B> a<", "cB>", "ca<B>", "ex"}));
  EXPECT_EQ(lineNumber(), 2);
  EXPECT_EQ(cursorByte(), 4);
  EXPECT_PANE_SOUND(0);
}

TEST_F(SearchMenuTest, EmptyReplacementRemovesEveryHitAndAnEmptySearchReplacesNothing) {
  open({"cx-y-z", "c-", "e"});
  placeCursor(0, 1);
  type({character('A')});
  typeText("-");
  type({key(PK::Return), key(PK::Return), key(PK::Esc)});
  EXPECT_EQ(searchMenu(0), 0);
  EXPECT_TRUE(lastWaitShows("    3 個の文字列を置換しました"));
  EXPECT_EQ(lines(), Lines({"cxyz", "c", "e"}));

  textState[0].modified = 0;
  SearchBuffer[1] = 0;
  type({character('A'), key(PK::Return), key(PK::Return), key(PK::Esc)});
  EXPECT_EQ(searchMenu(0), 0);
  EXPECT_TRUE(lastWaitShows("    0 個の文字列を置換しました"));
  EXPECT_EQ(textState[0].modified, 0);
}

TEST_F(SearchMenuTest, ConfirmationReplacesOnReturnSkipsOnSpaceAndStopsOnEscape) {
  open({"cab ab ab ab", "e"});
  type({character('C')});
  typeText("ab");
  type({key(PK::Return)});
  typeText("X");
  type({key(PK::Return)});
  const size_t firstQuestion = backend().pictures.size() + 4;  // menu, two inputs of 2 and 1 keys
  type({key(PK::Return), character(' '), key(PK::Esc), key(PK::Esc)});
  EXPECT_EQ(searchMenu(0), 0);
  EXPECT_TRUE(lastWaitShows("    1 個の文字列を置換しました"));
  EXPECT_EQ(lines(), Lines({"cab X ab ab", "e"}));
  // The hit at the cursor was not a candidate; ESC stopped on the third.
  EXPECT_EQ(cursorByte(), 9);
  EXPECT_EQ(textState[0].modified, 1);

  // The question stands beside the highlighted hit.
  ASSERT_GT(backend().pictures.size(), firstQuestion + 2);
  const ScreenPicture& question = backend().pictures[firstQuestion + 2];
  EXPECT_TRUE(pictureShows(question, "置換<Ret>，次へ<Space>，中止<ESC>"));
  const uint16_t hitColour = attributeWord(EditorSettings.AttributeTable.attrRangeText);
  EXPECT_EQ(question.attributeAt(TEXT_LEFT + 3, TEXT_TOP) & 0x7FFF, hitColour & 0x7FFF);
}

TEST_F(SearchMenuTest, EscapeInAnInputGoesBackToTheMenuAndKeepsAConfirmedSearchString) {
  open({"cabc", "e"});
  setSearchString("old");
  // A: the search string is confirmed, the replacement cancelled; the menu is still open and
  // ESC leaves it.
  type({character('A')});
  typeText("bc");
  type({key(PK::Return), key(PK::Esc), key(PK::Esc)});
  EXPECT_EQ(searchMenu(0), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(SearchBuffer + 1)), "bc");
  EXPECT_EQ(lines(), Lines({"cabc", "e"}));
  EXPECT_EQ(MenuSelection, 3);
  // F: ESC in the input, then the menu's own ESC.
  type({character('F'), key(PK::Esc), key(PK::Esc)});
  EXPECT_EQ(searchMenu(0), 0);
  EXPECT_EQ(cursorByte(), 1);
  EXPECT_TRUE(backend().keys.empty());
}

TEST_F(SearchMenuTest, MenuSearchSetsTheMarkAndRecallsTheLastString) {
  Lines lines = numberedLines(40);
  lines[35] = "cthe target";
  open(lines);
  placeCursor(5, 1);
  type({character('F')});
  typeText("target");
  type({key(PK::Return)});
  EXPECT_EQ(searchMenu(0), 0);
  EXPECT_EQ(lineNumber(), 35);
  EXPECT_EQ(cursorByte(), 5);
  EXPECT_EQ(markLineNumber(0), 5);
  EXPECT_EQ(redrawRequested, 1);

  // R with F10: the string comes back; backward from the hit finds nothing and says so.
  type({character('R'), key(PK::F10), key(PK::Return), key(PK::Esc)});
  EXPECT_EQ(searchMenu(0), 0);
  EXPECT_TRUE(lastWaitShows("検索・置換文字列が見つかりません"));
  EXPECT_EQ(lineNumber(), 35);
  EXPECT_EQ(markLineNumber(0), 35);
}

TEST_F(SearchMenuTest, NeighbouringMenusAreHandedBackAndOwnKeyOrEscapeCloseTheMenu) {
  open({"cabc", "e"});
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
    for (const KeyEvent& k : c.keys) backend().keys.push_back(k);
    EXPECT_EQ(searchMenu(0), c.result) << c.name;
    EXPECT_TRUE(backend().keys.empty()) << c.name;
    const ScreenPicture after = picture();
    EXPECT_TRUE(before == after) << c.name << ": " << firstDifference(before, after);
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
    start();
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
    EXPECT_EQ(lineNumber(), c.line) << c.name;
    EXPECT_EQ(cursorByte(), 1) << c.name;
    EXPECT_EQ(markLineNumber(0), c.mark) << c.name;
    EXPECT_TRUE(backend().keys.empty()) << c.name;
    EXPECT_PANE_SOUND(0);
  }
}

TEST_F(SearchMenuTest, ItemJShowsTheMarkedLineAndGoesBackAndForth) {
  open(numberedLines(60));
  placeCursor(41, 1);
  type({character('T')});
  EXPECT_EQ(searchMenu(0), 0);
  EXPECT_EQ(lineNumber(), 0);
  EXPECT_EQ(markLineNumber(0), 41);

  type({character('J')});
  EXPECT_EQ(searchMenu(0), 0);
  EXPECT_TRUE(lastWaitShows("J 直前の行へ復帰 [00042]"));
  EXPECT_EQ(lineNumber(), 41);
  type({character('J')});
  EXPECT_EQ(searchMenu(0), 0);
  EXPECT_TRUE(lastWaitShows("J 直前の行へ復帰 [00001]"));
  EXPECT_EQ(lineNumber(), 0);

  type({character('B')});
  EXPECT_EQ(searchMenu(0), 0);
  EXPECT_EQ(lineNumber(), 59);
  EXPECT_EQ(markLineNumber(0), 0);
  EXPECT_PANE_SOUND(0);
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
    while (lineInsertBefore(1, empty, RETRY_ONCE) == 0) {
    }
    for (int i = 0; i < freed; ++i) ASSERT_EQ(lineDelete(1), 0);
  }
  // The count of the last replacement report shown, or -1.
  int reportedCount() {
    for (size_t p = backend().pictures.size(); p-- > 0;) {
      for (int n = 0; n <= 9; ++n) {
        const std::string message = "    " + std::to_string(n) + " 個の文字列を置換しました";
        if (pictureShows(backend().pictures[p], message.c_str())) return n;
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
    backend().pictures.clear();
    backend().keys.clear();
    test.machine = std::make_unique<pc98::Machine>(smallMachine(), test.backend);
    pc98::setCurrentMachine(test.machine.get());
    start();
    open({"cxa a a a a a a a a", "e"});
    for (int i = 0; i < 64; ++i) type({key(PK::Esc)});  // for the store's low-memory warnings
    exhaustMemory(freed);
    backend().keys.clear();
    backend().pictures.clear();
    type({character('A')});
    typeText("a");
    type({key(PK::Return)});
    typeText("<bbbbbbbbbbbbbbbbbbbb>");
    type({key(PK::Return)});
    for (int i = 0; i < 64; ++i) type({key(PK::Esc)});  // the report and any memory warnings
    EXPECT_EQ(searchMenu(0), 0);

    const std::string line = lines()[0];
    int replaced = 0;
    for (size_t at = line.find('<'); at != std::string::npos; at = line.find('<', at + 1)) {
      ++replaced;
    }
    EXPECT_EQ(reportedCount(), replaced);
    EXPECT_EQ(textState[0].modified, replaced > 0 ? 1 : 0);
    // What was not replaced is still there.
    EXPECT_EQ(std::count(line.begin(), line.end(), 'a'), 9 - replaced);
    EXPECT_PANE_SOUND(0);
    EXPECT_STREQ(storeInvariantFault(), nullptr);
    if (replaced > 0 && replaced < 9) ++partial;
  }
  EXPECT_GT(partial, 0);  // some runs ran out of memory on the way
}

TEST_F(SearchTest, AskLineNumberAnswersMinusOneForEscapeAndTheTypedNumberApart) {
  open(0, {"cabc", "e"});
  const ScreenPicture before = picture();
  type({character('7'), key(PK::Esc)});
  uint16_t lineNumber = 99;
  EXPECT_EQ(askLineNumber(30, 12, &lineNumber), -1);
  EXPECT_EQ(lineNumber, 99);
  EXPECT_TRUE(lastWaitShows(" 移動する行番号 "));
  type({character('7'), key(PK::Return)});
  EXPECT_EQ(askLineNumber(30, 12, &lineNumber), 0);
  EXPECT_EQ(lineNumber, 7);
  type({character('6'), character('5'), character('5'), character('3'), character('5'),
        key(PK::Return)});
  EXPECT_EQ(askLineNumber(30, 12, &lineNumber), 0);
  EXPECT_EQ(lineNumber, 65535);
  const ScreenPicture after = picture();
  EXPECT_TRUE(before == after) << firstDifference(before, after);
}

}  // namespace
}  // namespace search_tests
