// A paste (F9), a re-cut (typing into a full line of a continued run), and the two ways of taking
// the last line (a cut, CTRL+Y), which keep it as an emptied line, with memory running out at
// each of their allocations in turn, at each of the store's low-memory levels. Filler blocks
// take every byte the store can get; giving back the newest k of them leaves one hole of k
// fillers' room. Every block an operation takes costs at least one filler's room, so one more
// filler lets at most one more allocation through: the runs k = 0, 1, 2, ... meet every
// allocation of the operation failing in turn, until it goes through.
//
// After each run no line is lost or doubled (the text is the old or the new one, or the pasted
// part is whole lines and the user was told), the lists, the panes and the store are sound, no
// block leaked, the screen is what a full redraw draws, and the editor goes on: the text saves
// as it stands while memory is still short, and once memory is back a typed character and
// another save work.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/settings.h"
#include "core/editor_state.h"
#include "core/main_loop.h"
#include "display/pane_layout.h"
#include "display/pane_rendering.h"
#include "display/panes.h"
#include "edit/cursor_editing.h"
#include "edit/edit_invariants.h"
#include "edit/line_operations.h"
#include "edit/line_ranges.h"
#include "files/dos_layer.h"
#include "files/text_file.h"
#include "machine/text_screen.h"
#include "store/block_store.h"
#include "store/line_list.h"
#include "store/low_memory_warning.h"
#include "support/editor_machine.h"
#include "support/host_files.h"
#include "support/test_machine.h"

namespace {

using Lines = std::vector<std::string>;  // stored lines: the kind byte, then the text

constexpr uint16_t FILLER_BYTES = LINE_NODE_BYTES;  // no block of the store is smaller
constexpr int16_t MAX_LINE = 20;

// What the store has been through when the operation starts: how many shortages the fillers met
// before (each one the store answered with its next level), and the level the operation's own
// shortage brings.
struct MemoryState {
  const char* name;
  int shortagesBefore;
  int16_t level;
  bool retryFindsRoom;  // a caller that may retry gets its block after the warning
};

constexpr MemoryState STATES[] = {
    {"down to the reserve", 0, LOW_MEMORY_32KB, true},
    {"down to the last Arena", 1, LOW_MEMORY_16KB, true},
    {"emergency block held", 2, LOW_MEMORY_8KB, true},
    {"nothing left", 3, LOW_MEMORY_8KB, false},
};

struct MemorySize {
  const char* name;
  uint16_t conventionalKiB;
  uint16_t emsPages;
};

constexpr MemorySize SIZES[] = {{"conventional only", 112, 0}, {"EMS full too", 112, 3}};

// The text as the file format writes it: fragments joined, CR LF after each whole line.
std::string joined(TextId t) {
  std::string text;
  const FarAddress sentinel = textSentinel(t);
  for (FarAddress node = lineNodeNext(sentinel); node != sentinel; node = lineNodeNext(node)) {
    const BlockHandle block = lineNodeText(node);
    const std::string line =
        block == NULL_BLOCK ? std::string("\r") : reinterpret_cast<const char*>(blockMap(block));
    text += line.substr(1);
    if (line[0] == LINE_CRLF) text += "\r\n";
  }
  return text;
}

std::string joinedLines(const Lines& lines) {
  std::string text;
  for (const std::string& line : lines) {
    text += line.substr(1);
    if (line[0] == LINE_CRLF) text += "\r\n";
  }
  return text;
}

// The prefixes of a text at its line ends: the whole lines a paste may have put in so far.
std::vector<std::string> wholeLinePrefixes(const std::string& text) {
  std::vector<std::string> prefixes{""};
  for (size_t end = text.find("\r\n"); end != std::string::npos; end = text.find("\r\n", end + 2)) {
    prefixes.push_back(text.substr(0, end + 2));
  }
  return prefixes;
}

class LowMemoryRun {
 public:
  explicit LowMemoryRun(const MemorySize& size) : test(settingsFor(size)) {
    resetEditorGlobals();
    EXPECT_TRUE(testing_support::takeDriverScreen());
    testing_support::setEditorScreenSize();
    EXPECT_EQ(storeInit(size.emsPages > 0 ? 1 : 0), 0);
    EditorSettings.maxLineLength = MAX_LINE;
    dosInit(nullptr, editBuffer(), EditorSettings.maxLineLength);
    answerEveryBox();
    EXPECT_EQ(textInit(CUT_BUFFER), 0);
  }

