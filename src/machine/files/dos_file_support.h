// Small helpers that the DOS file services' source files share (not for other users).
#pragma once

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <utility>

#include "machine/base/registers.h"
#include "machine/base/sjis_bytes.h"

namespace pc98 {

inline void fail(Registers& regs, uint16_t code) {
  regs.ax = code;
  regs.carry = true;
}

inline void succeed(Registers& regs) {
  regs.carry = false;
}

inline bool isSeparator(uint8_t b) {
  return b == '\\' || b == '/';
}

// A '\' that is the second byte of a Shift-JIS pair (ソ is 83h 5Ch) ends no directory.
inline bool endsWithSeparatorOrColon(const std::string& path) {
  if (path.empty()) return true;
  uint8_t last = static_cast<uint8_t>(path.back());
  if (last == ':') return true;
  if (!isSeparator(last)) return false;
  size_t i = 0;
  while (i < path.size() - 1) i += isShiftJisLead(static_cast<uint8_t>(path[i])) ? 2 : 1;
  return i == path.size() - 1;
}

// The bytes of a DOS path up to and with its last separator or colon (none: 0); the second
// byte of a Shift-JIS pair is no separator.
inline size_t dosDirectoryPartLength(const std::string& path) {
  size_t end = 0;
  for (size_t i = 0; i < path.size(); ++i) {
    const uint8_t b = static_cast<uint8_t>(path[i]);
    if (isShiftJisLead(b) && i + 1 < path.size()) {
      ++i;
    } else if (isSeparator(b) || b == ':') {
      end = i + 1;
    }
  }
  return end;
}

inline std::string joinHost(const std::string& directory, const std::string& name) {
  return directory == "/" ? "/" + name : directory + "/" + name;
}

// Renames `from` to `to` unless something is at `to` (false with EEXIST then). Where the file
// system has no such rename (NFS, some user-space ones), a look at `to` comes first.
inline bool renameWithoutReplacing(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  struct stat taken {};
  if (lstat(to.c_str(), &taken) == 0) {
    errno = EEXIST;
    return false;
  }
  return ::rename(from.c_str(), to.c_str()) == 0;
}

// The directory part and the last name of a host path: joinHost taken apart.
// What DOS would refuse to write or delete: a regular file the user cannot write, or one
// whose mode lets nobody write it (dos_entries.cpp).
bool isReadOnlyFile(const std::string& hostPath, const struct stat& info);

inline std::pair<std::string, std::string> splitHostPath(const std::string& hostPath) {
  const size_t slash = hostPath.rfind('/');
  if (slash == std::string::npos) return {".", hostPath};
  return {slash == 0 ? "/" : hostPath.substr(0, slash), hostPath.substr(slash + 1)};
}

}  // namespace pc98
