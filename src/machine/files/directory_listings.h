// The host names of directories as last read, sorted, kept while they are known to be current,
// so that a save in a folder of thousands of files does not read it whole at every DOS call.
//
// On a local file system the kernel reports every change of a folder's names (inotify): a
// folder is watched before it is read, and the changes reported since are applied to its names
// before each use, whoever made them, so its names stay current without a second read. Elsewhere
// (network and user-space file systems, whose changes by other machines are not reported, or
// when the host refuses a watch) a listing serves while the folder's time stamp says it has not
// changed since it was read (or changed only by the program itself, whose changes are applied
// here).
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
    int watch = -1;           // the inotify watch that reports its changes; -1 none
    std::vector<std::string> names;
    std::vector<uint8_t> types;  // each name's DT_ type as read, DT_UNKNOWN when not known
    bool isCurrent(const struct stat& info) const;
  };

  DirectoryListings() = default;
  DirectoryListings(const DirectoryListings&) = delete;
  DirectoryListings& operator=(const DirectoryListings&) = delete;
  ~DirectoryListings();

  // The listing of `hostDirectory` while it is current for `info` (the directory's status now),
  // with the changes reported since the last look applied.
  const Listing* currentAt(const std::string& hostDirectory, const struct stat& info);
  // Just before `hostDirectory` (open as `fd`) is read: a watch on it where its changes are
  // reported, so that a change made while it is read comes as an event too. -1 when there is
  // none.
  int watchBeforeReading(const std::string& hostDirectory, int fd);
  // Keeps `names` just read from `hostDirectory` (status `info`, `watch` from
  // watchBeforeReading; `types` their DT_ types, or empty): the listing's generation, else 0 and
  // nothing is kept. An unwatched listing is kept only when the directory had not changed for a
  // while as it was read (a change within the same clock tick would not show in its time stamp).
  uint64_t keep(const std::string& hostDirectory, const struct stat& info, int watch,
                const std::vector<std::string>& names, const std::vector<uint8_t>& types = {});
  // The DT_ type `hostName` had in the listing of `hostDirectory` as last served (DT_UNKNOWN
  // when none is kept or the type was not given): a name only changes its type by a change of
  // the folder's names, which would have been applied or have made the listing go.
  uint8_t typeOf(const std::string& hostDirectory, const std::string& hostName) const;
  void forget(const std::string& hostDirectory);
  // For tests: every folder goes by its time stamps, as where the host reports no changes.
  void watchNothing() {
    if (inotify_ == -1) inotify_ = -2;
  }
  // Around a change the program makes in a directory: true when its listing was current just
  // before, then the change applied to it (else the listing goes).
  bool beforeChange(const std::string& hostDirectory);
  void afterChange(const std::string& hostDirectory, bool current, const std::string& added,
                   const std::string& removed);

 private:
  // Applies the changes the kernel reported since the last look to the watched listings.
  void applyReportedChanges();
  void forgetWatched(int watch);

  std::map<std::string, Listing> listings_;
  std::multimap<int, std::string> watched_;  // watch -> the directories (by path) it reports on
  int inotify_ = -1;                         // -2: the host offers no inotify
  uint64_t nextGeneration_ = 1;
};

}  // namespace pc98
