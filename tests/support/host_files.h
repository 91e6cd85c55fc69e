// Host files for the tests: a fresh temporary directory that goes with everything in it, and whole
// files read and written.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace testing_support {

// /tmp/NAME-XXXXXX, made at construction and removed with its contents at destruction.
struct TempDirectory {
  explicit TempDirectory(const std::string& name = "kiva") {
    std::string pattern = "/tmp/" + name + "-XXXXXX";
    path = mkdtemp(pattern.data());
  }
  ~TempDirectory() { std::filesystem::remove_all(path); }
  std::string path;
};

inline std::string readHostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void writeHostFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// The permission bits of a host file.
inline mode_t modeOf(const std::string& path) {
  struct stat info {};
  stat(path.c_str(), &info);
  return info.st_mode & 07777;
}

}  // namespace testing_support
