// Editing on a shown pane of 80 × 24: the cursor held down from the first to the last of 25,000
// lines (every step past the bottom row scrolls by one line), and 10,000 characters typed into
// one line, which grows into a run of continued lines re-cut at every keystroke.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "core/editor_state.h"
#include "core/settings.h"
#include "display/pane_rendering.h"
#include "display/panes.h"
#include "edit/cursor_editing.h"
#include "host/headless/headless_backend.h"
#include "machine/machine.h"
#include "platform/lumen_driver.h"
#include "store/block_store.h"
#include "store/line_list.h"

namespace {

constexpr int LINE_COUNT = 25000;
constexpr int TYPED_CHARACTERS = 10000;

struct EditingMachine {
  EditingMachine() : backend({}, nullptr, false), machine(pc98::MachineSettings{}, backend) {
    pc98::setCurrentMachine(&machine);
    resetEditorGlobals();
    uint16_t columns = 0, driverRows = 0, planeBytes = 0;
    lumenQuerySize(columns, driverRows);
    lumenState.columns = columns;
    lumenState.rows = static_cast<uint16_t>(driverRows - 1);
    lumenState.modeWord = lumenGetMode();
    lumenGetTextMemory(lumenState.characterPlane, planeBytes);
    lumenState.attributePlane = static_cast<uint16_t>(lumenState.characterPlane + planeBytes / 16);
    EditorSettings.screenColumns = static_cast<int16_t>(columns);
    EditorSettings.screenRows = static_cast<int16_t>(lumenState.rows);
    storeInit(1);
  }
  ~EditingMachine() { pc98::setCurrentMachine(nullptr); }

  // Text 0 holds `lines` lines before its end line and is shown from the start.
  bool open(int lines) {
    if (textInit(0) != 0) return false;
    for (int i = 0; i < lines; ++i) {
      const std::string line = static_cast<char>(LINE_CRLF) + std::string("line ") +
                               std::to_string(i) + std::string(static_cast<size_t>(i % 60), 'x');
      if (lineInsertBefore(0, reinterpret_cast<const uint8_t*>(line.c_str()), 1) != 0) {
        return false;
      }
      lineNext(0);
    }
    viewReset(0);
    textState[0].visibility = TEXT_NOT_SHOWN;
    textState[0].cursorByte = 1;
    textState[0].goalColumn = 0;
    clearPaneView(0);
    showSinglePane(0);
    return true;
  }

  host::HeadlessBackend backend;
  pc98::Machine machine;
};

void BM_CursorDownThroughText(benchmark::State& state) {
  EditingMachine machine;
  if (!machine.open(LINE_COUNT)) state.SkipWithError("store ran out of memory");
  for (auto _ : state) {
    jumpTo(0, 0, 30);
    int steps = 0;
    while (cursorDown(0) == 0) ++steps;
    if (steps != LINE_COUNT) state.SkipWithError("the cursor stopped early");
  }
  state.SetItemsProcessed(state.iterations() * LINE_COUNT);
}
BENCHMARK(BM_CursorDownThroughText)->Unit(benchmark::kMillisecond);

void BM_TypeIntoOneLine(benchmark::State& state) {
  EditingMachine machine;
  for (auto _ : state) {
    state.PauseTiming();
    textFreeLines(0);
    if (!machine.open(0)) state.SkipWithError("store ran out of memory");
    state.ResumeTiming();
    for (int i = 0; i < TYPED_CHARACTERS; ++i) {
      typeChar(0, static_cast<uint16_t>('a' + i % 26));
    }
    state.PauseTiming();
    if (lineCount(0) != TYPED_CHARACTERS / 255 + 1) state.SkipWithError("unexpected run");
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * TYPED_CHARACTERS);
}
BENCHMARK(BM_TypeIntoOneLine)->Unit(benchmark::kMillisecond);

// The same characters typed at the start of the line: every keystroke pushes the overflow
// through the whole run.
void BM_TypeAtTheStartOfALongLine(benchmark::State& state) {
  EditingMachine machine;
  for (auto _ : state) {
    state.PauseTiming();
    textFreeLines(0);
    if (!machine.open(0)) state.SkipWithError("store ran out of memory");
    state.ResumeTiming();
    for (int i = 0; i < TYPED_CHARACTERS / 4; ++i) {
      typeChar(0, static_cast<uint16_t>('a' + i % 26));
      cursorLineStart(0);
    }
  }
  state.SetItemsProcessed(state.iterations() * (TYPED_CHARACTERS / 4));
}
BENCHMARK(BM_TypeAtTheStartOfALongLine)->Unit(benchmark::kMillisecond);

}  // namespace
