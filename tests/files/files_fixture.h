// A fresh machine whose drive A is a temporary host directory, with the editor's globals reset
// and the DOS layer set up on the EditBuffer.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/settings.h"
#include "base/sjis_strings.h"
#include "core/editor_state.h"
#include "display/screen_writer.h"
#include "files/dos_layer.h"
#include "files/line_file.h"
#include "files/text_file.h"
#include "machine/files/dos_files.h"
#include "machine/machine.h"
#include "machine/text_screen.h"
#include "platform/keyboard.h"
#include "platform/lumen_driver.h"
#include "platform/lumen_setup.h"
#include "store/block_store.h"
#include "store/line_list.h"
#include "support/editor_machine.h"
#include "support/host_files.h"
#include "support/test_machine.h"
#include "ui/file_progress.h"

namespace files_fixture {

using testing_support::modeOf;
using testing_support::readHostFile;
using testing_support::TempDirectory;
using testing_support::writeHostFile;

inline const uint8_t* bytes(const std::string& text) {
  return reinterpret_cast<const uint8_t*>(text.c_str());
}

inline pc98::MachineSettings driveSettings(const std::string& root,
                                           std::vector<std::string> environment = {}) {
  pc98::MachineSettings settings;
  settings.drives = {{'A', root}};
  settings.hostWorkingDirectory = root;
  settings.hostEnvironment = std::move(environment);
  return settings;
}

// Keeps the screen's character words at each wait for a key, so a test can tell which messages
// were shown; keys queued by a test arrive only at those waits.
class WaitingBackend : public testing_support::RecordingBackend {
 public:
  void waitForKeys(std::vector<pc98::KeyEvent>& out) override {
    std::vector<uint16_t> cells;
    for (uint16_t row = 0; row < screen_->rows(); ++row) {
      for (uint16_t column = 0; column < screen_->columns(); ++column) {
        cells.push_back(screen_->characterWord(column, row));
      }
    }
    screens.push_back(cells);
    RecordingBackend::waitForKeys(out);
  }
  void pollTypedKeys(std::vector<pc98::KeyEvent>& out) override {
    if (typedAhead.empty()) return;
    out.push_back(typedAhead.front());
    typedAhead.erase(typedAhead.begin());
  }
  std::vector<std::vector<uint16_t>> screens;  // at each wait
  std::vector<pc98::KeyEvent> typedAhead;      // keys a poll finds already typed
};

class FilesTest : public ::testing::Test {
 protected:
  explicit FilesTest(std::vector<std::string> environment = {})
      : machine(std::make_unique<pc98::Machine>(driveSettings(dir.path, std::move(environment)),
                                                backend)) {
    pc98::setCurrentMachine(machine.get());
    resetEditorGlobals();
    dosInit(nullptr, editBuffer(), EditorSettings.maxLineLength);
  }
  ~FilesTest() override { pc98::setCurrentMachine(nullptr); }
  std::string host(const std::string& name) const { return dir.path + "/" + name; }
  pc98::FaultInjection& faults() { return machine->files().faults(); }
  // True when some wait for a key showed `text` on the screen.
  bool shown(const char* text) const {
    const std::vector<uint16_t> words = testing_support::cellWordsOf(text);
    for (const std::vector<uint16_t>& screen : backend.screens) {
      if (std::search(screen.begin(), screen.end(), words.begin(), words.end()) != screen.end()) {
        return true;
      }
    }
    return false;
  }
  // The names in drive A's directory, sorted.
  std::vector<std::string> hostFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path)) {
      names.push_back(entry.path().filename());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  TempDirectory dir{"kiva-files"};
  WaitingBackend backend;
  std::unique_ptr<pc98::Machine> machine;
};

// As above, with the driver, the keyboard, the screen geometry and the block store set up as
// start-up leaves them, for the tests that load, save and show texts.
class TextFilesTest : public FilesTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(lumenInit(0), LUMEN_INIT_OK);
    keyboardInit(0);
    EditorSettings.screenColumns = static_cast<int16_t>(lumenState.columns);
    EditorSettings.screenRows = static_cast<int16_t>(lumenState.rows);
    ASSERT_EQ(storeInit(storeInEms), 0);
    setTextFileReporter(&textFileBoxes());
  }

  uint16_t storeInEms = 0;  // 1: the lines' bytes in EMS pages, one page in the frame at a time

  // Opens the file into text t as the editor opens a text: an empty LINE_EOF line, the file's
  // lines before it, that line deleted after a complete load. -2 when the file does not open,
  // else what loadText returned.
  int16_t load(const std::string& dosPath, TextId t = 0) {
    int16_t handle = 0;
    if (dosOpenRead(bytes(dosPath), &handle) != 0) return -2;
    EXPECT_EQ(textInit(t), 0);
    const int16_t result = loadText(t, handle);
    if (result == 0) {
      EXPECT_EQ(lineDelete(t), 0);
    }
    viewReset(t);
    return result;
  }
  // Saves text t under `dosPath` as the file menu does. The text knows nothing of what the name
  // holds (the tests rewrite a text's file between saves); the tests of the question note it.
  int16_t save(const std::string& dosPath, TextId t = 0) {
    copyTextFitting(PathBuffer[t], bytes(dosPath), PATH_BUFFER_SIZE);
    forgetFileIdentity(t);
    return saveText(t);
  }
  // The lines of t as stored (kind byte, then the text); leaves t at its first line.
  std::vector<std::string> lines(TextId t = 0) {
    std::vector<std::string> out;
    viewReset(t);
    const uint16_t count = lineCount(t);
    for (uint16_t i = 0; i < count; ++i) {
      out.push_back(reinterpret_cast<const char*>(lineText(t)));
      lineNext(t);
    }
    viewReset(t);
    return out;
  }
};

}  // namespace files_fixture
