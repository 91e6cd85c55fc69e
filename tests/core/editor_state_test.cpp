#include "core/editor_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/editor_main.h"
#include "machine/text_screen.h"
#include "support/host_files.h"
#include "support/test_machine.h"

namespace {

using pc98::KeyEvent;
using PK = pc98::PhysicalKey;
using testing_support::character;
using testing_support::key;

void typeText(std::vector<KeyEvent>& keys, const std::string& text) {
  const std::vector<KeyEvent> typed = testing_support::keysTyping(text);
  keys.insert(keys.end(), typed.begin(), typed.end());
}

class FreshStart : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_support::writeHostFile(dir.path + "/a.txt", "alpha beta\r\nsecond line\r\nthird\r\n");
    testing_support::writeHostFile(dir.path + "/b.txt", "other text\r\n");
  }

  // Runs editorMain on `arguments` until the keys run out; the screen's cells at every wait.
  std::vector<std::vector<uint32_t>> run(std::vector<std::string> arguments,
                                         const std::vector<KeyEvent>& keys) {
    pc98::MachineSettings settings;
    settings.drives = {{'A', dir.path}};
    settings.hostWorkingDirectory = dir.path;
    testing_support::TestMachine test(settings);
    test.backend.keys = keys;
    std::vector<std::vector<uint32_t>> screens;
    const pc98::TextScreen& screen = test.machine->screen();
    test.backend.beforeWait = [&] {
      std::vector<uint32_t> cells;
      for (uint16_t row = 0; row < screen.rows(); ++row) {
        for (uint16_t column = 0; column < screen.columns(); ++column) {
          cells.push_back(static_cast<uint32_t>(screen.characterWord(column, row)) << 16 |
                          (screen.attributeWord(column, row) & 0x7FFF));
        }
      }
      screens.push_back(std::move(cells));
      return false;
    };
    arguments.insert(arguments.begin(), "KIVA");
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    try {
      editorMain(static_cast<int>(arguments.size()), argv.data());
    } catch (const pc98::ProgramExit&) {
    }
    return screens;
  }

  testing_support::TempDirectory dir{"kiva-fresh-start"};
};

// A second run in the same process starts where a fresh process would: whatever the first run
// left in the editor's records (settings from options, a search string, the cut buffer, a
// recording, a split, boxes left open when its keys ran out), the same keys draw the same screens.
TEST_F(FreshStart, ARunAfterAnotherDrawsWhatAFirstRunDraws) {
  std::vector<KeyEvent> probe = {
      key(PK::F5), key(PK::F9), character('q'), key(PK::F4), character(0x1C, pc98::MOD_CTRL),
      key(PK::F1)};
  const auto first = run({"a.txt"}, probe);
  ASSERT_GE(first.size(), probe.size());

  std::vector<KeyEvent> busy = {key(PK::F3), character('F')};
  typeText(busy, "beta");
  busy.push_back(key(PK::Return));
  busy.insert(busy.end(), {key(PK::F6), key(PK::Down), key(PK::F7), key(PK::F2), character('L'),
                           key(PK::Esc), character(0x1E, pc98::MOD_CTRL), key(PK::Right),
                           key(PK::Right, pc98::MOD_GRPH), key(PK::F3), character('Q')});
  typeText(busy, "2");
  run({"-T4", "-W40", "-B", "-F1*.XY", "-C", "b.txt", "a.txt"}, busy);

  const auto second = run({"a.txt"}, probe);
  ASSERT_EQ(second.size(), first.size());
  for (size_t i = 0; i < first.size(); ++i) EXPECT_TRUE(first[i] == second[i]) << "wait " << i;
}

}  // namespace
