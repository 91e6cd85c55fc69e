// What the screen benchmarks share: a backend that takes the show requests and draws nothing, so
// that only the editor and the driver are timed, and the driver's screen taken as start-up takes
// it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "machine/backend.h"
#include "machine/machine.h"
#include "platform/lumen_driver.h"

namespace bench_support {

// A step of a benchmark's set-up that must succeed: without it the figures would time something
// else. Ends the run with the step's name.
inline void mustSucceed(bool succeeded, const char* step) {
  if (succeeded) return;
  std::fprintf(stderr, "kiva_bench: set-up failed: %s\n", step);
  std::exit(1);
}

class SilentBackend : public pc98::Backend {
 public:
  void attach(const pc98::TextScreen&) override {}
  void showCells(const pc98::CellRect&) override {}
  void moveBlock(const pc98::CellRect&, int, int) override {}
  void cursorChanged() override {}
  void screenResized() override {}
  void bell() override {}
  void waitForKeys(std::vector<pc98::KeyEvent>&) override { throw pc98::ProgramExit{3}; }
  void pollTypedKeys(std::vector<pc98::KeyEvent>&) override {}
  void takeTypedAhead(std::vector<pc98::KeyEvent>&) override {}
  void suspendForChild() override {}
  void resumeAfterChild() override {}
  bool childUsesTerminal() const override { return false; }
  void finish() override {}
};

// The driver's size, mode and text planes in lumenState.
inline void takeDriverScreen() {
  uint16_t columns = 0, driverRows = 0, planeBytes = 0;
  lumenQuerySize(columns, driverRows);
  lumenState.columns = columns;
  lumenState.rows = static_cast<uint16_t>(driverRows - 1);
  lumenState.modeWord = lumenGetMode();
  lumenGetTextMemory(lumenState.characterPlane, planeBytes);
  lumenState.attributePlane = static_cast<uint16_t>(lumenState.characterPlane + planeBytes / 16);
}

}  // namespace bench_support
