// A fresh virtual PC-98 for a test: a backend that records what it is told, the machine installed
// as the current one, and the editor's globals at their initial values.
#pragma once

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "base/sjis_strings.h"
#include "machine/backend.h"
#include "machine/machine.h"
#include "machine/settings.h"

namespace testing_support {

// The keys that type `text`: a Character key for each byte, one key for a Shift-JIS pair.
inline std::vector<pc98::KeyEvent> keysTyping(std::string_view text) {
  std::vector<pc98::KeyEvent> keys;
  for (size_t i = 0; i < text.size(); ++i) {
    auto code = static_cast<uint16_t>(static_cast<uint8_t>(text[i]));
    if (isLeadByte(static_cast<uint8_t>(code)) && i + 1 < text.size()) {
      code = static_cast<uint16_t>(code << 8 | static_cast<uint8_t>(text[++i]));
    }
    keys.push_back({pc98::PhysicalKey::Character, code, 0, false});
  }
  return keys;
}

class RecordingBackend : public pc98::Backend {
 public:
  void attach(const pc98::TextScreen& screen) override { screen_ = &screen; }
  void showCells(const pc98::CellRect& area) override { shown.push_back(area); }
  void moveBlock(const pc98::CellRect& area, int rows, int columns) override {
    moves.push_back({area, rows, columns});
  }
  void cursorChanged() override { ++cursorChanges; }
  void screenResized() override { ++resizes; }
  void bell() override { ++bells; }
  // Keys queued by the test are delivered at the first wait; with none left the program ends.
  // beforeWait, when set, runs first (a test resizes the host screen there); when it answers true
  // the wait returns without a key, as the terminal's does after a window resize.
  void waitForKeys(std::vector<pc98::KeyEvent>& out) override {
    if (beforeWait && beforeWait()) return;
    if (keys.empty()) throw pc98::ProgramExit{3};
    out.push_back(keys.front());
    keys.erase(keys.begin());
  }
  // Keys already typed on the host: a poll or a flush takes them all.
  void pollTypedKeys(std::vector<pc98::KeyEvent>& out) override {
    out.insert(out.end(), typedAhead.begin(), typedAhead.end());
    typedAhead.clear();
  }
  void takeTypedAhead(std::vector<pc98::KeyEvent>& out) override {
    ++flushes;
    pollTypedKeys(out);
  }
  void suspendForChild() override { ++suspends; }
  void resumeAfterChild() override { ++resumes; }
  bool childUsesTerminal() const override { return false; }
  void finish() override {}

  struct Move {
    pc98::CellRect area;
    int rows, columns;
  };
  const pc98::TextScreen* screen_ = nullptr;
  std::vector<pc98::CellRect> shown;
  std::vector<Move> moves;
  std::vector<pc98::KeyEvent> keys;
  std::vector<pc98::KeyEvent> typedAhead;
  std::function<bool()> beforeWait;
  int cursorChanges = 0, resizes = 0, bells = 0, suspends = 0, resumes = 0, flushes = 0;
};

// A machine of `conventionalKiB` free conventional memory and `emsPages` EMS pages (0: no EMS).
inline pc98::MachineSettings memorySettings(uint16_t conventionalKiB, uint16_t emsPages) {
  pc98::MachineSettings settings;
  settings.conventionalKiB = conventionalKiB;
  settings.emsPages = emsPages;
  return settings;
}

// Builds the machine from `settings` and installs it as the current machine.
struct TestMachine {
  explicit TestMachine(pc98::MachineSettings settings = {})
      : machine(std::make_unique<pc98::Machine>(settings, backend)) {
    pc98::setCurrentMachine(machine.get());
  }
  ~TestMachine() { pc98::setCurrentMachine(nullptr); }
  RecordingBackend backend;
  std::unique_ptr<pc98::Machine> machine;
};

}  // namespace testing_support
