/*
 * Maps drive letters to host directories and finds the drive that holds a given host path. The
 * constructor settles the working directory first, then builds a drive list that is not empty
 * afterwards, with its roots in the form normalHostPath gives. driveOfHostPath relies on that
 * form: it compares roots and paths as text, and asks the host about symbolic links just when no
 * root matches as written.
 */
#include "machine/files/drives.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>

namespace pc98 {

std::vector<std::string> hostPathComponents(const std::string& path) {
  std::vector<std::string> parts;
  size_t i = 0;
  while (i < path.size()) {
    size_t slash = path.find('/', i);
    if (slash == std::string::npos) slash = path.size();
    // Leading, trailing and doubled slashes leave empty pieces, dropped here: "/a//b/" gives a and
    // b, "/" gives nothing.
    if (slash > i) parts.push_back(path.substr(i, slash - i));
    i = slash + 1;
  }
  return parts;
}

std::string normalHostPath(const std::string& path, const std::string& base) {
  std::string full = !path.empty() && path[0] == '/' ? path : base + "/" + path;
  std::vector<std::string> parts;
  for (const std::string& part : hostPathComponents(full)) {
    if (part == ".") continue;
    if (part == "..") {
      // At the root ".." has nothing to take away and is ignored: "/a/../../b" becomes "/b".
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string result;
  for (const std::string& part : parts) result += "/" + part;
  return result.empty() ? "/" : result;
}

namespace {
// The path with symbolic links resolved; a last name that does not exist yet is kept as it is.
std::string realPathOf(const std::string& path) {
  char buffer[PATH_MAX];
  if (realpath(path.c_str(), buffer) != nullptr) return buffer;
  size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash == 0) return path;
  if (realpath(path.substr(0, slash).c_str(), buffer) == nullptr) return path;
  return normalHostPath(path.substr(slash + 1), buffer);
}

// The names of `path` below `root`, when `root` holds it.
bool below(const std::string& root, const std::string& path, std::vector<std::string>& rest) {
  // "/" would fail the separator check below, since its own slash is already part of the match.
  if (root == "/") {
    rest = hostPathComponents(path);
    return true;
  }
  if (path.compare(0, root.size(), root) != 0) return false;
  // The match must end at a whole name: "/home/a" does not hold "/home/ab".
  if (path.size() > root.size() && path[root.size()] != '/') return false;
  rest = hostPathComponents(path.substr(root.size()));
  return true;
}
}  // namespace

Drives::Drives(const MachineSettings& settings) {
  workingDirectory_ = settings.hostWorkingDirectory;
  if (workingDirectory_.empty()) {
    char buffer[PATH_MAX];
    workingDirectory_ = getcwd(buffer, sizeof buffer) != nullptr ? buffer : "/";
  }
  // Must come before the drives: relative roots are resolved against it.
  workingDirectory_ = normalHostPath(workingDirectory_, "/");
  if (settings.drives.empty()) {
    drives_.push_back({0, workingDirectory_, {}});
    drives_.push_back({25, "/", {}});
  } else {
    for (const DriveSetting& setting : settings.drives) {
      int number = setting.letter >= 'a' ? setting.letter - 'a' : setting.letter - 'A';
      // For a repeated letter the first setting wins.
      if (number < 0 || number > 25 || byNumber(number) != nullptr) continue;
      drives_.push_back({number, normalHostPath(setting.hostRoot, workingDirectory_), {}});
    }
    // Without this, settings that were all skipped would leave front() below with no element.
    if (drives_.empty()) drives_.push_back({0, workingDirectory_, {}});
  }
  current_ = drives_.front().number;
}

Drive* Drives::byNumber(int number) {
  for (Drive& drive : drives_) {
    if (drive.number == number) return &drive;
  }
  return nullptr;
}

int Drives::letterCount() const {
  // Five stands for A to E; a drive Z (25) raises the count to 26.
  int count = 5;
  for (const Drive& drive : drives_) count = std::max(count, drive.number + 1);
  return count;
}

int Drives::driveOfHostPath(const std::string& hostPath, std::vector<std::string>& rest) const {
  int best = -1;
  size_t bestDepth = 0;
  // The lexical path first; then with symbolic links resolved on both sides, so that a root
  // given through a link still holds the paths below it.
  for (int pass = 0; pass < 2 && best < 0; ++pass) {
    std::string path = pass == 0 ? hostPath : realPathOf(hostPath);
    for (const Drive& drive : drives_) {
      std::string root = pass == 0 ? drive.hostRoot : realPathOf(drive.hostRoot);
      std::vector<std::string> names;
      if (!below(root, path, names)) continue;
      size_t depth = hostPathComponents(root).size();
      // With A at "/home/u" (depth 2) and Z at "/" (depth 0), "/home/u/x" goes to A with rest x.
      // Equal depths keep the earlier drive.
      if (best < 0 || depth > bestDepth) {
        best = drive.number;
        bestDepth = depth;
        rest = names;
      }
    }
  }
  return best;
}

}  // namespace pc98
