// writeCells on full rows of the default 80 × 25 screen: ASCII text, double-byte text, blanks,
// and a whole screen of rows with one show request each.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench_machine.h"
#include "core/editor_state.h"
#include "display/screen_writer.h"
#include "machine/backend.h"
#include "machine/machine.h"
#include "platform/lumen_driver.h"

namespace {

// The backend is declared before the machine because members are built in declaration order and
// the machine's constructor takes the backend; destruction runs in reverse.
struct BenchScreen {
  BenchScreen() : machine(pc98::MachineSettings{}, backend) {
    pc98::setCurrentMachine(&machine);
    resetEditorGlobals();
    bench_support::takeDriverScreen();
  }
  // Runs before the members are destroyed, so the current-machine pointer never outlives the
  // machine.
  ~BenchScreen() { pc98::setCurrentMachine(nullptr); }
  bench_support::SilentBackend backend;
  pc98::Machine machine;
};

// Repeats the piece, then cuts at 80 bytes, not characters. In Shift-JIS the 24-byte Japanese
// piece fits three times plus 8 bytes, ending on a whole character. An empty piece would loop
// forever.
std::string rowText(const char* piece) {
  std::string text;
  while (text.size() < 80) text += piece;
  text.resize(80);
  return text;
}

void writeFullRows(benchmark::State& state, const std::string& text, bool blanks) {
  BenchScreen screen;
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.c_str());
  uint16_t row = 0;
  for (auto _ : state) {
    setWritePosition(0, row);
    // Blank rows pass a null pointer, so the empty string given with them is not read for 80
    // cells.
    benchmark::DoNotOptimize(writeCells(0x07, 80, blanks ? nullptr : bytes, 0));
    // Cycles through rows 0 to 23: after 23, (23 + 1) % 24 gives 0.
    row = static_cast<uint16_t>((row + 1) % 24);
  }
  state.SetItemsProcessed(state.iterations() * 80);
}

void BM_WriteCellsAsciiRow(benchmark::State& state) {
  writeFullRows(state, rowText("The quick brown fox jumps over the lazy dog. "), false);
}
void BM_WriteCellsDoubleByteRow(benchmark::State& state) {
  writeFullRows(state, rowText("日本語の文章を表示する。"), false);
}
void BM_WriteCellsBlankRow(benchmark::State& state) {
  writeFullRows(state, std::string(), true);
}
void BM_WriteCellsWholeScreen(benchmark::State& state) {
  BenchScreen screen;
  const std::string text = rowText("かな漢字 and ASCII mixed, ｶﾀｶﾅ too. ");
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.c_str());
  for (auto _ : state) {
    for (uint16_t row = 0; row < 24; ++row) {
      setWritePosition(0, row);
      benchmark::DoNotOptimize(writeCells(0x07, 80, bytes, 0));
    }
  }
  // Counts cells, 1,920 per iteration, so the rate compares with the single-row benchmarks.
  state.SetItemsProcessed(state.iterations() * 80 * 24);
}

BENCHMARK(BM_WriteCellsAsciiRow);
BENCHMARK(BM_WriteCellsDoubleByteRow);
BENCHMARK(BM_WriteCellsBlankRow);
BENCHMARK(BM_WriteCellsWholeScreen);

}  // namespace
