#include "machine/files/directory_listings.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/resource.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>

namespace pc98 {

namespace {

constexpr int64_t SETTLED_NS = 50'000'000;  // longer than any file system's clock tick
constexpr size_t MOST_WATCHED = 16;         // folders held open at once; the rest go by time stamps
constexpr int LOWEST_UNWATCHED_FD = 1024;
// The changes a watch reports. Once: the first report makes the listing stale, and a busy folder
// then sends nothing more (each report would wake a program waiting for keys, and while it is
// stopped pile up in the user's queue of signals) until a new listing, or the program's own
// change applied to this one, arms it again.
constexpr int NAMES_CHANGED = DN_CREATE | DN_DELETE | DN_RENAME;

// Descriptors above this are not spent on watching: half of those the process may have, so that
// DOS handles and child programs find theirs.
int watchableDescriptors() {
  static const int most = [] {
    struct rlimit limit {};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
      return LOWEST_UNWATCHED_FD;
    }
    return static_cast<int>(std::min<rlim_t>(limit.rlim_cur / 2, LOWEST_UNWATCHED_FD));
  }();
  return most;
}

// Changes reported per descriptor, counted by the signal handler; reports lost to an overflowed
// signal queue (the kernel sends SIGIO instead then).
std::array<volatile sig_atomic_t, LOWEST_UNWATCHED_FD> changesReported{};
volatile sig_atomic_t reportsLost = 0;

void noteFolderChanged(int, siginfo_t* info, void*) {
  if (info->si_fd >= 0 && info->si_fd < LOWEST_UNWATCHED_FD) {
    changesReported[static_cast<size_t>(info->si_fd)] = changesReported[info->si_fd] + 1;
  } else {
    reportsLost = reportsLost + 1;
  }
}

void noteReportsLost(int) {
  reportsLost = reportsLost + 1;
}

// The signal of the reports, once handled; 0 where it cannot be.
int reportSignal() {
  static const int signal = [] {
    struct sigaction changed {
    }, lost{};
    changed.sa_sigaction = noteFolderChanged;
    changed.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&changed.sa_mask);
    lost.sa_handler = noteReportsLost;
    lost.sa_flags = SA_RESTART;
    sigemptyset(&lost.sa_mask);
    const int number = SIGRTMIN;
    if (sigaction(number, &changed, nullptr) != 0 || sigaction(SIGIO, &lost, nullptr) != 0) {
      return 0;
    }
    return number;
  }();
  // A report held back by a mask (one the program was started with) would never be counted.
  sigset_t reports;
  sigemptyset(&reports);
  sigaddset(&reports, signal);
  sigaddset(&reports, SIGIO);
  if (signal != 0 && sigprocmask(SIG_UNBLOCK, &reports, nullptr) != 0) return 0;
  return signal;
}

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
// unreported.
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
  for (const auto& [directory, listing] : listings_) {
    if (listing.watch >= 0) close(listing.watch);
  }
}

bool DirectoryListings::Listing::isCurrent(const struct stat& info) const {
  if (info.st_dev != device || info.st_ino != inode) return false;
  if (watch >= 0) return changesReported[static_cast<size_t>(watch)] == reported;
  if (nanoseconds(info.st_mtim) != nanoseconds(changed)) return false;
  // A listing brought up to date by the program's own changes serves only while they go on: a
  // change by someone else within the same clock tick is found by the next read.
  return !ownChanges || nowNanoseconds() - nanoseconds(changed) <= SETTLED_NS;
}

void DirectoryListings::drop(std::map<std::string, Listing>::iterator listing) {
  if (listing->second.watch >= 0) {
    close(listing->second.watch);
    --watched_;
  }
  listings_.erase(listing);
}