  void open(TextId t, const Lines& lines) {
    testing_support::fillText(t, lines);
    showSinglePane(t);
  }
  // The cut buffer holds `lines` (its own LINE_EOF line last).
  void fillCutBuffer(const Lines& lines) {
    textFreeLines(CUT_BUFFER);
    ASSERT_EQ(textInit(CUT_BUFFER), 0);
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
      ASSERT_EQ(lineInsertBefore(CUT_BUFFER, textBytes(lines[i].c_str()), RETRY_ONCE), 0);
      lineNext(CUT_BUFFER);
    }
  }

  // The fillers take every block the store can get, the store answering `shortages` shortages
  // on the way with its levels; with `crumbsToo` the smallest blocks then take the holes too
  // small for a filler, where a short line would still fit. Then the newest `freed` fillers go
  // again.
  void takeMemory(const MemoryState& state, int freed, bool crumbsToo = false) {
    takeEveryBlock();
    for (int i = 0; i < state.shortagesBefore; ++i) {
      EXPECT_EQ(blockAllocGuarded(FILLER_BYTES, 1, 1), NULL_BLOCK);
      takeEveryBlock();
    }
    for (BlockHandle crumb; crumbsToo && (crumb = blockAlloc(1, 0)) != NULL_BLOCK;) {
      crumbs.push_back(crumb);
    }
    EXPECT_EQ(lowMemoryWarnings.count, state.shortagesBefore);
    for (int i = 0; i < freed && !fillers.empty(); ++i) {
      blockFree(fillers.back());
      fillers.pop_back();
    }
    lowMemoryWarningsReset();
  }
  void giveMemoryBack() {
    for (const BlockHandle filler : fillers) blockFree(filler);
    for (const BlockHandle crumb : crumbs) blockFree(crumb);
    fillers.clear();
    crumbs.clear();
  }

  // The lists, the pane and the store are sound, every block in use is held by a list (or is
  // the emergency block or a filler), and the pane shows what a full redraw shows.
  void expectSound(TextId t) {
    EXPECT_STREQ(editInvariantFault(t), nullptr);
    EXPECT_STREQ(textInvariantFault(CUT_BUFFER), nullptr);
    EXPECT_STREQ(storeInvariantFault(), nullptr);
    uint32_t held =
        fillers.size() + crumbs.size() + (blockStore.emergencyBlock != NULL_BLOCK ? 1 : 0);
    for (TextId slot = 0; slot < TEXT_SLOTS; ++slot) {
      uint32_t blocks = 0;
      if (textState[slot].visibility != TEXT_CLOSED || slot == CUT_BUFFER) {
        EXPECT_STREQ(textInvariantFault(slot, &blocks), nullptr);
      }
      held += blocks;
    }
    EXPECT_EQ(storeCensus().blocksInUse, held) << "blocks leaked";
    // As the main loop leaves the screen before each key.
    drawColumnIndicator(t);
    markCursor(t, MARKS_SHOWN);
    const std::vector<uint16_t> drawn = paneCells(t);
    redrawPane(t);
    markCursor(t, MARKS_SHOWN);
    const std::vector<uint16_t> redrawn = paneCells(t);
    for (size_t i = 0; i < drawn.size(); ++i) {
      if (drawn[i] == redrawn[i]) continue;
      ADD_FAILURE() << "the pane differs from a full redraw at cell " << i / 2 << " ("
                    << (i % 2 == 0 ? "character " : "attribute ") << drawn[i] << " against "
                    << redrawn[i] << ")";
      break;
    }
  }

  // Saves text t to A:\OUT.TXT; the file must be the text as it stands.
  void expectSavesAsItStands(TextId t) {
    const std::string expected = joined(t) + "\x1a";
    copyTextFitting(PathBuffer[t], textBytes("A:\\OUT.TXT"), PATH_BUFFER_SIZE);
    positionSave(t);  // as the file menu's saves that keep the view
    EXPECT_EQ(saveText(t), 0);
    positionRestore(t);
    EXPECT_EQ(testing_support::readHostFile(dir.path + "/out.txt"), expected);
  }

