// The block store under the mix an editing session makes: a standing population of line blocks
// (sizes as in the corpus text: mostly short, a few up to a full stored line), of which one at a
// time is freed and replaced by a block of another size, as every stored edit does.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "bench_machine.h"
#include "core/editor_state.h"
#include "host/headless/headless_backend.h"
#include "machine/machine.h"
#include "store/block_store.h"

namespace {

struct BenchStore {
  BenchStore() : backend({}, nullptr, false), machine(pc98::MachineSettings{}, backend) {
    pc98::setCurrentMachine(&machine);
    resetEditorGlobals();
    bench_support::mustSucceed(storeInit(1) == 0, "the store");
  }
  ~BenchStore() { pc98::setCurrentMachine(nullptr); }
  host::HeadlessBackend backend;
  pc98::Machine machine;
};

// A line block's size: 8 % empty lines, most 10 to 70 bytes, 2 % a full 256-byte stored line.
class LineSizes {
 public:
  uint16_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    const uint32_t roll = state_ % 100;
    if (roll < 8) return 2;
    if (roll < 10) return 258;
    return static_cast<uint16_t>(12 + (state_ >> 8) % 60);
  }
  uint32_t pick(size_t count) { return static_cast<uint32_t>((next() * 2654435761u) % count); }

 private:
  uint32_t state_ = 12345;
};

// state.range(0) live blocks; each iteration frees one of them and allocates its successor.
void BM_BlockReplaceMix(benchmark::State& state) {
  BenchStore store;
  LineSizes sizes;
  std::vector<BlockHandle> live(static_cast<size_t>(state.range(0)));
  for (BlockHandle& handle : live) {
    handle = blockAlloc(sizes.next(), 0);
    if (handle == NULL_BLOCK) {
      state.SkipWithError("store full while filling");
      return;
    }
  }
  for (auto _ : state) {
    BlockHandle& victim = live[sizes.pick(live.size())];
    blockFree(victim);
    victim = blockAlloc(sizes.next(), 0);
    if (victim == NULL_BLOCK) {
      state.SkipWithError("store full");
      break;
    }
    benchmark::DoNotOptimize(blockMap(victim));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BlockReplaceMix)->Arg(1000)->Arg(25000);

// Fills the store with a text's worth of blocks and frees them all in a scattered order, as
// loading a text and closing it does.
void BM_BlockFillAndFree(benchmark::State& state) {
  const size_t count = static_cast<size_t>(state.range(0));
  std::vector<BlockHandle> live(count);
  for (auto _ : state) {
    state.PauseTiming();
    auto store = std::make_unique<BenchStore>();
    LineSizes sizes;
    state.ResumeTiming();
    for (BlockHandle& handle : live) handle = blockAlloc(sizes.next(), 0);
    for (size_t i = 0; i < count; ++i) blockFree(live[(i * 7919) % count]);
    state.PauseTiming();
    store.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(count));
}
BENCHMARK(BM_BlockFillAndFree)->Arg(25000)->Unit(benchmark::kMillisecond);

}  // namespace
