#include "machine/files/recovery_places.h"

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

std::string previousVersionName(const std::string& hostName) {
  const std::string prefix = ".kiva-old-";
  if (prefix.size() + hostName.size() <= HOST_NAME_BYTES) return prefix + hostName;
  const std::string hash = "~" + nameHash(hostName);
  return prefix + cutHostName(hostName, HOST_NAME_BYTES - prefix.size() - hash.size()) + hash;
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

}  // namespace pc98