  // Text t, left as `shown` by an operation that met the shortage, saves as it stands while
  // memory is short, and once memory is back takes a typed character and saves again.
  void expectUsableAfterTheShortage(TextId t, const std::string& shown) {
    expectSavesAsItStands(t);
    giveMemoryBack();
    typeChar(t, 'Y');
    EXPECT_EQ(joined(t).size(), shown.size() + 1);
    expectSound(t);
    expectSavesAsItStands(t);
  }

  void answerEveryBox() { test.backend.keys.assign(64, {pc98::PhysicalKey::Esc, 0, 0, false}); }

 private:
  pc98::MachineSettings settingsFor(const MemorySize& size) {
    pc98::MachineSettings settings =
        testing_support::memorySettings(size.conventionalKiB, size.emsPages);
    settings.drives = {{'A', dir.path}};
    settings.hostWorkingDirectory = dir.path;
    return settings;
  }
  void takeEveryBlock() {
    for (BlockHandle filler; (filler = blockAlloc(FILLER_BYTES, 0)) != NULL_BLOCK;) {
      fillers.push_back(filler);
    }
  }
  std::vector<uint16_t> paneCells(TextId t) const {
    const pc98::TextScreen& screen = test.machine->screen();
    const Pane& pane = panes[t];
    std::vector<uint16_t> words;
    for (int row = pane.originRow; row < pane.originRow + pane.paneHeight; ++row) {
      for (int column = pane.originColumn; column < pane.originColumn + pane.paneWidth; ++column) {
        const auto c = static_cast<uint16_t>(column), r = static_cast<uint16_t>(row);
        words.push_back(screen.characterWord(c, r));
        words.push_back(static_cast<uint16_t>(screen.attributeWord(c, r) & 0x7FFF));
      }
    }
    return words;
  }

  testing_support::TempDirectory dir{"kiva-low-memory"};

 public:
  testing_support::TestMachine test;
  std::vector<BlockHandle> fillers;
  std::vector<BlockHandle> crumbs;
};

// A text with a run of continued lines (double-byte characters in it) and an empty line.
const Lines TEXT = {
    "\rfirst line", "\nあいうえおかきくけこ", "\n0123456789abcdefghij", "\rtail", "\r", "\x1alast"};
// The cut buffer: a run of three fragments among whole lines, an empty line, a TAB, its own end.
const Lines CUT = {
    "\rcut one", "\n漢字の行は二十桁で切", "\nれて続きの行になりま", "\rした", "\r", "\r\ttabbed",
    "\x1a"};

TEST(LowMemory, APasteStoppedAtAnyAllocationPutsInWholeLinesAndSays) {
  const std::string before = joinedLines(TEXT);
  const std::string cut = joinedLines(CUT);
  const std::string cursorLineStart = "first line\r\n";  // the cursor stands on line 2
  for (const MemorySize& size : SIZES) {
    for (const MemoryState& state : STATES) {
      std::vector<size_t> pastedLines;
      for (int freed = 0;; ++freed) {
        SCOPED_TRACE(std::string(size.name) + ", " + state.name + ", " + std::to_string(freed) +
                     " fillers free");
        ASSERT_LT(freed, 64);
        LowMemoryRun run(size);
        run.open(0, TEXT);
        run.fillCutBuffer(CUT);
        cursorDown(0);
        run.takeMemory(state, freed);

        pasteCutBuffer(0);
        const std::string after = joined(0);
        size_t whole = 0;
        bool found = false;
        for (const std::string& part : wholeLinePrefixes(cut)) {
          if (after == cursorLineStart + part + before.substr(cursorLineStart.size())) {
            found = true;
            break;
          }
          ++whole;
        }
        ASSERT_TRUE(found) << "the text is neither the old one nor whole lines pasted:\n" << after;
        const bool complete = after.size() == before.size() + cut.size();
        EXPECT_EQ(lowMemoryWarnings.count > 0, !complete);
        if (!complete) {
          EXPECT_EQ(lowMemoryWarnings.lastLevel, state.level);
        }
        EXPECT_EQ(textState[0].modified, 1);
        EXPECT_EQ(joined(CUT_BUFFER), cut);  // the cut buffer keeps its lines for another paste
        run.expectSound(0);
        pastedLines.push_back(whole);

        run.expectUsableAfterTheShortage(0, after);
        if (complete) break;
      }
      // More room never pastes less, and every count of whole lines was met on the way.
      for (size_t i = 1; i < pastedLines.size(); ++i) {
        EXPECT_GE(pastedLines[i], pastedLines[i - 1]);
        EXPECT_LE(pastedLines[i], pastedLines[i - 1] + 1);
      }
    }
  }
}