const DirectoryListings::Listing* DirectoryListings::currentAt(const std::string& hostDirectory,
                                                               const struct stat& info) {
  if (reportsLost != lostSeen_) {
    // Changes went unreported: every watched listing is read again.
    lostSeen_ = reportsLost;
    forgetWatched();
  }
  auto listing = listings_.find(hostDirectory);
  if (listing == listings_.end() || !listing->second.isCurrent(info)) return nullptr;
  return &listing->second;
}

DirectoryListings::Watch DirectoryListings::watchBeforeReading(int fd) {
  if (!watching_ || watched_ >= MOST_WATCHED || fd >= watchableDescriptors()) return {};
  struct statfs system {};
  if (fstatfs(fd, &system) != 0 || !reportsEveryChange(system)) return {};
  const int signal = reportSignal();
  if (signal == 0 || fcntl(fd, F_SETSIG, signal) != 0 || fcntl(fd, F_NOTIFY, NAMES_CHANGED) != 0) {
    return {};
  }
  return {fd, changesReported[static_cast<size_t>(fd)]};
}

const DirectoryListings::Listing* DirectoryListings::keep(const std::string& hostDirectory,
                                                          const struct stat& info, Watch watch,
                                                          std::vector<std::string>&& names,
                                                          std::vector<uint8_t>&& types) {
  auto old = listings_.find(hostDirectory);
  if (old != listings_.end()) drop(old);
  if (watch.fd < 0 && nowNanoseconds() - nanoseconds(info.st_mtim) <= SETTLED_NS) return nullptr;
  Listing& listing = listings_[hostDirectory];
  listing.device = info.st_dev;
  listing.inode = info.st_ino;
  listing.changed = info.st_mtim;
  listing.generation = nextGeneration_++;
  listing.watch = watch.fd;
  listing.reported = watch.reported;
  listing.names = std::move(names);
  listing.types = std::move(types);
  if (listing.types.size() != listing.names.size()) {
    listing.types.assign(listing.names.size(), DT_UNKNOWN);
  }
  if (watch.fd >= 0) ++watched_;
  return &listing;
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

void DirectoryListings::forgetWatched() {
  for (auto listing = listings_.begin(); listing != listings_.end();) {
    auto next = std::next(listing);
    if (listing->second.watch >= 0) drop(listing);
    listing = next;
  }
}

void DirectoryListings::forget(const std::string& hostDirectory) {
  auto listing = listings_.find(hostDirectory);
  if (listing != listings_.end()) drop(listing);
}

bool DirectoryListings::beforeChange(const std::string& hostDirectory) {
  auto listing = listings_.find(hostDirectory);
  if (listing == listings_.end()) return false;
  if (listing->second.watch >= 0) {
    // Its identity was asked in this same DOS call; its names are current while nothing was
    // reported since.
    if (reportsLost == lostSeen_ &&
        changesReported[static_cast<size_t>(listing->second.watch)] == listing->second.reported) {
      return true;
    }
  } else {
    struct stat info {};
    if (stat(hostDirectory.c_str(), &info) == 0 && listing->second.isCurrent(info)) return true;
  }
  drop(listing);
  return false;
}

void DirectoryListings::afterChange(const std::string& hostDirectory, bool current,
                                    const std::string& added, const std::string& removed) {
  auto listing = listings_.find(hostDirectory);
  if (listing == listings_.end()) return;
  struct stat info {};
  const bool watched = listing->second.watch >= 0;
  if (!current || (!watched && stat(hostDirectory.c_str(), &info) != 0)) {
    drop(listing);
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
  listing->second.generation = nextGeneration_++;
  if (watched) {
    // The change's own report came as it returned (the signal is taken before the program goes
    // on): it is this change. The watch is armed again for the next one.
    listing->second.reported = changesReported[static_cast<size_t>(listing->second.watch)];
    if (fcntl(listing->second.watch, F_NOTIFY, NAMES_CHANGED) != 0) drop(listing);
    return;
  }
  listing->second.changed = info.st_mtim;
  listing->second.ownChanges = true;
}

}  // namespace pc98
