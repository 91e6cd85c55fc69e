#include "machine/files/recovery_places.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace pc98 {

namespace {

constexpr const char* SUFFIX = ".save";
// ".save", a '.' and two digits: the longest suffix a stem is given.
constexpr size_t SUFFIX_BYTES = 9;

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] == '/' ? value : "";
}

// A stem for `hostName` that leaves room for every suffix: the name itself where that fits,
// else its beginning and the hash of `whole`.
std::string stemFor(const std::string& hostName, const std::string& whole, bool alwaysHash) {
  if (!alwaysHash && hostName.size() + SUFFIX_BYTES <= HOST_NAME_BYTES) return hostName;
  const std::string hash = "~" + nameHash(whole);
  return cutHostName(hostName, HOST_NAME_BYTES - SUFFIX_BYTES - hash.size()) + hash;
}

}  // namespace

std::string RecoveryPlace::name(int attempt) const {
  return attempt == 0 ? stem + SUFFIX : stem + SUFFIX + "." + std::to_string(attempt);
}

std::string cutHostName(const std::string& name, size_t bytes) {
  if (name.size() <= bytes) return name;
  size_t end = bytes;
  // Back over continuation bytes (10xxxxxx) to the start of the character that would be cut.
  while (end > 0 && (static_cast<uint8_t>(name[end]) & 0xC0) == 0x80) --end;
  return name.substr(0, end);
}

std::string nameHash(const std::string& text) {
  uint32_t hash = 2166136261u;  // FNV-1a
  for (char c : text) {
    hash ^= static_cast<uint8_t>(c);
    hash *= 16777619u;
  }
  static const char HEX[] = "0123456789abcdef";
  std::string digits;
  for (int i = 7; i >= 0; --i) digits += HEX[(hash >> (4 * i)) & 0xF];
  return digits;
}

std::string previousVersionName(const std::string& hostName, int attempt) {
  const std::string prefix = ".kiva-old-";
  const std::string suffix = attempt == 0 ? "" : "." + std::to_string(attempt);
  if (prefix.size() + hostName.size() + suffix.size() <= HOST_NAME_BYTES) {
    return prefix + hostName + suffix;
  }
  const std::string hash = "~" + nameHash(hostName);
  return prefix +
         cutHostName(hostName, HOST_NAME_BYTES - prefix.size() - hash.size() - suffix.size()) +
         hash + suffix;
}

std::vector<RecoveryPlace> recoveryPlaces(const std::string& hostDirectory,
                                          const std::string& hostName) {
  std::vector<RecoveryPlace> places;
  const std::string whole = hostDirectory.empty()
                                ? hostName
                                : (hostDirectory == "/" ? "/" : hostDirectory + "/") + hostName;
  if (!hostDirectory.empty()) places.push_back({hostDirectory, stemFor(hostName, hostName, false)});
  std::string state = environment("XDG_STATE_HOME");
  if (state.empty() && !environment("HOME").empty()) state = environment("HOME") + "/.local/state";
  // The name alone can stand for nothing away from its folder; the full path keeps texts apart.
  if (!state.empty()) places.push_back({state + "/kiva", stemFor(hostName, whole, true)});
  // A TMPDIR that is not there (a folder removed since the login) still leaves /tmp.
  const std::string temporary = environment("TMPDIR");
  if (!temporary.empty() && temporary != "/tmp") {
    places.push_back({temporary, stemFor(hostName, whole, true)});
  }
  places.push_back({"/tmp", stemFor(hostName, whole, true)});
  return places;
}

std::vector<std::string> versionsLeftOf(const std::string& hostPath, const std::string& shownName) {
  std::vector<std::string> found;
  const size_t slash = hostPath.rfind('/');
  if (slash == std::string::npos || slash + 1 == hostPath.size()) return found;
  // The file's own status only where some recovery file is there to be compared with it.
  struct stat file {};
  int looked = -1;  // -1 not yet, 0 there, 1 not there
  auto newer = [&](const struct stat& recovery) {
    if (looked < 0) looked = stat(hostPath.c_str(), &file) == 0 ? 0 : 1;
    return looked == 1 || recovery.st_mtim.tv_sec > file.st_mtim.tv_sec ||
           (recovery.st_mtim.tv_sec == file.st_mtim.tv_sec &&
            recovery.st_mtim.tv_nsec > file.st_mtim.tv_nsec);
  };
  const std::string directory = slash == 0 ? "/" : hostPath.substr(0, slash);
  for (const RecoveryPlace& place : recoveryPlaces(directory, hostPath.substr(slash + 1))) {
    // The names are taken in turn: the first one missing ends the look in a place.
    for (int attempt = 0; attempt < RECOVERY_ATTEMPTS; ++attempt) {
      const std::string candidate =
          (place.directory == "/" ? "" : place.directory) + "/" + place.name(attempt);
      struct stat recovery {};
      if (access(candidate.c_str(), F_OK) != 0 || lstat(candidate.c_str(), &recovery) != 0) {
        break;
      }
      if (S_ISREG(recovery.st_mode) && newer(recovery) && (looked == 1 || S_ISREG(file.st_mode)) &&
          (recovery.st_uid == geteuid() || (looked == 0 && recovery.st_uid == file.st_uid))) {
        found.push_back("kiva: " + candidate + " is a recovery file of " + shownName + ", " +
                        (looked == 0 ? "newer than it" : "which is not there") +
                        ": what a save cut short or the end of a run left; to keep it, " +
                        "rename it over the file");
      }
    }
  }
  // The old versions saves cut short between their two renames left, not yet the backup (each
  // name in turn: one may have gone since): a second name of the file itself is no other
  // version.
  for (int attempt = 0; attempt < PREVIOUS_VERSION_NAMES; ++attempt) {
    const std::string previous = (directory == "/" ? "" : directory) + "/" +
                                 previousVersionName(hostPath.substr(slash + 1), attempt);
    struct stat left {};
    if (access(previous.c_str(), F_OK) != 0 || lstat(previous.c_str(), &left) != 0 ||
        !S_ISREG(left.st_mode)) {
      continue;
    }
    if (looked < 0) looked = stat(hostPath.c_str(), &file) == 0 ? 0 : 1;
    const bool same = looked == 0 && file.st_dev == left.st_dev && file.st_ino == left.st_ino;
    if (!same && (left.st_uid == geteuid() || (looked == 0 && left.st_uid == file.st_uid))) {
      found.push_back("kiva: " + previous + " is a version of " + shownName +
                      " that a save cut short replaced before it became the backup; to keep " +
                      "it, rename it to the backup's name");
    }
  }
  return found;
}

}  // namespace pc98