TEST(LowMemory, AReCutStoppedAtAnyAllocationLeavesTheOldTextOrTheNew) {
  // The cursor at the start of the run's first fragment, which is full: 'X' pushes a character
  // through every fragment and makes one more.
  const Lines text = {"\rbefore", "\n01234567890123456789", "\nabcdefghijabcdefghij",
                      "\rABCDEFGHIJABCDEFGHIJ", "\x1a"};
  const std::string before = joinedLines(text);
  const std::string recut = "before\r\nX" + before.substr(8);
  for (const MemorySize& size : SIZES) {
    for (const MemoryState& state : STATES) {
      for (int freed = 0;; ++freed) {
        SCOPED_TRACE(std::string(size.name) + ", " + state.name + ", " + std::to_string(freed) +
                     " fillers free");
        ASSERT_LT(freed, 64);
        LowMemoryRun run(size);
        run.open(0, text);
        cursorDown(0);
        run.takeMemory(state, freed);

        typeChar(0, 'X');
        const std::string after = joined(0);
        const bool done = after == recut;
        EXPECT_TRUE(done || after == before) << after;
        EXPECT_EQ(textState[0].cursorByte, done ? 2 : 1);
        if (lowMemoryWarnings.count > 0) {
          EXPECT_EQ(lowMemoryWarnings.lastLevel, state.level);
        }
        if (!done) {
          EXPECT_GT(lowMemoryWarnings.count, 0);
        }
        if (state.retryFindsRoom) {
          EXPECT_TRUE(done);
        }
        run.expectSound(0);

        run.expectUsableAfterTheShortage(0, after);
        if (done) break;
      }
    }
  }
}

// Taking the text's last line keeps it as an empty LINE_EOF line, which takes a block: a shortage
// there leaves the line whole, and its copy (in the cut buffer, or the DeletedLine) does not
// stay either, so that no line is doubled.
struct LastLineCase {
  const char* name;
  void (*take)();             // with the cursor on "last"
  std::string (*copy)();      // where the taken line goes, joined
  std::string untouchedCopy;  // what that holds when nothing was taken
  bool intoCutBuffer;
};

const LastLineCase LAST_LINE_CASES[] = {
    {"F7 cuts the cursor line", [] { EXPECT_EQ(markRange(KEY_F7, 0), 0); },
     [] { return joined(CUT_BUFFER); }, "", true},
    {"CTRL+Y deletes it",
     [] {
       copyTextFitting(DeletedLine, textBytes("\rkept"), DELETED_LINE_BYTES);
       deleteLine(0);
     },
     [] { return joinedLines({reinterpret_cast<const char*>(DeletedLine)}); }, "kept\r\n", false},
};

TEST(LowMemory, TakingTheLastLineWithoutMemoryLeavesItWholeAndUncopied) {
  const Lines text = {"\rone", "\x1alast"};
  for (const LastLineCase& c : LAST_LINE_CASES) {
    for (const MemorySize& size : SIZES) {
      for (const MemoryState& state : STATES) {
        for (int freed = 0;; ++freed) {
          SCOPED_TRACE(std::string(c.name) + ", " + size.name + ", " + state.name + ", " +
                       std::to_string(freed) + " fillers free");
          ASSERT_LT(freed, 64);
          LowMemoryRun run(size);
          run.open(0, text);
          cursorDown(0);
          run.takeMemory(state, freed, true);

          c.take();
          const std::string after = joined(0);
          const std::string copy = c.copy();
          const bool taken = after == "one\r\n" && copy == "last";
          EXPECT_TRUE(taken || (after == "one\r\nlast" && copy == c.untouchedCopy))
              << "text " << after << ", copy " << copy;
          if (!taken) {
            EXPECT_GT(lowMemoryWarnings.count, 0);
          }
          // A text's LINE_EOF line in the cut buffer is the one shape its check refuses
          // (core/debug_checks.cpp): it goes before the checks, and frees more than it takes.
          if (taken && c.intoCutBuffer) {
            textFreeLines(CUT_BUFFER);
            ASSERT_EQ(textInit(CUT_BUFFER), 0);
          }
          run.expectSound(0);

          run.expectUsableAfterTheShortage(0, after);
          if (taken) break;
        }
      }
    }
  }
}

}  // namespace
