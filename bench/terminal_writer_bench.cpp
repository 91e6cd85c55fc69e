// The terminal writer's share of the first screen: a writer made from the terminal's description
// (as the backend makes two at its start), then a whole 80 x 25 screen of numbered, coloured text
// lines drawn onto a cleared terminal.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "host/terminal/terminal_writer.h"
#include "host/terminal/terminfo.h"

namespace {

constexpr int COLUMNS = 80, ROWS = 25;
const host::Pen NUMBER{87, 238, false, false, false};
const host::Pen TEXT{231, 17, false, false, false};
const host::Pen MARK{227, 17, false, false, false};

std::vector<host::TermCell> firstScreen() {
  std::vector<host::TermCell> cells(COLUMNS * ROWS);
  for (int row = 0; row < ROWS; ++row) {
    const std::string number = std::to_string(10000 + row).substr(1) + " ";
    const std::string text = number + "for editor page DOS 1999 line " + std::to_string(row);
    for (int column = 0; column < COLUMNS; ++column) {
      host::TermCell& cell = cells[static_cast<size_t>(row) * COLUMNS + column];
      cell.pen = column < 5 ? NUMBER : TEXT;
      if (column < static_cast<int>(text.size())) {
        cell.text[0] = text[column];
      } else if (column == static_cast<int>(text.size())) {
        cell.text[0] = '<';
        cell.pen = MARK;
      }
    }
  }
  return cells;
}

void BM_TerminalWriterFirstScreen(benchmark::State& state) {
  int found = 0;
  if (setupterm("tmux-256color", -1, &found) != OK) {
    state.SkipWithError("no terminfo entry for tmux-256color");
    return;
  }
  const host::TerminalFacts facts = host::terminalFactsFromTerminfo();
  const std::vector<host::TermCell> cells = firstScreen();
  size_t bytes = 0;
  for (auto _ : state) {
    host::TerminalWriter writer(facts);
    writer.reset(COLUMNS, ROWS);
    writer.clearScreen();
    for (int row = 0; row < ROWS; ++row)
      writer.drawRow(row, &cells[static_cast<size_t>(row) * COLUMNS]);
    bytes = writer.takeOutput().size();
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  del_curterm(cur_term);
}
BENCHMARK(BM_TerminalWriterFirstScreen)->Unit(benchmark::kMicrosecond);

}  // namespace
