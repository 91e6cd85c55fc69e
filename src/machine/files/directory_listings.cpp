#include "machine/files/directory_listings.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/resource.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>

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

// The reports one change of each kind (NameChange's order) makes on this kernel: a rename makes
// two or three, as the kernel's version has it. Counted once, on a folder of the program's own
// that nobody else can change; null where that cannot be done, and then a change the program
// makes in a watched folder makes its listing go.
const std::array<int, 3>* reportsPerChange() {
  static const std::optional<std::array<int, 3>> counts =
      []() -> std::optional<std::array<int, 3>> {
    const int signal = reportSignal();
    const char* temporary = std::getenv("TMPDIR");
    std::string folder =
        std::string(temporary != nullptr && temporary[0] == '/' ? temporary : "/tmp") +
        "/.kiva-reports-XXXXXX";
    if (signal == 0 || mkdtemp(folder.data()) == nullptr) return std::nullopt;
    const std::string first = folder + "/a", second = folder + "/b";
    std::optional<std::array<int, 3>> result;
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0 && fd < LOWEST_UNWATCHED_FD && fcntl(fd, F_SETSIG, signal) == 0 &&
        fcntl(fd, F_NOTIFY, NAMES_CHANGED | DN_MULTISHOT) == 0) {
      // A report is taken as the call that made it returns.
      auto reportsOf = [fd](bool changed) {
        return changed ? static_cast<int>(changesReported[static_cast<size_t>(fd)]) : -1;
      };
      const int start = reportsOf(true);
      const int file = open(first.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      const int created = reportsOf(file >= 0 && close(file) == 0);
      const int renamed = reportsOf(rename(first.c_str(), second.c_str()) == 0);
      const int removed = reportsOf(unlink(second.c_str()) == 0);
      if (start < created && created < renamed && renamed < removed) {
        result = std::array<int, 3>{created - start, removed - renamed, renamed - created};
      }
    }
    if (fd >= 0) close(fd);
    unlink(first.c_str());
    unlink(second.c_str());
    rmdir(folder.c_str());
    return result;
  }();
  return counts ? &*counts : nullptr;
}

void closeCheck(DirectoryListings::Listing& listing) {
  if (listing.check >= 0) close(listing.check);
  listing.check = -1;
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
  for (auto& [directory, listing] : listings_) {
    if (listing.watch >= 0) close(listing.watch);
    closeCheck(listing);
  }
}

bool DirectoryListings::Listing::isCurrent(const struct stat& info) const {
  if (info.st_dev != device || info.st_ino != inode) return false;
  if (watch >= 0) return changesReported[static_cast<size_t>(watch)] == reported;
  if (nanoseconds(info.st_ctim) != nanoseconds(changed)) return false;
  // A listing brought up to date by the program's own changes serves only while they go on: a
  // change by someone else within the same clock tick is found by the next read.
  return !ownChanges || nowNanoseconds() - nanoseconds(changed) <= SETTLED_NS;
}

void DirectoryListings::drop(std::map<std::string, Listing>::iterator listing) {
  if (listing->second.watch >= 0) {
    close(listing->second.watch);
    --watched_;
  }
  closeCheck(listing->second);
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
  if (watch.fd < 0 && nowNanoseconds() - nanoseconds(info.st_ctim) <= SETTLED_NS) return nullptr;
  Listing& listing = listings_[hostDirectory];
  listing.device = info.st_dev;
  listing.inode = info.st_ino;
  listing.changed = info.st_ctim;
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
  Listing& kept = listing->second;
  if (kept.watch >= 0) {
    // The watch reports only the first change, which will be the program's own: from now on a
    // second descriptor of the folder counts every report, so that the change's own are told
    // from anyone else's.
    closeCheck(kept);
    const int check = reportsPerChange() != nullptr
                          ? openat(kept.watch, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                          : -1;
    if (check >= 0 && check < watchableDescriptors() &&
        fcntl(check, F_SETSIG, reportSignal()) == 0 &&
        fcntl(check, F_NOTIFY, NAMES_CHANGED | DN_MULTISHOT) == 0) {
      kept.check = check;
      kept.checkedFrom = changesReported[static_cast<size_t>(check)];
      kept.ownReports = 0;
    } else if (check >= 0) {
      close(check);
    }
    // Its identity was asked in this same DOS call; its names are current while nothing was
    // reported since.
    if (kept.check >= 0 && reportsLost == lostSeen_ &&
        changesReported[static_cast<size_t>(kept.watch)] == kept.reported) {
      return true;
    }
  } else {
    struct stat info {};
    if (stat(hostDirectory.c_str(), &info) == 0 && listing->second.isCurrent(info)) return true;
  }
  drop(listing);
  return false;
}

void DirectoryListings::ownChange(const std::string& hostDirectory, NameChange change) {
  auto listing = listings_.find(hostDirectory);
  if (listing == listings_.end() || listing->second.check < 0) return;
  listing->second.ownReports += (*reportsPerChange())[static_cast<size_t>(change)];
}

void DirectoryListings::afterChange(const std::string& hostDirectory, bool current,
                                    const std::string& added, const std::string& removed,
                                    const std::string& alsoAdded) {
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
  for (const std::string* name : {&added, &alsoAdded}) {
    if (name->empty()) continue;
    auto at = std::lower_bound(names.begin(), names.end(), *name);
    const auto typeAt = types.begin() + (at - names.begin());
    if (at == names.end() || *at != *name) {
      types.insert(typeAt, DT_UNKNOWN);
      names.insert(at, *name);
    } else {
      *typeAt = DT_UNKNOWN;
    }
  }
  listing->second.generation = nextGeneration_++;
  if (watched) {
    // Each report comes as the call that made it returns (the signal is taken before the
    // program goes on). The watch is armed again for the next change; until then the check
    // counted every report, which must be the program's own and no more.
    Listing& kept = listing->second;
    kept.reported = changesReported[static_cast<size_t>(kept.watch)];
    const bool armed = fcntl(kept.watch, F_NOTIFY, NAMES_CHANGED) == 0;
    const bool ownAlone =
        kept.check >= 0 && reportsLost == lostSeen_ &&
        changesReported[static_cast<size_t>(kept.check)] - kept.checkedFrom == kept.ownReports;
    closeCheck(kept);
    if (!armed || !ownAlone) drop(listing);
    return;
  }
  listing->second.changed = info.st_ctim;
  listing->second.ownChanges = true;
}

}  // namespace pc98
