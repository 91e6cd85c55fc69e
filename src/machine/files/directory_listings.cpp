#include "machine/files/directory_listings.h"

#include <algorithm>

namespace pc98 {

namespace {

constexpr int64_t SETTLED_NS = 50'000'000;  // longer than any file system's clock tick

int64_t nanoseconds(const struct timespec& t) {
  return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

int64_t nowNanoseconds() {
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  return nanoseconds(now);
}

}  // namespace

bool DirectoryListings::Listing::isCurrent(const struct stat& info) const {
  if (info.st_dev != device || info.st_ino != inode ||
      nanoseconds(info.st_mtim) != nanoseconds(changed)) {
    return false;
  }
  // A listing brought up to date by the program's own changes serves only while they go on: a
  // change by someone else within the same clock tick is found by the next read.
  return !ownChanges || nowNanoseconds() - nanoseconds(changed) <= SETTLED_NS;
}

const DirectoryListings::Listing* DirectoryListings::currentAt(const std::string& hostDirectory,
                                                               const struct stat& info) const {
  auto listing = listings_.find(hostDirectory);
  if (listing == listings_.end() || !listing->second.isCurrent(info)) return nullptr;
  return &listing->second;
}

uint64_t DirectoryListings::keep(const std::string& hostDirectory, const struct stat& info,
                                 const std::vector<std::string>& names) {
  if (nowNanoseconds() - nanoseconds(info.st_mtim) <= SETTLED_NS) {
    listings_.erase(hostDirectory);
    return 0;
  }
  const uint64_t generation = nextGeneration_++;
  listings_[hostDirectory] = {info.st_dev, info.st_ino, info.st_mtim, false, generation, names};
  return generation;
}

bool DirectoryListings::beforeChange(const std::string& hostDirectory) {
  auto listing = listings_.find(hostDirectory);
  struct stat info {};
  if (listing == listings_.end()) return false;
  if (stat(hostDirectory.c_str(), &info) == 0 && listing->second.isCurrent(info)) return true;
  listings_.erase(listing);
  return false;
}

void DirectoryListings::afterChange(const std::string& hostDirectory, bool current,
                                    const std::string& added, const std::string& removed) {
  auto listing = listings_.find(hostDirectory);
  if (listing == listings_.end()) return;
  struct stat info {};
  if (!current || stat(hostDirectory.c_str(), &info) != 0) {
    listings_.erase(listing);
    return;
  }
  std::vector<std::string>& names = listing->second.names;
  if (!removed.empty()) {
    auto at = std::lower_bound(names.begin(), names.end(), removed);
    if (at != names.end() && *at == removed) names.erase(at);
  }
  if (!added.empty()) {
    auto at = std::lower_bound(names.begin(), names.end(), added);
    if (at == names.end() || *at != added) names.insert(at, added);
  }
  listing->second.changed = info.st_mtim;
  listing->second.ownChanges = true;
  listing->second.generation = nextGeneration_++;
}

}  // namespace pc98
