// A full redraw of an 80 × 24 pane full of mixed text, and scrolling it forward by one line
// (one block move and one drawn row), through to the driver's show requests.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "base/settings.h"
#include "bench_machine.h"
#include "core/editor_state.h"
#include "display/pane_layout.h"
#include "display/pane_rendering.h"
#include "display/panes.h"
#include "machine/backend.h"
#include "machine/machine.h"
#include "platform/lumen_driver.h"
#include "store/block_store.h"
#include "store/line_list.h"

namespace {

// Text 0 with `lineCount` lines of ASCII, a TAB and double-byte characters, shown alone.
struct BenchPane {
  explicit BenchPane(int lineCount) : machine(pc98::MachineSettings{}, backend) {
    pc98::setCurrentMachine(&machine);
    resetEditorGlobals();
    bench_support::takeDriverScreen();
    bench_support::mustSucceed(storeInit(1) == 0, "the store");
    bench_support::mustSucceed(textInit(0) == 0, "an empty text");
    const std::string line = "\rint value = 0;\t// 日本語のコメントと、もう少し長い説明";
    for (int i = 1; i < lineCount; ++i) {
      bench_support::mustSucceed(
          lineInsertBefore(0, reinterpret_cast<const uint8_t*>(line.c_str()), RETRY_ONCE) == 0,
          "the text's lines");
    }
    viewReset(0);
    textState[0].cursorByte = 1;
    showSinglePane(0);
  }
  ~BenchPane() { pc98::setCurrentMachine(nullptr); }
  bench_support::SilentBackend backend;
  pc98::Machine machine;
};

void fullPaneRedraw(benchmark::State& state) {
  BenchPane pane(100);
  for (auto _ : state) redrawPane(0);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(fullPaneRedraw);

void scrollForwardOneLine(benchmark::State& state) {
  const int lines = 25000;
  BenchPane pane(lines);
  panes[0].cursorRow = static_cast<int16_t>(textRows(0) - 1);
  lineAtRow(0, static_cast<uint16_t>(panes[0].cursorRow));
  for (auto _ : state) {
    if (scrollForward(0, 1) == 0) {
      state.PauseTiming();
      jumpTo(0, 0, 0);
      panes[0].cursorRow = static_cast<int16_t>(textRows(0) - 1);
      lineAtRow(0, static_cast<uint16_t>(panes[0].cursorRow));
      state.ResumeTiming();
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(scrollForwardOneLine);

}  // namespace
