// Editing on a shown pane: typing a character at the start of a full run of continued lines
// (every line of the run exactly the maximum width, so the new character pushes one character
// through the whole run), refoldLine on that run, and searching: findInLine over one line and a
// forward search that misses through the whole 25,000-line corpus text.
#include <benchmark/benchmark.h>

#include <time.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/line_buffer.h"
#include "base/settings.h"
#include "bench_machine.h"
#include "core/editor_state.h"
#include "corpus.h"
#include "display/pane_layout.h"
#include "display/pane_rendering.h"
#include "display/panes.h"
#include "edit/cursor_editing.h"
#include "edit/search.h"
#include "machine/backend.h"
#include "machine/machine.h"
#include "platform/lumen_driver.h"
#include "store/block_store.h"
#include "store/line_list.h"

namespace {

// <chrono> cannot be compiled with the editor's Shift-JIS literals (its "µs" has no Shift-JIS).
double secondsNow() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

std::string storedLine(uint8_t kind, const std::string& text) {
  return std::string(1, static_cast<char>(kind)) + text;
}

// Text 0 holds `lines` (StoredLines, kind byte first) and is shown alone, cursor on line 0.
struct EditingPane {
  explicit EditingPane(const std::vector<std::string>& lines) : machine(settings(), backend) {
    pc98::setCurrentMachine(&machine);
    resetEditorGlobals();
    bench_support::takeDriverScreen();
    EditorSettings.screenColumns = static_cast<int16_t>(lumenState.columns);
    EditorSettings.screenRows = static_cast<int16_t>(lumenState.rows);
    bench_support::mustSucceed(storeInit(1) == 0, "the store");
    bench_support::mustSucceed(textInit(0) == 0, "an empty text");
    for (const std::string& line : lines) {
      if (lineInsertBefore(0, reinterpret_cast<const uint8_t*>(line.c_str()), NO_RETRY) != 0) {
        loaded = false;
        break;
      }
      lineNext(0);  // the new line became current: the next goes in after it
    }
    viewReset(0);
    textState[0].cursorByte = 1;
    showSinglePane(0);
    lineAtRow(0, 0);
  }
  ~EditingPane() { pc98::setCurrentMachine(nullptr); }
  static pc98::MachineSettings settings() { return pc98::MachineSettings{}; }
  bench_support::SilentBackend backend;
  pc98::Machine machine;
  bool loaded = true;
};

// A logical line of `runLines` stored lines of the maximum width (255 columns), all but the last
// continued, in the middle of some ordinary lines.
std::vector<std::string> fullRun(int runLines) {
  std::vector<std::string> lines;
  for (int i = 0; i < runLines; ++i) {
    const uint8_t kind = i + 1 < runLines ? LINE_CONTINUED : LINE_CRLF;
    lines.push_back(storedLine(kind, corpus::makeLineOfWidth(static_cast<uint32_t>(i + 1), 255)));
  }
  for (int i = 0; i < 40; ++i)
    lines.push_back(
        storedLine(LINE_CRLF, corpus::makeLineOfWidth(static_cast<uint32_t>(i + 99), 60)));
  return lines;
}

// One character typed at the start of the run and deleted again; only typeChar is timed.
void BM_TypeCharFullRun(benchmark::State& state) {
  EditingPane pane(fullRun(static_cast<int>(state.range(0))));
  if (!pane.loaded) {
    state.SkipWithError("store full");
    return;
  }
  // The run must grow by a line when its first line takes a character, and shrink back.
  const uint16_t lines = lineCount(0);
  typeChar(0, 'x');
  const uint16_t grown = lineCount(0);
  cursorLeft(0);
  deleteChar(0);
  if (grown != lines + 1 || lineCount(0) != lines) {
    state.SkipWithError("the run was not pushed through");
    return;
  }
  for (auto _ : state) {
    const double start = secondsNow();
    typeChar(0, 'x');
    state.SetIterationTime(secondsNow() - start);
    cursorLeft(0);
    deleteChar(0);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TypeCharFullRun)->Arg(8)->Arg(32)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The run stored back unchanged: refoldLine walks and re-cuts the whole run.
void BM_RefoldFullRun(benchmark::State& state) {
  EditingPane pane(fullRun(static_cast<int>(state.range(0))));
  if (!pane.loaded) {
    state.SkipWithError("store full");
    return;
  }
  for (auto _ : state) {
    loadEditBuffer(0);
    if (refoldLine(0) != 0) state.SkipWithError("refold failed");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RefoldFullRun)->Arg(8)->Arg(32)->Unit(benchmark::kMicrosecond);

// findInLine forward over a full 255-column line without a hit.
void BM_FindInLineMiss(benchmark::State& state) {
  const std::string line = storedLine(LINE_CRLF, corpus::makeLineOfWidth(7, 255));
  const auto* stored = reinterpret_cast<const uint8_t*>(line.c_str());
  const auto* pattern = reinterpret_cast<const uint8_t*>("zqxj");
  for (auto _ : state) benchmark::DoNotOptimize(findInLine(stored, pattern, 0, 1));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(line.size()));
}
BENCHMARK(BM_FindInLineMiss);

// The 25,000-line corpus text as StoredLines, cut at 255 columns as the loader cuts them.
std::vector<std::string> corpusLines() {
  const std::string text = corpus::makeText(corpus::largeShape());
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find("\r\n", start);
    std::string line = text.substr(start, end - start);
    start = end + 2;
    while (line.size() > 255) {
      size_t cut = 0;
      for (size_t i = 0; i < line.size();) {
        const auto byte = static_cast<uint8_t>(line[i]);
        const size_t width = ((byte >= 0x81 && byte <= 0x9F) || byte >= 0xE0) ? 2 : 1;
        if (i + width > 255) break;
        i += width;
        cut = i;
      }
      lines.push_back(storedLine(LINE_CONTINUED, line.substr(0, cut)));
      line.erase(0, cut);
    }
    lines.push_back(storedLine(LINE_CRLF, line));
  }
  return lines;
}

// findNext forward from the first line for a string the text does not hold: every line is
// searched, then the cursor's line is current again.
void BM_SearchMissWholeText(benchmark::State& state) {
  EditingPane pane(corpusLines());
  if (!pane.loaded) {
    state.SkipWithError("store full");
    return;
  }
  SearchBuffer[0] = LINE_CRLF;
  std::memcpy(SearchBuffer + 1, "zqxj", 5);
  for (auto _ : state) {
    if (findNext(0, 1) != -1) state.SkipWithError("found what is not there");
  }
  state.SetItemsProcessed(state.iterations() * lineCount(0));
}
BENCHMARK(BM_SearchMissWholeText)->Unit(benchmark::kMillisecond);

}  // namespace
