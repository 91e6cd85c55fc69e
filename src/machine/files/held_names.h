// Names a rename took a file away from that still hold it on the host, unseen by DOS: by host
// directory, then host name, the file's identity. The next file DOS puts at such a name
// replaces the link in one host rename, so the name is never missing; the program's end
// removes those nothing replaced.
#pragma once

#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

namespace pc98 {

class HeldNames {
 public:
  // True when `hostName` in `hostDirectory` is held and still holds that file (a held name
  // something else replaced is forgotten).
  bool holds(const std::string& hostDirectory, const std::string& hostName);
  // The same for an entry whose status (lstat) was just taken.
  bool holds(const std::string& hostDirectory, const std::string& hostName,
             const struct stat& entry);
  // True when some name in `hostDirectory` may be held.
  bool anyIn(const std::string& hostDirectory) const;
  // The names held in `hostDirectory` (some may no longer hold their file: see holds).
  std::vector<std::string> namesIn(const std::string& hostDirectory) const;
  // `hostName` keeps the file `file` (its status) that a rename took to another name.
  void hold(const std::string& hostDirectory, const std::string& hostName, const struct stat& file);
  void forget(const std::string& hostDirectory, const std::string& hostName);
  // The program's end: the names that nothing replaced go, where they still hold their file.
  void removeUnreplaced();
  // The program did not come to its end: every held name keeps its file.
  void keepAll() { held_.clear(); }

 private:
  struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    // True when `hostPath` itself (not a link's target) is this file.
    bool isAt(const std::string& hostPath) const;
  };
  std::map<std::string, std::map<std::string, Identity>> held_;
};

}  // namespace pc98
