#include "store/line_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "machine/dos_core.h"
#include "machine/ems.h"
#include "store/low_memory_warning.h"
#include "store_fixture.h"

using namespace store_tests;

namespace {

// StoredLines written as a kind letter and the text: "c..." LINE_CRLF, "n..." LINE_CONTINUED,
// "e..." LINE_EOF.
std::string stored(const std::string& line) {
  const char kind = line[0] == 'c' ? LINE_CRLF : line[0] == 'n' ? LINE_CONTINUED : LINE_EOF;
  return kind + line.substr(1);
}
std::string readable(const uint8_t* storedLine) {
  const std::string bytes = reinterpret_cast<const char*>(storedLine);
  const char kind = bytes[0] == LINE_CRLF ? 'c' : bytes[0] == LINE_CONTINUED ? 'n' : 'e';
  return kind + bytes.substr(1);
}
const uint8_t* bytesOf(const std::string& s) {
  return reinterpret_cast<const uint8_t*>(s.c_str());
}

// The text's lines, first to last, walked with the list operations (current is put back).
std::vector<std::string> lines(TextId t) {
  const FarAddress current = textState[t].current;
  std::vector<std::string> out;
  textState[t].current = lineNodeNext(textSentinel(t));
  do out.push_back(readable(lineText(t)));
  while (lineNext(t) == 0);
  textState[t].current = current;
  return out;
}

uint16_t lineNumberOfCurrent(TextId t) {
  const FarAddress current = textState[t].current;
  uint16_t n = 0;
  for (FarAddress node = lineNodeNext(textSentinel(t)); node != current; node = lineNodeNext(node))
    ++n;
  return n;
}

// Store blocks in use must be exactly those the lists (and the emergency block) hold: no leak.
void expectSound(TextId t) {
  EXPECT_STREQ(textInvariantFault(t), nullptr);
  EXPECT_STORE_SOUND();
  uint32_t held = blockStore.emergencyBlock != NULL_BLOCK ? 1 : 0;
  for (TextId slot = 0; slot < TEXT_SLOTS; ++slot) {
    uint32_t blocks = 0;
    if (textInvariantFault(slot, &blocks) == nullptr) held += blocks;
  }
  EXPECT_EQ(storeCensus().blocksInUse, held);
}

// A slot holding `texts` (the last must be an "e" line), current on the first line.
void fill(TextId t, const std::vector<std::string>& texts) {
  ASSERT_EQ(textInit(t), 0);
  ASSERT_EQ(lineSetText(t, bytesOf(stored(texts.back()))), 0);
  for (size_t i = texts.size() - 1; i-- > 0;) {
    ASSERT_EQ(lineInsertBefore(t, bytesOf(stored(texts[i])), RETRY_ONCE), 0);
  }
  expectSound(t);
}

struct LineListTest : ::testing::Test {
  void SetUp() override { ASSERT_EQ(storeInit(1), 0); }
  StoreMachine m;
};

TEST_F(LineListTest, ANewTextIsOneEmptyEofLine) {
  ASSERT_EQ(textInit(0), 0);
  EXPECT_EQ(lineCount(0), 1);
  EXPECT_EQ(lines(0), std::vector<std::string>{"e"});
  const TextState& state = textState[0];
  EXPECT_EQ(state.anchor, textSentinel(0));
  EXPECT_EQ(state.mark, state.current);
  EXPECT_EQ(storeCensus().blocksInUse, 2u);  // its node and its 2-byte text
  // The node is directly addressable; the text goes to EMS.
  EXPECT_TRUE(isConventional((BlockHandle(state.current.segment) << 16) | state.current.offset));
  EXPECT_TRUE(isEms(lineNodeText(state.current)));
  expectSound(0);
}

TEST_F(LineListTest, SlotsAreIndependentAndTheirSentinelsLiveInFarData) {
  fill(0, {"c0a", "e0b"});
  fill(1, {"e1"});
  fill(CUT_BUFFER, {"ccut", "e"});
  EXPECT_EQ(lines(0), (std::vector<std::string>{"c0a", "e0b"}));
  EXPECT_EQ(lines(1), std::vector<std::string>{"e1"});
  EXPECT_EQ(lines(CUT_BUFFER), (std::vector<std::string>{"ccut", "e"}));
  for (TextId t = 0; t < TEXT_SLOTS; ++t) {
    EXPECT_EQ(textSentinel(t).segment, m.test.machine->dos().farDataSegment()) << t;
  }
}

TEST_F(LineListTest, TheEmptyCrlfLineTakesNoTextBlock) {
  ASSERT_EQ(textInit(0), 0);
  const uint32_t before = storeCensus().blocksInUse;
  ASSERT_EQ(lineInsertBefore(0, bytesOf(stored("c")), RETRY_ONCE), 0);
  EXPECT_EQ(storeCensus().blocksInUse, before + 1);  // only the node
  EXPECT_EQ(lineNodeText(textState[0].current), NULL_BLOCK);
  EXPECT_EQ(readable(lineText(0)), "c");
  // lineSetText always stores, even the empty line; lineOpenAfter stores nothing.
  ASSERT_EQ(lineSetText(0, bytesOf(stored("c"))), 0);
  EXPECT_NE(lineNodeText(textState[0].current), NULL_BLOCK);
  EXPECT_EQ(readable(lineText(0)), "c");
  ASSERT_EQ(lineOpenAfter(0), 0);
  EXPECT_EQ(lineNodeText(textState[0].current), NULL_BLOCK);
  EXPECT_EQ(lines(0), (std::vector<std::string>{"c", "c", "e"}));
  expectSound(0);
}

TEST_F(LineListTest, InsertOpenSetAndDeleteActOnTheCurrentLine) {
  fill(0, {"ca", "cb", "e"});
  struct Step {
    const char* name;
    int16_t (*operation)();
    int16_t result;
    std::vector<std::string> text;
    uint16_t currentLine;
  };
  static const Step steps[] = {
      {"insert before the first line",
       [] { return lineInsertBefore(0, bytesOf(stored("nx")), RETRY_ONCE); },
       0,
       {"nx", "ca", "cb", "e"},
       0},
      {"open after it", [] { return lineOpenAfter(0); }, 0, {"nx", "c", "ca", "cb", "e"}, 1},
      {"set its text",
       [] { return lineSetText(0, bytesOf(stored("c漢字"))); },
       0,
       {"nx", "c漢字", "ca", "cb", "e"},
       1},
      {"delete it", [] { return lineDelete(0); }, 0, {"nx", "ca", "cb", "e"}, 1},
      {"go to the last line",
       [] { return int16_t(viewGotoLine(0, 100) == 3 ? 0 : -1); },
       0,
       {"nx", "ca", "cb", "e"},
       3},
      {"open after the last line",
       [] { return lineOpenAfter(0); },
       0,
       {"nx", "ca", "cb", "e", "c"},
       4},
      {"make it the end again",
       [] { return lineSetText(0, bytesOf(stored("eend"))); },
       0,
       {"nx", "ca", "cb", "e", "eend"},
       4},
      {"back onto the old end", [] { return linePrev(0); }, 0, {"nx", "ca", "cb", "e", "eend"}, 3},
      {"delete the old end", [] { return lineDelete(0); }, 0, {"nx", "ca", "cb", "eend"}, 3},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    EXPECT_EQ(step.operation(), step.result);
    EXPECT_EQ(lines(0), step.text);
    EXPECT_EQ(lineNumberOfCurrent(0), step.currentLine);
    // Between the steps of a re-cut the text may end elsewhere for a moment.
    const bool wellFormed =
        step.text.back()[0] == 'e' &&
        std::count_if(step.text.begin(), step.text.end(),
                      [](const std::string& line) { return line[0] == 'e'; }) == 1;
    if (wellFormed) expectSound(0);
  }
}

TEST_F(LineListTest, StepsStopAtTheEndsOfTheText) {
  fill(0, {"c0", "c1", "c2", "e3"});
  EXPECT_EQ(linePrev(0), -1);
  EXPECT_EQ(lineNumberOfCurrent(0), 0);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(lineNext(0), 0);
  EXPECT_EQ(lineNext(0), -1);
  EXPECT_EQ(lineNumberOfCurrent(0), 3);
  expectSound(0);
}

TEST_F(LineListTest, RowsAndLineNumbersAreCountedFromTheAnchor) {
  fill(0, {"c0", "c1", "c2", "c3", "e4"});
  struct Row {
    uint16_t gotoLine;
    uint16_t reached;
    uint16_t row;
    int16_t rowResult;
    uint16_t lineAtRowReached;
  };
  // viewGotoLine puts the line reached in row 0; lineAtRow counts rows from there.
  for (const Row row : {Row{0, 0, 0, 0, 0}, Row{2, 2, 1, 0, 3}, Row{2, 2, 2, 0, 4},
                        Row{2, 2, 3, -1, 4}, Row{4, 4, 0, 0, 4}, Row{9, 4, 5, -1, 4}}) {
    SCOPED_TRACE("goto " + std::to_string(row.gotoLine) + " row " + std::to_string(row.row));
    EXPECT_EQ(viewGotoLine(0, row.gotoLine), row.reached);
    EXPECT_EQ(lineNumberOfCurrent(0), row.reached);
    EXPECT_EQ(textState[0].anchor, lineNodePrev(textState[0].current));
    EXPECT_EQ(lineAtRow(0, row.row), row.rowResult);
    EXPECT_EQ(lineNumberOfCurrent(0), row.lineAtRowReached);
    expectSound(0);
  }
  EXPECT_EQ(lineCount(0), 5);
}

TEST_F(LineListTest, ScrollingMovesAnchorAndCurrentTogether) {
  fill(0, {"c0", "c1", "e2"});
  viewReset(0);
  EXPECT_EQ(viewScrollUp(0), -1);
  EXPECT_EQ(viewScrollDown(0), 0);
  EXPECT_EQ(viewScrollDown(0), 0);
  EXPECT_EQ(lineNumberOfCurrent(0), 2);
  EXPECT_EQ(lineNodeNext(textState[0].anchor), textState[0].current);
  EXPECT_EQ(viewScrollDown(0), -1);
  EXPECT_EQ(lineNumberOfCurrent(0), 2);
  EXPECT_EQ(viewScrollUp(0), 0);
  EXPECT_EQ(viewScrollUp(0), 0);
  EXPECT_EQ(textState[0].anchor, textSentinel(0));
  EXPECT_EQ(lineNumberOfCurrent(0), 0);
  EXPECT_EQ(viewScrollUp(0), -1);
  expectSound(0);
}

TEST_F(LineListTest, TheMarkMovesOnWhenItsLineIsDeleted) {
  fill(0, {"c0", "c1", "c2", "e3"});
  viewGotoLine(0, 1);
  markSet(0);
  EXPECT_EQ(markLineNumber(0), 1);
  EXPECT_EQ(lineDelete(0), 0);
  EXPECT_EQ(markLineNumber(0), 1);
  EXPECT_EQ(textState[0].mark, textState[0].current);
  EXPECT_EQ(readable(lineText(0)), "c2");
  // A mark on the sentinel counts to the last line.
  textState[0].mark = textSentinel(0);
  EXPECT_EQ(markLineNumber(0), 2);
  expectSound(0);
}

TEST_F(LineListTest, ALoadReplacingTheInitialLineLeavesTheMarkOnTheSentinel) {
  // As openText does: the file's lines go before the initial LINE_EOF line, which is then
  // deleted.
  ASSERT_EQ(textInit(0), 0);
  for (const char* line : {"cone", "ctwo", "e"}) {
    ASSERT_EQ(lineInsertBefore(0, bytesOf(stored(line)), NO_RETRY), 0);
    ASSERT_EQ(lineNext(0), 0);
  }
  ASSERT_EQ(lineDelete(0), 0);
  viewReset(0);
  EXPECT_EQ(lines(0), (std::vector<std::string>{"cone", "ctwo", "e"}));
  EXPECT_EQ(textState[0].mark, textSentinel(0));
  EXPECT_EQ(markLineNumber(0), 2);
  expectSound(0);
}

TEST_F(LineListTest, DeletingNeverLeavesAPositionOnAFreedNode) {
  fill(0, {"c0", "c1", "c2", "e3"});
  viewGotoLine(0, 2);  // anchor on line 1
  positionSave(0);     // saved pair: line 1 and line 2
  linePrev(0);         // current on the anchor's line
  ASSERT_EQ(lineDelete(0), 0);
  EXPECT_EQ(lineNodeNext(textState[0].anchor), textState[0].current);
  positionRestore(0);
  EXPECT_EQ(readable(lineText(0)), "c2");
  ASSERT_EQ(lineDelete(0), 0);  // the saved current line
  positionRestore(0);
  EXPECT_EQ(readable(lineText(0)), "e3");
  expectSound(0);
  // The sentinel itself cannot be deleted.
  textState[0].current = textSentinel(0);
  EXPECT_EQ(lineDelete(0), -1);
}

TEST_F(LineListTest, PositionSaveAndRestoreSwapBackThePair) {
  fill(0, {"c0", "c1", "c2", "e3"});
  viewGotoLine(0, 1);
  lineNext(0);
  positionSave(0);
  viewReset(0);
  positionRestore(0);
  EXPECT_EQ(lineNumberOfCurrent(0), 2);
  EXPECT_EQ(lineNodeNext(textState[0].anchor), lineNodePrev(textState[0].current));
}

TEST_F(LineListTest, FreeingLinesGivesEveryBlockBack) {
  const uint32_t before = storeCensus().blocksInUse;
  fill(CUT_BUFFER, {"ca", "c", "nb", "e"});
  textFreeLines(CUT_BUFFER);
  EXPECT_EQ(storeCensus().blocksInUse, before);
  EXPECT_EQ(lineNodeNext(textSentinel(CUT_BUFFER)), textSentinel(CUT_BUFFER));
  EXPECT_STORE_SOUND();
  ASSERT_EQ(textInit(CUT_BUFFER), 0);
  EXPECT_EQ(lines(CUT_BUFFER), std::vector<std::string>{"e"});
  expectSound(CUT_BUFFER);
}

// Freeing the only text in use gives back every block at once; with another text's lines in the
// store, only the freed text's blocks go and the other text stays whole.
TEST_F(LineListTest, FreeingTheLastTextEmptiesEveryArena) {
  std::vector<std::string> many;
  for (int i = 0; i < 3000; ++i)
    many.push_back("c" + std::string(40, static_cast<char>('a' + i % 26)));
  many.push_back("e");
  fill(0, many);
  fill(CUT_BUFFER, {"ckept", "e"});
  textFreeLines(0);
  EXPECT_EQ(lines(CUT_BUFFER), (std::vector<std::string>{"ckept", "e"}));
  expectSound(CUT_BUFFER);

  fill(0, many);
  textFreeLines(CUT_BUFFER);
  textFreeLines(0);
  const StoreCensus census = storeCensus();
  EXPECT_GT(census.emsArenas + census.conventionalArenas, 2);
  EXPECT_EQ(census.blocksInUse, 0u);
  EXPECT_EQ(census.blocksFree, static_cast<uint32_t>(census.emsArenas + census.conventionalArenas));
  EXPECT_STORE_SOUND();
  // The emptied store serves new lines as before.
  fill(0, many);
  EXPECT_EQ(lines(0), many);
}

// Lines left for later stay a sound list holding their blocks; the next textInit of any slot
// frees them first (below: a store release without one gives every Arena back all the same).
TEST_F(LineListTest, LinesFreedLaterGoAtTheNextTextInitOrWithTheStore) {
  std::vector<std::string> many;
  for (int i = 0; i < 1000; ++i) many.push_back("c" + std::string(40, 'a' + i % 26));
  many.push_back("e");
  const uint32_t before = storeCensus().blocksInUse;
  for (const TextId next : {TextId{0}, TextId{1}, CUT_BUFFER}) {
    SCOPED_TRACE(next);
    fill(0, many);
    const uint32_t held = storeCensus().blocksInUse;
    textFreeLinesLater(0);
    EXPECT_EQ(storeCensus().blocksInUse, held);
    EXPECT_EQ(lines(0), many);
    ASSERT_EQ(textInit(next), 0);
    EXPECT_EQ(storeCensus().blocksInUse, before + 2);  // only the new slot's LINE_EOF line
    EXPECT_EQ(lines(next), std::vector<std::string>{"e"});
    expectSound(next);
    textFreeLines(next);
  }
}

TEST(LineListRelease, LinesFreedLaterGoBackWithTheStore) {
  StoreMachine m(600, 16);
  const uint16_t dosFreeBefore = dosLargestFree();
  const uint16_t emsFreeBefore = m.test.machine->ems().unallocatedPages();
  ASSERT_EQ(storeInit(1), 0);
  std::vector<std::string> many(1000, "c" + std::string(40, 'x'));
  many.push_back("e");
  fill(0, many);
  textFreeLinesLater(0);
  storeRelease();
  EXPECT_EQ(dosLargestFree(), dosFreeBefore);
  EXPECT_EQ(m.test.machine->ems().unallocatedPages(), emsFreeBefore);
  EXPECT_EQ(m.test.machine->ems().openHandles(), 0);
}

TEST_F(LineListTest, LongLinesRoundTripThroughTheirBlocks) {
  ASSERT_EQ(textInit(0), 0);
  std::string longest = "c";
  for (int i = 0; i < 255; ++i) longest += static_cast<char>('!' + i % 90);
  ASSERT_EQ(lineInsertBefore(0, bytesOf(stored(longest)), RETRY_ONCE), 0);
  uint16_t bytes = 0;
  ASSERT_TRUE(blockIsInUse(lineNodeText(textState[0].current), &bytes));
  EXPECT_EQ(bytes, 257);
  EXPECT_EQ(readable(lineText(0)), longest);
  expectSound(0);
}

TEST_F(LineListTest, TheInvariantCheckerNamesBrokenLists) {
  struct Row {
    const char* name;
    void (*corrupt)();
    const char* fault;
  };
  const Row rows[] = {
      {"prev link",
       [] {
         textState[0].current = lineNodeNext(textSentinel(0));
         uint8_t* node = farPtr(lineNodeNext(textState[0].current));
         node[0] ^= 0x40;
       },
       "line prev link does not match next link"},
      {"end line not last", [] { EXPECT_EQ(lineSetText(0, bytesOf(stored("eearly"))), 0); },
       "LINE_EOF line is not the last line"},
      {"no end line",
       [] {
         lineNext(0);
         lineNext(0);
         EXPECT_EQ(lineSetText(0, bytesOf(stored("cend"))), 0);
       },
       "last line is not LINE_EOF"},
      {"mark freed",
       [] {
         textState[0].mark = {0x1234, 0x10};
       },
       "mark is not on the list"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    textFreeLines(0);
    fill(0, {"c0", "c1", "e2"});
    row.corrupt();
    EXPECT_STREQ(textInvariantFault(0), row.fault);
  }
}

// Memory shaped so that nodes run out: a conventional-only store on a small machine.
struct LineListLowMemory : ::testing::Test {
  StoreMachine m{64, 0};
};

TEST_F(LineListLowMemory, AFailedInsertChangesNothingAndWarnsOnce) {
  ASSERT_EQ(storeInit(0), 0);
  ASSERT_EQ(textInit(0), 0);
  const std::string line = stored("c" + std::string(200, 'x'));
  int16_t result = 0;
  int inserted = 0;
  while ((result = lineInsertBefore(0, bytesOf(line), NO_RETRY)) == 0) ++inserted;
  EXPECT_GT(inserted, 0);
  EXPECT_EQ(result, -1);
  EXPECT_EQ(lowMemoryWarnings.count, 1);  // noRetry: the caller stops at the first shortage
  EXPECT_EQ(lineCount(0), inserted + 1);
  expectSound(0);  // a node taken for a line whose text found no room was given back
}

TEST_F(LineListLowMemory, WithoutMemoryOperationsFailAndLoseNothing) {
  ASSERT_EQ(storeInit(0), 0);
  fill(0, {"cold", "e"});
  // Empty lines cost only their node: fill the store until even the retries find no room.
  while (lineInsertBefore(0, bytesOf(stored("c")), RETRY_ONCE) == 0) {
  }
  viewGotoLine(0, static_cast<uint16_t>(lineCount(0) - 2));
  ASSERT_EQ(readable(lineText(0)), "cold");
  EXPECT_EQ(lineSetText(0, bytesOf(stored("c" + std::string(250, 'w')))), -1);
  EXPECT_EQ(readable(lineText(0)), "cold");
  EXPECT_EQ(lowMemoryWarnings.lastLevel, LOW_MEMORY_8KB);
  // Opening a line after it fails too and leaves current where it was.
  const uint16_t count = lineCount(0);
  EXPECT_EQ(lineOpenAfter(0), -1);
  EXPECT_EQ(readable(lineText(0)), "cold");
  EXPECT_EQ(lineCount(0), count);
  expectSound(0);
  // A cut buffer that cannot get its end line is an empty ring that reads as an empty line.
  EXPECT_EQ(textInit(CUT_BUFFER), -1);
  EXPECT_EQ(lineCount(CUT_BUFFER), 0);
  EXPECT_EQ(readable(lineText(CUT_BUFFER)), "c");
  EXPECT_EQ(lineNext(CUT_BUFFER), -1);
  EXPECT_STREQ(textInvariantFault(CUT_BUFFER), "text has no lines");
  expectSound(0);
}

}  // namespace
