#include "machine/files/directory_listings.h"

#include <dirent.h>
#include <linux/magic.h>
#include <sys/inotify.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace pc98 {

namespace {

constexpr int64_t SETTLED_NS = 50'000'000;  // longer than any file system's clock tick
constexpr size_t MOST_WATCHED = 256;        // folders watched at once; the rest go by time stamps
constexpr uint32_t NAMES_CHANGED = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
constexpr uint32_t FOLDER_GONE = IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED;

int64_t nanoseconds(const struct timespec& t) {
  return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

int64_t nowNanoseconds() {
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  return nanoseconds(now);
}

// File systems whose every change of a folder's names goes through this kernel, and so is
// reported: not those of a network or of a user-space server, whose other clients change names
// unseen.
bool reportsEveryChange(const struct statfs& info) {
  switch (static_cast<unsigned long>(info.f_type)) {
    case EXT4_SUPER_MAGIC:  // also ext2 and ext3
    case TMPFS_MAGIC:
    case RAMFS_MAGIC:
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case F2FS_SUPER_MAGIC:
      return true;
    default:
      return false;
  }
}

}  // namespace

DirectoryListings::~DirectoryListings() {
  if (inotify_ >= 0) close(inotify_);
}

bool DirectoryListings::Listing::isCurrent(const struct stat& info) const {
  if (info.st_dev != device || info.st_ino != inode) return false;
  if (watch >= 0) return true;  // its changes have been applied
  if (nanoseconds(info.st_mtim) != nanoseconds(changed)) return false;
  // A listing brought up to date by the program's own changes serves only while they go on: a
  // change by someone else within the same clock tick is found by the next read.
  return !ownChanges || nowNanoseconds() - nanoseconds(changed) <= SETTLED_NS;
}

const DirectoryListings::Listing* DirectoryListings::currentAt(const std::string& hostDirectory,
                                                               const struct stat& info) {
  applyReportedChanges();
  auto listing = listings_.find(hostDirectory);
  if (listing == listings_.end() || !listing->second.isCurrent(info)) return nullptr;
  return &listing->second;
}

int DirectoryListings::watchBeforeReading(const std::string& hostDirectory, int fd) {
  if (inotify_ == -2 || watched_.size() >= MOST_WATCHED) return -1;
  struct statfs system {};
  if (fstatfs(fd, &system) != 0 || !reportsEveryChange(system)) return -1;
  if (inotify_ == -1) {
    inotify_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify_ < 0) {
      inotify_ = -2;
      return -1;
    }
  }
  const int watch = inotify_add_watch(inotify_, hostDirectory.c_str(),
                                      NAMES_CHANGED | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR);
  if (watch < 0) return -1;
  auto [first, last] = watched_.equal_range(watch);
  if (std::none_of(first, last, [&](const auto& entry) { return entry.second == hostDirectory; }))
    watched_.emplace(watch, hostDirectory);
  return watch;
}

uint64_t DirectoryListings::keep(const std::string& hostDirectory, const struct stat& info,
                                 int watch, const std::vector<std::string>& names,
                                 const std::vector<uint8_t>& types) {
  if (watch < 0 && nowNanoseconds() - nanoseconds(info.st_mtim) <= SETTLED_NS) {
    listings_.erase(hostDirectory);
    return 0;
  }
  const uint64_t generation = nextGeneration_++;
  Listing& listing = listings_[hostDirectory];
  listing = {info.st_dev, info.st_ino, info.st_mtim, false, generation, watch, names, types};
  if (listing.types.size() != names.size()) listing.types.assign(names.size(), DT_UNKNOWN);
  return generation;
}

uint8_t DirectoryListings::typeOf(const std::string& hostDirectory,
                                  const std::string& hostName) const {
  auto listing = listings_.find(hostDirectory);
  if (listing == listings_.end()) return DT_UNKNOWN;
  const std::vector<std::string>& names = listing->second.names;
  auto at = std::lower_bound(names.begin(), names.end(), hostName);
  if (at == names.end() || *at != hostName) return DT_UNKNOWN;
  return listing->second.types[static_cast<size_t>(at - names.begin())];
}

void DirectoryListings::forget(const std::string& hostDirectory) {
  listings_.erase(hostDirectory);
}

