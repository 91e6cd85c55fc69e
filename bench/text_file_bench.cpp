// Text files on a drive of the headless machine: the line reader over the 25,000-line Shift-JIS
// corpus text, loading it into a text with the progress box, and saving it back through the
// temporary file and the backup.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "base/line_buffer.h"
#include "base/settings.h"
#include "bench_machine.h"
#include "core/editor_state.h"
#include "corpus.h"
#include "files/dos_layer.h"
#include "files/line_file.h"
#include "files/text_file.h"
#include "host/headless/headless_backend.h"
#include "machine/machine.h"
#include "platform/keyboard.h"
#include "platform/lumen_driver.h"
#include "platform/lumen_setup.h"
#include "store/block_store.h"
#include "store/line_list.h"
#include "ui/file_progress.h"

namespace {

constexpr int LINE_COUNT = 25000;
const uint8_t* const FILE_PATH = reinterpret_cast<const uint8_t*>("A:\\BIG.TXT");

// A drive of its own holding BIG.TXT, the benchmarks' 25,000-line text, in KIVA_BENCH_DIR (a
// folder on the disk whose syncs are to be measured; /tmp by default).
std::string benchFolder(const char* name) {
  const char* base = std::getenv("KIVA_BENCH_DIR");
  std::string pattern = std::string(base != nullptr && *base != 0 ? base : "/tmp") + "/" + name;
  return mkdtemp(pattern.data());
}

struct BenchDrive {
  BenchDrive() {
    root = benchFolder("kiva-bench-XXXXXX");
    const std::string text = corpus::makeText(corpus::largeShape());
    std::ofstream(root + "/BIG.TXT", std::ios::binary).write(text.data(), std::ssize(text));
  }
  ~BenchDrive() { std::filesystem::remove_all(root); }
  std::string root;
};

BenchDrive& drive() {
  static BenchDrive instance;
  return instance;
}

struct BenchMachine {
  BenchMachine() : backend({}, nullptr, false), machine(settings(), backend) {
    pc98::setCurrentMachine(&machine);
    resetEditorGlobals();
    lumenInit(0);
    keyboardInit(0);
    EditorSettings.screenColumns = static_cast<int16_t>(lumenState.columns);
    EditorSettings.screenRows = static_cast<int16_t>(lumenState.rows);
    bench_support::mustSucceed(storeInit(1) == 0, "the store");
    dosInit(nullptr, editBuffer(), EditorSettings.maxLineLength);
    setTextFileReporter(&textFileBoxes());  // the progress box, as start-up installs it
  }
  ~BenchMachine() { pc98::setCurrentMachine(nullptr); }
  static pc98::MachineSettings settings() {
    pc98::MachineSettings settings;
    settings.drives = {{'A', drive().root}};
    settings.hostWorkingDirectory = drive().root;
    return settings;
  }
  host::HeadlessBackend backend;
  pc98::Machine machine;
};

bool loadBigFile(TextId t) {
  int16_t handle = 0;
  if (dosOpenRead(FILE_PATH, &handle) != 0) return false;
  if (textInit(t) != 0) return false;
  if (loadText(t, handle) != 0) return false;
  if (lineDelete(t) != 0) return false;
  viewReset(t);
  return true;
}

void BM_ReadLines(benchmark::State& state) {
  BenchMachine bench;
  int64_t lines = 0;
  for (auto _ : state) {
    int16_t handle = 0;
    if (dosOpenRead(FILE_PATH, &handle) != 0) {
      state.SkipWithError("cannot open");
      break;
    }
    do {
      dosReadLine(handle, LineBuffer);
      ++lines;
    } while (LineBuffer[0] != LINE_EOF);
    if (dosClose(handle) != 0) state.SkipWithError("close failed");
  }
  state.SetItemsProcessed(lines);
}
BENCHMARK(BM_ReadLines)->Unit(benchmark::kMillisecond);

void BM_LoadText(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto bench = std::make_unique<BenchMachine>();
    state.ResumeTiming();
    if (!loadBigFile(0)) state.SkipWithError("load failed");
    state.PauseTiming();
    bench.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * LINE_COUNT);
}
BENCHMARK(BM_LoadText)->Unit(benchmark::kMillisecond);

// The line writer alone, over the text as a save without tab expansion or line numbers runs it:
// each line from the store into the I/O buffer, the buffer on to a temporary file, without the
// save's syncs and renames.
void BM_WriteLines(benchmark::State& state) {
  BenchMachine bench;
  if (!loadBigFile(0)) {
    state.SkipWithError("load failed");
    return;
  }
  const uint16_t lines = lineCount(0);
  for (auto _ : state) {
    uint8_t path[TEMP_PATH_BUFFER_SIZE] = "A:\\";
    int16_t handle = 0;
    if (dosCreateTemp(path, &handle, lines) != 0) {
      state.SkipWithError("no temporary file");
      break;
    }
    if (!writeTextLines(0, lines, handle, false) || dosClose(handle) != 0) {
      state.SkipWithError("write failed");
    }
    if (dosDelete(path) != 0) state.SkipWithError("the temporary file stays");
  }
  state.SetItemsProcessed(state.iterations() * lines);
}
BENCHMARK(BM_WriteLines)->Unit(benchmark::kMillisecond);

void BM_SaveText(benchmark::State& state) {
  BenchMachine bench;
  if (!loadBigFile(0)) {
    state.SkipWithError("load failed");
    return;
  }
  std::memcpy(PathBuffer[0], "A:\\COPY.TXT", 12);
  for (auto _ : state) {
    if (saveText(0) != 0) state.SkipWithError("save failed");
  }
  state.SetItemsProcessed(state.iterations() * LINE_COUNT);
}
BENCHMARK(BM_SaveText)->Unit(benchmark::kMillisecond);

// A save of a short text: what the save costs besides its lines (the temporary file, the syncs of
// the file and the folder, the renames), in a folder of `state.range(0)` other files.
void BM_SaveShortText(benchmark::State& state) {
  BenchMachine bench;
  const std::string folder = drive().root + "/F" + std::to_string(state.range(0));
  std::filesystem::create_directory(folder);
  for (int64_t i = 0; i < state.range(0); ++i) {
    std::ofstream(folder + "/file number " + std::to_string(i) + ".txt") << "x\r\n";
  }
  std::ofstream(folder + "/NOTE.TXT", std::ios::binary) << "short\r\ntext\r\n\x1a";
  const std::string path = "A:\\F" + std::to_string(state.range(0)) + "\\NOTE.TXT";
  int16_t handle = 0;
  if (dosOpenRead(reinterpret_cast<const uint8_t*>(path.c_str()), &handle) != 0 ||
      textInit(0) != 0 || loadText(0, handle) != 0) {
    state.SkipWithError("load failed");
    return;
  }
  std::memcpy(PathBuffer[0], path.c_str(), path.size() + 1);
  for (auto _ : state) {
    if (saveText(0) != 0) state.SkipWithError("save failed");
  }
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_SaveShortText)->Arg(0)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace
