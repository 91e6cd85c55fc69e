// A fresh machine whose drive A is a temporary host directory, with the editor's globals reset
// and the DOS layer set up on the EditBuffer.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/editor_state.h"
#include "core/settings.h"
#include "files/dos_layer.h"
#include "machine/dos_files.h"
#include "support/test_machine.h"

namespace files_fixture {

inline std::string readHostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void writeHostFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

inline mode_t modeOf(const std::string& path) {
  struct stat info {};
  stat(path.c_str(), &info);
  return info.st_mode & 07777;
}

inline const uint8_t* bytes(const std::string& text) {
  return reinterpret_cast<const uint8_t*>(text.c_str());
}

struct TempDirectory {
  TempDirectory() {
    char pattern[] = "/tmp/kiva-files-XXXXXX";
    path = mkdtemp(pattern);
  }
  ~TempDirectory() { std::filesystem::remove_all(path); }
  std::string path;
};

inline pc98::MachineSettings driveSettings(const std::string& root,
                                           std::vector<std::string> environment = {}) {
  pc98::MachineSettings settings;
  settings.drives = {{'A', root}};
  settings.hostWorkingDirectory = root;
  settings.hostEnvironment = std::move(environment);
  return settings;
}

class FilesTest : public ::testing::Test {
 protected:
  explicit FilesTest(std::vector<std::string> environment = {})
      : machine(driveSettings(dir.path, std::move(environment))) {
    resetEditorGlobals();
    dosInit(nullptr, editBuffer(), EditorSettings.maxLineLength);
  }
  std::string host(const std::string& name) const { return dir.path + "/" + name; }
  pc98::FaultInjection& faults() { return machine.machine->files().faults(); }

  TempDirectory dir;
  testing_support::TestMachine machine;
};

}  // namespace files_fixture
