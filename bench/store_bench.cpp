// The line list over the block store: loading 25,000 lines the way a file load does (each line
// inserted before the end line) and walking them to the end and back, reading every line.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench_machine.h"
#include "core/editor_state.h"
#include "host/headless/headless_backend.h"
#include "machine/machine.h"
#include "store/block_store.h"
#include "store/line_list.h"

namespace {

constexpr int LINE_COUNT = 25000;

struct BenchMachine {
  BenchMachine() : backend({}, nullptr, false), machine(pc98::MachineSettings{}, backend) {
    pc98::setCurrentMachine(&machine);
    resetEditorGlobals();
    bench_support::mustSucceed(storeInit(1) == 0, "the store");
    bench_support::mustSucceed(textInit(0) == 0, "an empty text");
  }
  ~BenchMachine() { pc98::setCurrentMachine(nullptr); }
  host::HeadlessBackend backend;
  pc98::Machine machine;
};

std::string storedLine(int i) {
  return static_cast<char>(LINE_CRLF) + std::string("line ") + std::to_string(i) +
         std::string(static_cast<size_t>(i % 60), 'x');
}

// Inserts the lines before the end line; returns how many went in.
int loadLines(TextId t) {
  int inserted = 0;
  for (int i = 0; i < LINE_COUNT; ++i) {
    const std::string line = storedLine(i);
    if (lineInsertBefore(t, reinterpret_cast<const uint8_t*>(line.c_str()), NO_RETRY) != 0) break;
    lineNext(t);
    ++inserted;
  }
  return inserted;
}

void BM_InsertLines(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto machine = std::make_unique<BenchMachine>();
    state.ResumeTiming();
    const int inserted = loadLines(0);
    benchmark::DoNotOptimize(inserted);
    if (inserted != LINE_COUNT) state.SkipWithError("store ran out of memory");
    state.PauseTiming();
    machine.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * LINE_COUNT);
}
BENCHMARK(BM_InsertLines)->Unit(benchmark::kMillisecond);

void BM_WalkLines(benchmark::State& state) {
  BenchMachine machine;
  if (loadLines(0) != LINE_COUNT) state.SkipWithError("store ran out of memory");
  for (auto _ : state) {
    unsigned sum = 0;
    viewReset(0);
    do sum += lineText(0)[1];
    while (lineNext(0) == 0);
    do sum += lineText(0)[1];
    while (linePrev(0) == 0);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * 2 * (LINE_COUNT + 1));
}
BENCHMARK(BM_WalkLines)->Unit(benchmark::kMillisecond);

}  // namespace
