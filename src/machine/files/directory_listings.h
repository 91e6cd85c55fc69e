// The host names of directories as last read, sorted, kept while they are known to be current,
// so that a save in a folder of thousands of files does not read it whole at every DOS call.
//
// On a local file system the kernel reports every change of a folder's names: the folder read
// stays open with a directory notification (F_NOTIFY) on it, whose signal reports the first
// change made by anyone, so a listing serves until a change is reported, even one made within
// the clock tick of the read. The program's own changes are applied to the listing as they are
// made, and the notification armed again; while the program changes a folder, a second
// descriptor counts every report, so that a change by anyone else in the meantime, whose report
// the first one's own would hide, makes the listing go. (inotify reports the
// same, but closing its descriptor waits for the kernel's grace period, up to tens of milliseconds
// on a busy host, at the end of every run.) Elsewhere (network and user-space file systems, whose
// changes by other machines are not reported, or where the host offers no notification) a listing
// serves while the folder's status-change time says it has not changed since it was read (or
// changed only by the program itself): its modification time is anyone's to set back (as tar and
// rsync do), the status-change time is not.
#pragma once

#include <sys/stat.h>

#include <csignal>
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
    struct timespec changed {};  // the folder's status-change time (st_ctim) as read
    bool ownChanges = false;
    uint64_t generation = 0;    // new whenever the names change
    int watch = -1;             // the open folder whose changes are reported; -1 none
    sig_atomic_t reported = 0;  // the changes reported for it when its names were last current
    // While the program changes the folder: a second descriptor of it that counts every report,
    // the count when the change began, and the reports the program's own changes make.
    int check = -1;
    sig_atomic_t checkedFrom = 0;
    int ownReports = 0;
    std::vector<std::string> names;
    std::vector<uint8_t> types;  // each name's DT_ type as read, DT_UNKNOWN when not known
    bool isCurrent(const struct stat& info) const;
  };
  // A folder open for reading whose changes are reported from now on.
  struct Watch {
    int fd = -1;  // -1: not watched
    sig_atomic_t reported = 0;
  };

  DirectoryListings() = default;
  DirectoryListings(const DirectoryListings&) = delete;
  DirectoryListings& operator=(const DirectoryListings&) = delete;
  ~DirectoryListings();

  // The listing of `hostDirectory` while it is current for `info` (the directory's status now).
  const Listing* currentAt(const std::string& hostDirectory, const struct stat& info);
  // Just before `hostDirectory`, open as `fd`, is read: its changes are reported from now on
  // where they can be, so that a change made while it is read is seen too. The descriptor then
  // belongs to the listing kept (keep) and is not to be closed.
  Watch watchBeforeReading(int fd);
  // Keeps `names` just read from `hostDirectory` (status `info`, `watch` from
  // watchBeforeReading; `types` their DT_ types, or empty), taking them over: the listing kept,
  // else null with the names left as they were. An unwatched listing is kept only when the
  // directory had not changed for a while as it was read (a change within the same clock tick
  // would not show in its time stamp).
  const Listing* keep(const std::string& hostDirectory, const struct stat& info, Watch watch,
                      std::vector<std::string>&& names, std::vector<uint8_t>&& types = {});
  // The DT_ type `hostName` had in the listing of `hostDirectory` as last served (DT_UNKNOWN
  // when none is kept or the type was not given): a name only changes its type by a change of
  // the folder's names, which would have been applied or have made the listing go.
  uint8_t typeOf(const std::string& hostDirectory, const std::string& hostName) const;
  void forget(const std::string& hostDirectory);
  // Every watched listing goes, and the folder it held open with it.
  void forgetWatched();
  // For tests: every folder goes by its time stamps, as where the host reports no changes.
  void watchNothing() { watching_ = false; }
  // Around a change the program makes in a directory: true when its listing was current just
  // before, then the change applied to it (else the listing goes). In between, each host call
  // that changed the folder's names is told (ownChange); a watched listing stays only when the
  // reports that came are exactly those of these calls, none of anyone else's.
  enum class NameChange { Added, Removed, Renamed };
  bool beforeChange(const std::string& hostDirectory);
  void ownChange(const std::string& hostDirectory, NameChange change);
  void afterChange(const std::string& hostDirectory, bool current, const std::string& added,
                   const std::string& removed, const std::string& alsoAdded = {});

 private:
  void drop(std::map<std::string, Listing>::iterator listing);

  std::map<std::string, Listing> listings_;
  size_t watched_ = 0;
  bool watching_ = true;
  sig_atomic_t lostSeen_ = 0;  // reports lost (an overflowed signal queue) when last looked
  uint64_t nextGeneration_ = 1;
};

}  // namespace pc98
