// The drives of the machine: each letter stands for a host directory (its root); each drive has
// a current directory, kept as DOS names below its root, and one drive is current.
#pragma once

#include <string>
#include <vector>

#include "machine/base/machine_settings.h"

namespace pc98 {

struct Drive {
  int number = 0;                        // 0 = A
  std::string hostRoot;                  // absolute, no trailing '/' (except "/" itself)
  std::vector<std::string> currentPath;  // DOS names of the current directory below the root
};

class Drives {
 public:
  // From the settings: their drives, else A = the host working directory and Z = /.
  explicit Drives(const MachineSettings& settings);

  Drive* byNumber(int number);  // nullptr when no such drive exists
  int current() const { return current_; }
  void setCurrent(int number) { current_ = number; }
  // The number of drive letters DOS reports (the LASTDRIVE setting): at least E.
  int letterCount() const;
  const std::vector<Drive>& all() const { return drives_; }

  // The drive whose root holds `hostPath` (absolute, normalised), the deepest one when roots
  // nest; the host names below its root in `below`. -1 when no drive holds it.
  int driveOfHostPath(const std::string& hostPath, std::vector<std::string>& below) const;

  const std::string& hostWorkingDirectory() const { return workingDirectory_; }

 private:
  std::vector<Drive> drives_;
  int current_ = 0;
  std::string workingDirectory_;
};

// `path` made absolute against `base` with "." and ".." and repeated '/' taken out (lexically).
std::string normalHostPath(const std::string& path, const std::string& base);
// The host names of an absolute normalised path.
std::vector<std::string> hostPathComponents(const std::string& path);

}  // namespace pc98
