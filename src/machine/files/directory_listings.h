// The host names of directories as last read, sorted, while their time stamps say they have not
// changed since (or changed only by the program itself, whose changes are applied here), so that
// a save in a folder of thousands of files does not read it whole at every DOS call.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <map>
#include <string>
#include <vector>

namespace pc98 {

class DirectoryListings {
 public:
  struct Listing {
    dev_t device = 0;
    ino_t inode = 0;
    struct timespec changed {};
    bool ownChanges = false;
    uint64_t generation = 0;  // new whenever the names change
    std::vector<std::string> names;
    bool isCurrent(const struct stat& info) const;
  };

  // The listing of `hostDirectory` while it is current for `info` (the directory's status now).
  const Listing* currentAt(const std::string& hostDirectory, const struct stat& info) const;
  // Keeps `names` just read from `hostDirectory` (status `info`) when the directory had not
  // changed for a while as it was read (a change within the same clock tick would not show in
  // its time stamp): the listing's generation, else 0 and nothing is kept.
  uint64_t keep(const std::string& hostDirectory, const struct stat& info,
                const std::vector<std::string>& names);
  void forget(const std::string& hostDirectory) { listings_.erase(hostDirectory); }
  // Around a change the program makes in a directory: true when its listing was current just
  // before, then the change applied to it (else the listing goes).
  bool beforeChange(const std::string& hostDirectory);
  void afterChange(const std::string& hostDirectory, bool current, const std::string& added,
                   const std::string& removed);

 private:
  std::map<std::string, Listing> listings_;
  uint64_t nextGeneration_ = 1;
};

}  // namespace pc98
