// A fresh virtual PC-98 for a test: a backend that records what it is told (and one that also
// keeps a picture of the screen at every wait), the machine installed as the current one, and the
// keys a test types.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/sjis_strings.h"
#include "machine/backend.h"
#include "machine/machine.h"
#include "machine/settings.h"
#include "machine/text_screen.h"

namespace testing_support {

// A key the host sends: a character (a byte, or a Shift-JIS pair), or any other key.
constexpr pc98::KeyEvent character(uint16_t code, uint8_t modifiers = 0, bool pasted = false) {
  return {pc98::PhysicalKey::Character, code, modifiers, pasted};
}
constexpr pc98::KeyEvent key(pc98::PhysicalKey k, uint8_t modifiers = 0) {
  return {k, 0, modifiers, false};
}

// The keys that type `text`: a Character key for each byte, one key for a Shift-JIS pair.
inline std::vector<pc98::KeyEvent> keysTyping(std::string_view text) {
  std::vector<pc98::KeyEvent> keys;
  for (size_t i = 0; i < text.size(); ++i) {
    auto code = static_cast<uint16_t>(static_cast<uint8_t>(text[i]));
    if (isLeadByte(static_cast<uint8_t>(code)) && i + 1 < text.size()) {
      code = static_cast<uint16_t>(code << 8 | static_cast<uint8_t>(text[++i]));
    }
    keys.push_back(character(code));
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

// The two text planes and the cursor at one moment.
struct ScreenPicture {
  std::vector<uint16_t> characters, attributes;
  uint16_t columns = 0;
  pc98::CursorState cursor;
  bool cursorShown = false;
  uint16_t characterAt(uint16_t column, uint16_t row) const {
    return characters[size_t{row} * columns + column];
  }
  uint16_t attributeAt(uint16_t column, uint16_t row) const {
    return attributes[size_t{row} * columns + column];
  }
  friend bool operator==(const ScreenPicture& a, const ScreenPicture& b) {
    return a.characters == b.characters && a.attributes == b.attributes;
  }
};

// Names the first cell where two pictures differ, for a failing comparison.
inline std::string firstDifference(const ScreenPicture& a, const ScreenPicture& b) {
  for (size_t i = 0; i < a.characters.size() && i < b.characters.size(); ++i) {
    if (a.characters[i] != b.characters[i] || a.attributes[i] != b.attributes[i]) {
      char text[96];
      std::snprintf(text, sizeof text, "cell %zu,%zu: %04x/%04x against %04x/%04x", i % a.columns,
                    i / a.columns, a.characters[i], a.attributes[i], b.characters[i],
                    b.attributes[i]);
      return text;
    }
  }
  return a.characters.size() == b.characters.size() ? "same" : "different sizes";
}
#define EXPECT_SAME_SCREEN(a, b) EXPECT_TRUE((a) == (b)) << firstDifference(a, b)

inline ScreenPicture pictureOf(const pc98::TextScreen& screen) {
  ScreenPicture picture;
  picture.columns = screen.columns();
  for (uint16_t row = 0; row < screen.rows(); ++row) {
    for (uint16_t column = 0; column < screen.columns(); ++column) {
      picture.characters.push_back(screen.characterWord(column, row));
      picture.attributes.push_back(screen.attributeWord(column, row));
    }
  }
  picture.cursor = screen.cursor();
  picture.cursorShown = screen.cursorOnScreen();
  return picture;
}

// A recording backend that keeps a picture of the screen each time the program waits for a key.
// Keys queued by the test arrive only at the program's waits (a blocking read or the idle call of
// a polling wait). A loop that polls without ever giving its time slice away ends the test
// instead of hanging it.
class PictureBackend : public RecordingBackend {
 public:
  void waitForKeys(std::vector<pc98::KeyEvent>& out) override {
    pollsWithoutWait = 0;
    pictures.push_back(pictureOf(*screen_));
    RecordingBackend::waitForKeys(out);
  }
  void pollTypedKeys(std::vector<pc98::KeyEvent>& out) override {
    if (++pollsWithoutWait > 1000) throw pc98::ProgramExit{99};
    RecordingBackend::pollTypedKeys(out);
  }
  int pollsWithoutWait = 0;
  std::vector<ScreenPicture> pictures;  // the screen at each wait
};

// Builds the machine from `settings` and installs it as the current machine.
template <class BackendType>
struct MachineWith {
  explicit MachineWith(pc98::MachineSettings settings = {})
      : machine(std::make_unique<pc98::Machine>(settings, backend)) {
    pc98::setCurrentMachine(machine.get());
  }
  ~MachineWith() { pc98::setCurrentMachine(nullptr); }
  BackendType backend;
  std::unique_ptr<pc98::Machine> machine;
};
using TestMachine = MachineWith<RecordingBackend>;

}  // namespace testing_support
