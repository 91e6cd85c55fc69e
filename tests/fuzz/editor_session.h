// A fresh machine for one fuzz input: drive A is a temporary host folder (one per process, emptied
// for each input), the editor's globals reset, the DOS layer, the Lumen driver, the keyboard and
// the block store set up as the editor sets them up before it opens a text.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "base/settings.h"
#include "core/editor_state.h"
#include "files/dos_layer.h"
#include "files/line_file.h"
#include "files/text_file.h"
#include "fuzz_check.h"
#include "machine/machine.h"
#include "platform/keyboard.h"
#include "platform/lumen_driver.h"
#include "platform/lumen_setup.h"
#include "store/block_store.h"
#include "support/test_machine.h"
#include "ui/file_progress.h"

namespace fuzz_support {

// Answers every wait for a key with ESC; a run that keeps asking is a hang.
class EscapeBackend : public testing_support::RecordingBackend {
 public:
  void waitForKeys(std::vector<pc98::KeyEvent>& out) override {
    FUZZ_CHECK(++waits < 64, "the program keeps waiting for keys");
    out.push_back({pc98::PhysicalKey::Esc, 0, 0, false});
  }
  int waits = 0;
};

// Removed with everything in it when the process ends.
struct ScratchFolder {
  ScratchFolder() {
    char pattern[] = "/tmp/kiva-fuzz-XXXXXX";
    FUZZ_CHECK(mkdtemp(pattern) != nullptr, "no temporary folder");
    path = pattern;
  }
  ~ScratchFolder() {
    const std::string command = "rm -rf '" + path + "'";
    if (std::system(command.c_str()) != 0) return;
  }
  std::string path;
};

inline const std::string& scratchFolder() {
  static const ScratchFolder folder;
  return folder.path;
}

inline void emptyScratchFolder() {
  const std::string& folder = scratchFolder();
  if (DIR* dir = opendir(folder.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") unlink((folder + "/" + name).c_str());
    }
    closedir(dir);
  }
}

inline void writeScratchFile(const std::string& name, const uint8_t* data, size_t size) {
  std::ofstream(scratchFolder() + "/" + name, std::ios::binary)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

inline std::string readScratchFile(const std::string& name) {
  std::ifstream in(scratchFolder() + "/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct EditorSession {
  // `textFormats`: the machine's host text formats, off for the editor's own file format alone.
  explicit EditorSession(int16_t maxLineLength = 255, bool textFormats = true) {
    emptyScratchFolder();
    pc98::MachineSettings settings;
    settings.textFormats = textFormats;
    settings.drives = {{'A', scratchFolder()}};
    settings.hostWorkingDirectory = scratchFolder();
    machine = std::make_unique<pc98::Machine>(settings, backend);
    pc98::setCurrentMachine(machine.get());
    resetEditorGlobals();
    EditorSettings.maxLineLength = maxLineLength;
    dosInit(nullptr, editBuffer(), EditorSettings.maxLineLength);
    FUZZ_CHECK(lumenInit(0) == LUMEN_INIT_OK, "no Lumen driver");
    keyboardInit(0);
    EditorSettings.screenColumns = static_cast<int16_t>(lumenState.columns);
    EditorSettings.screenRows = static_cast<int16_t>(lumenState.rows);
    FUZZ_CHECK(storeInit(1) == 0, "no block store");
    setTextFileReporter(&textFileBoxes());  // the progress box, as start-up installs it
  }
  ~EditorSession() { pc98::setCurrentMachine(nullptr); }

  EscapeBackend backend;
  std::unique_ptr<pc98::Machine> machine;
};

inline const uint8_t* bytesOf(const char* text) {
  return reinterpret_cast<const uint8_t*>(text);
}

}  // namespace fuzz_support
