/*
 * Remembers, by directory and name, which file each held name stood for, as a device and inode
 * pair. Other programs can change the host directory at any time, so an entry is a claim to be
 * checked: holds compares it with what is there now and drops it when it no longer fits, and
 * removeUnreplaced checks again before deleting.
 */
#include "machine/files/held_names.h"

#include <unistd.h>

#include "machine/files/dos_file_support.h"

namespace pc98 {

bool HeldNames::Identity::isAt(const std::string& hostPath) const {
  struct stat info {};
  // lstat, so that a symbolic link put at the name does not pass for the file it points to.
  return lstat(hostPath.c_str(), &info) == 0 && info.st_dev == device && info.st_ino == inode;
}

bool HeldNames::holds(const std::string& hostDirectory, const std::string& hostName) {
  auto directory = held_.find(hostDirectory);
  if (directory == held_.end()) return false;
  auto held = directory->second.find(hostName);
  if (held == directory->second.end()) return false;
  if (held->second.isAt(joinHost(hostDirectory, hostName))) return true;
  directory->second.erase(held);  // removed or replaced from outside: no longer ours
  return false;
}

bool HeldNames::holds(const std::string& hostDirectory, const std::string& hostName,
                      const struct stat& entry) {
  auto directory = held_.find(hostDirectory);
  if (directory == held_.end()) return false;
  auto held = directory->second.find(hostName);
  if (held == directory->second.end()) return false;
  // Compares with the caller's status, which saves a second lstat for each entry of a listing.
  if (entry.st_dev == held->second.device && entry.st_ino == held->second.inode) return true;
  directory->second.erase(held);  // replaced from outside: no longer ours
  return false;
}

bool HeldNames::anyIn(const std::string& hostDirectory) const {
  auto directory = held_.find(hostDirectory);
  // The directory's map stays after its last name is erased, so finding it is not enough.
  return directory != held_.end() && !directory->second.empty();
}

std::vector<std::string> HeldNames::namesIn(const std::string& hostDirectory) const {
  // A copy, so the caller may call holds, which can erase entries, while going through the names.
  std::vector<std::string> names;
  auto directory = held_.find(hostDirectory);
  if (directory != held_.end()) {
    for (const auto& [hostName, identity] : directory->second) names.push_back(hostName);
  }
  return names;
}

void HeldNames::hold(const std::string& hostDirectory, const std::string& hostName,
                     const struct stat& file) {
  held_[hostDirectory][hostName] = {file.st_dev, file.st_ino};
}

void HeldNames::forget(const std::string& hostDirectory, const std::string& hostName) {
  auto directory = held_.find(hostDirectory);
  if (directory != held_.end()) directory->second.erase(hostName);
}

void HeldNames::removeUnreplaced() {
  for (const auto& [directory, held] : held_) {
    for (const auto& [hostName, identity] : held) {
      const std::string hostPath = joinHost(directory, hostName);
      // A name that now holds another file must not be deleted.
      if (identity.isAt(hostPath)) unlink(hostPath.c_str());
    }
  }
}

}  // namespace pc98