void DirectoryListings::applyReportedChanges() {
  if (inotify_ < 0) return;
  alignas(struct inotify_event) char buffer[16384];
  for (;;) {
    const ssize_t length = read(inotify_, buffer, sizeof buffer);
    if (length <= 0) break;  // nothing more reported (EAGAIN)
    for (ssize_t at = 0; at < length;) {
      const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
      if (event->mask & IN_Q_OVERFLOW) {
        // Changes were lost: every watched listing is read again.
        std::erase_if(listings_, [](const auto& entry) { return entry.second.watch >= 0; });
        continue;
      }
      if (event->mask & FOLDER_GONE) {
        forgetWatched(event->wd);
        if (event->mask & IN_IGNORED) watched_.erase(event->wd);
        continue;
      }
      if (!(event->mask & NAMES_CHANGED) || event->len == 0) continue;
      const std::string name = event->name;  // NUL-padded to its length
      auto [first, last] = watched_.equal_range(event->wd);
      for (auto entry = first; entry != last; ++entry) {
        auto listing = listings_.find(entry->second);
        if (listing == listings_.end() || listing->second.watch != event->wd) continue;
        std::vector<std::string>& names = listing->second.names;
        std::vector<uint8_t>& types = listing->second.types;
        auto place = std::lower_bound(names.begin(), names.end(), name);
        const auto typeAt = types.begin() + (place - names.begin());
        const bool listed = place != names.end() && *place == name;
        if (event->mask & (IN_CREATE | IN_MOVED_TO)) {
          // A name that came (or came again) is of a type not known yet, but for a folder.
          const uint8_t type = event->mask & IN_ISDIR ? DT_DIR : DT_UNKNOWN;
          if (listed) {
            *typeAt = type;
            continue;  // the same names
          }
          names.insert(place, name);
          types.insert(typeAt, type);
        } else {
          if (!listed) continue;
          names.erase(place);
          types.erase(typeAt);
        }
        listing->second.generation = nextGeneration_++;
      }
    }
  }
}

void DirectoryListings::forgetWatched(int watch) {
  auto [first, last] = watched_.equal_range(watch);
  for (auto entry = first; entry != last; ++entry) {
    auto listing = listings_.find(entry->second);
    if (listing != listings_.end() && listing->second.watch == watch) listings_.erase(listing);
  }
}

bool DirectoryListings::beforeChange(const std::string& hostDirectory) {
  auto listing = listings_.find(hostDirectory);
  if (listing == listings_.end()) return false;
  if (listing->second.watch >= 0) {
    // Looked up in this same DOS call; what changed since is applied with the change's own event.
    return true;
  }
  struct stat info {};
  if (stat(hostDirectory.c_str(), &info) == 0 && listing->second.isCurrent(info)) return true;
  listings_.erase(listing);
  return false;
}

void DirectoryListings::afterChange(const std::string& hostDirectory, bool current,
                                    const std::string& added, const std::string& removed) {
  auto listing = listings_.find(hostDirectory);
  if (listing == listings_.end()) return;
  struct stat info {};
  if (!current) {
    listings_.erase(listing);
    return;
  }
  // A watched listing takes the change from its event, in order with everyone else's.
  if (listing->second.watch >= 0) return;
  if (stat(hostDirectory.c_str(), &info) != 0) {
    listings_.erase(listing);
    return;
  }
  std::vector<std::string>& names = listing->second.names;
  std::vector<uint8_t>& types = listing->second.types;
  if (!removed.empty()) {
    auto at = std::lower_bound(names.begin(), names.end(), removed);
    if (at != names.end() && *at == removed) {
      types.erase(types.begin() + (at - names.begin()));
      names.erase(at);
    }
  }
  if (!added.empty()) {
    auto at = std::lower_bound(names.begin(), names.end(), added);
    const auto typeAt = types.begin() + (at - names.begin());
    if (at == names.end() || *at != added) {
      types.insert(typeAt, DT_UNKNOWN);
      names.insert(at, added);
    } else {
      *typeAt = DT_UNKNOWN;
    }
  }
  listing->second.changed = info.st_mtim;
  listing->second.ownChanges = true;
  listing->second.generation = nextGeneration_++;
}

}  // namespace pc98
