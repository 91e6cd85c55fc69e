// DosFiles: DOS paths taken apart and resolved to host paths, and the DOS names of host entries.
#include "machine/files/dos_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "machine/files/dos_file_support.h"

namespace pc98 {

namespace {

// Splits a Shift-JIS path on '\' and '/' that are not the second byte of a pair.
std::vector<std::string> splitDosPath(const std::string& path, bool& trailingSeparator) {
  std::vector<std::string> parts;
  std::string part;
  trailingSeparator = false;
  for (size_t i = 0; i < path.size(); ++i) {
    uint8_t b = static_cast<uint8_t>(path[i]);
    if (isShiftJisLead(b) && i + 1 < path.size()) {
      part += path.substr(i, 2);
      ++i;
      trailingSeparator = false;
    } else if (isSeparator(b)) {
      if (!part.empty()) parts.push_back(part);
      part.clear();
      trailingSeparator = true;
    } else {
      part += static_cast<char>(b);
      trailingSeparator = false;
    }
  }
  if (!part.empty()) parts.push_back(part);
  return parts;
}

}  // namespace

uint16_t DosFiles::parsePath(const std::string& dosPath, DosPath& out) {
  std::string rest = dosPath;
  // Trailing blanks are not part of a DOS name.
  while (!rest.empty() && rest.back() == ' ') rest.pop_back();
  out = DosPath{};
  out.drive = drives_.current();
  if (rest.size() >= 2 && rest[1] == ':' && std::isalpha(static_cast<uint8_t>(rest[0]))) {
    out.drive = std::toupper(static_cast<uint8_t>(rest[0])) - 'A';
    rest = rest.substr(2);
  }
  Drive* drive = drives_.byNumber(out.drive);
  if (drive == nullptr) return DOS_PATH_NOT_FOUND;
  bool absolute = !rest.empty() && isSeparator(static_cast<uint8_t>(rest[0]));
  bool trailingSeparator = false;
  std::vector<std::string> parts = splitDosPath(rest, trailingSeparator);
  std::vector<std::string> names = absolute ? std::vector<std::string>{} : drive->currentPath;
  bool endsInDirectory = trailingSeparator || parts.empty();
  for (size_t i = 0; i < parts.size(); ++i) {
    std::string part = upperDosName(parts[i]);
    // A final dot after a name without an extension is no extension: NOTES. is NOTES.
    if (part.size() > 1 && part.find('.') == part.size() - 1) part.pop_back();
    if (part == ".") {
      if (i + 1 == parts.size()) endsInDirectory = true;
      continue;
    }
    if (part == "..") {
      if (names.empty()) return DOS_PATH_NOT_FOUND;
      names.pop_back();
      if (i + 1 == parts.size()) endsInDirectory = true;
      continue;
    }
    names.push_back(part);
  }
  if (!endsInDirectory && !names.empty()) {
    out.name = names.back();
    names.pop_back();
  }
  out.directory = names;
  return 0;
}

DirectoryNames* DosFiles::namesOf(const std::string& hostDirectory, int drive, uint16_t& dosError) {
  return namesFor(hostDirectory, drive, {}, dosError);
}

// The folder listings an open, change and save of a text in its folder makes: one. The command
// line's file is named from its folder's names as read (its natural name goes to the first of
// the names that differ from it only in case, which only the names show), and that listing is
// kept while the kernel reports no change of the folder (directory_listings.h). Every later
// call finds the text's own name by a look at its entry (a name given earlier in the run stays
// with it), and the names no entry has yet (the backup's, the temporary file's: they must be
// nobody's before they are made) in the kept listing, which takes the save's own changes as
// they are made. The folder is read again only when someone else changed its names in between,
// or, where its changes are not reported, while its time stamp is younger than 50 ms; a folder
// nobody named in full is never named in full for a save. The folders on the way to the
// program are not read for HELP.COM until F10 runs it (programDosPath).
DirectoryNames* DosFiles::namesFor(const std::string& hostDirectory, int drive,
                                   std::initializer_list<std::string> dosNames,
                                   uint16_t& dosError) {
  ListedNames hostNames;
  DirectoryNames& names = names_.directory(hostDirectory);
  entriesSeen_.clear();
  folderListed_.clear();
  // Names given earlier in the run stay with their entries while those are there, whatever
  // else the folder holds: a look at each entry finds it without the folder's names (the text's
  // own name in every call of a save). A held name is not there for DOS.
  // The statuses taken stay for the services that ask them, also where others of the names
  // must be looked up in the folder's names.
  bool given = dosNames.size() > 0;
  for (const std::string& dosName : dosNames) {
    const DirectoryNames::Entry* entry = names.givenEntry(dosName);
    if (entry == nullptr) {
      given = false;
      continue;
    }
    const std::string hostPath = joinHost(hostDirectory, entry->hostName);
    struct stat info {};
    bool there = false;
    if (!host(HostCall::ListDirectory, drive, dosError, [&] {
          there = lstat(hostPath.c_str(), &info) == 0;
          return true;  // any failure: the folder's names tell
        })) {
      return nullptr;
    }
    if (there && !heldNames_.holds(hostDirectory, entry->hostName, info)) {
      entriesSeen_.emplace_back(hostPath, info);
    } else {
      given = false;
    }
  }
  if (given) return &names;
  uint64_t generation = 0;
  if (!listDirectory(hostDirectory, drive, hostNames, dosError, names.listingGeneration,
                     &generation)) {
    return nullptr;
  }
  folderListed_ = hostDirectory;
  if (generation != 0 && generation == names.listingGeneration) return &names;  // as named
  // A folder nobody named in full yet is looked up name by name where it can be: a save beside
  // thousands of files names none of them.
  bool answered = dosNames.size() > 0;
  for (const std::string& dosName : dosNames) {
    if (answered) names.claimByDosName(dosName, hostNames.all(), answered, hostNames.hidden);
  }
  if (!answered) {
    names.update(hostNames.take());
    names.listingGeneration = generation;
  }
  return &names;
}

bool DosFiles::listedAsRegularFile(const std::string& hostDirectory,
                                   const std::string& hostName) const {
  if (const struct stat* seen = statusSeenInLookup(joinHost(hostDirectory, hostName))) {
    return S_ISREG(seen->st_mode);
  }
  return folderListed_ == hostDirectory && listings_.typeOf(hostDirectory, hostName) == DT_REG;
}

const struct stat* DosFiles::statusSeenInLookup(const std::string& hostPath) const {
  for (const auto& [path, info] : entriesSeen_) {
    if (path == hostPath) return &info;
  }
  return nullptr;
}

bool DosFiles::entryStatus(int drive, const std::string& hostPath, struct stat& info,
                           uint16_t& dosError, bool* exists) {
  if (exists != nullptr) *exists = true;
  if (const struct stat* seen = statusSeenInLookup(hostPath)) {
    info = *seen;
    return true;
  }
  return host(HostCall::Status, drive, dosError, [&] {
    if (lstat(hostPath.c_str(), &info) == 0) return true;
    if (exists == nullptr || errno != ENOENT) return false;
    *exists = false;
    return true;
  });
}

std::vector<std::string> DosFiles::ListedNames::take() const {
  if (hidden.empty()) return *kept;
  std::vector<std::string> names;
  names.reserve(kept->size());
  std::set_difference(kept->begin(), kept->end(), hidden.begin(), hidden.end(),
                      std::back_inserter(names));
  return names;
}

namespace {

// Sorts a folder's names as read, and their types with them: by the first eight bytes as one
// number, then by the rest, which costs a fraction of comparing strings throughout.
void sortListed(std::vector<std::string>& names, std::vector<uint8_t>& types) {
  struct Key {
    uint64_t head;
    uint32_t index;
  };
  std::vector<Key> keys(names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    uint64_t head = 0;
    const std::string& name = names[i];
    for (size_t b = 0; b < 8; ++b) {
      head = head << 8 | (b < name.size() ? static_cast<uint8_t>(name[b]) : 0);
    }
    keys[i] = {head, static_cast<uint32_t>(i)};
  }
  std::sort(keys.begin(), keys.end(), [&](const Key& a, const Key& b) {
    if (a.head != b.head) return a.head < b.head;
    const std::string& x = names[a.index];
    const std::string& y = names[b.index];
    // Equal first bytes, and no name holds a NUL: the shorter one, or the rest, decides.
    return x.size() > 8 && y.size() > 8 ? x.compare(8, std::string::npos, y, 8) < 0
                                        : x.size() < y.size();
  });
  // Each name to its place in turn, without a second vector of them.
  std::vector<uint32_t> from(keys.size());
  for (size_t i = 0; i < keys.size(); ++i) from[i] = keys[i].index;
  for (size_t start = 0; start < from.size(); ++start) {
    if (from[start] == start) continue;
    std::string name = std::move(names[start]);
    const uint8_t type = types[start];
    size_t at = start;
    while (from[at] != start) {
      const size_t next = from[at];
      names[at] = std::move(names[next]);
      types[at] = types[next];
      from[at] = static_cast<uint32_t>(at);
      at = next;
    }
    names[at] = std::move(name);
    types[at] = type;
    from[at] = static_cast<uint32_t>(at);
  }
}

}  // namespace

bool DosFiles::listDirectory(const std::string& hostDirectory, int drive, ListedNames& hostNames,
                             uint16_t& dosError, uint64_t knownGeneration, uint64_t* generation) {
  uint64_t served = 0;
  bool unchanged = false;
  bool ok = host(HostCall::ListDirectory, drive, dosError, [&] {
    hostNames.kept = nullptr;
    served = 0;
    struct stat info {};
    const bool known = stat(hostDirectory.c_str(), &info) == 0;
    if (known) {
      if (const DirectoryListings::Listing* listing = listings_.currentAt(hostDirectory, info)) {
        served = listing->generation;
        // The caller named this very listing already: nothing to give.
        unchanged = knownGeneration != 0 && served == knownGeneration;
        hostNames.kept = &listing->names;
        return true;
      }
    }
    // Read with getdents64 itself: opendir would ask the folder's status again.
    const int fd = open(hostDirectory.c_str(), O_RDONLY | O_NONBLOCK | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const DirectoryListings::Watch watch =
        known ? listings_.watchBeforeReading(fd) : DirectoryListings::Watch{};
    alignas(struct dirent64) char buffer[32768];
    std::vector<std::string> names;
    std::vector<uint8_t> types;
    // Room for every entry the folder's size allows (an entry takes at least 12 bytes there),
    // up to a bound: growing by doublings would copy the names and touch fresh memory again and
    // again. Room not used is never touched.
    constexpr size_t MOST_ROOM = 1 << 17;
    const size_t room =
        known ? std::min(static_cast<size_t>(info.st_size) / 12 + 16, MOST_ROOM) : 64;
    names.reserve(room);
    types.reserve(room);
    ssize_t length = 0;
    while ((length = getdents64(fd, buffer, sizeof buffer)) > 0) {
      for (ssize_t at = 0; at < length;) {
        const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
        at += entry->d_reclen;
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
        names.emplace_back(name);
        types.push_back(entry->d_type);
      }
    }
    const int error = length < 0 ? errno : 0;
    if (error != 0 || watch.fd < 0) close(fd);  // a watched folder stays open with its listing
    errno = error;
    if (error != 0) return false;
    sortListed(names, types);
    const DirectoryListings::Listing* listing =
        known ? listings_.keep(hostDirectory, info, watch, std::move(names), std::move(types))
              : nullptr;
    if (listing == nullptr) {
      listings_.forget(hostDirectory);
      hostNames.own = std::move(names);
      hostNames.kept = &hostNames.own;
    } else {
      served = listing->generation;
      hostNames.kept = &listing->names;
    }
    return true;
  });
  if (generation != nullptr) *generation = ok ? served : 0;
  // Names held for files renamed away are not there for DOS.
  hostNames.hidden.clear();
  if (ok && !unchanged && heldNames_.anyIn(hostDirectory)) {
    for (const std::string& held : heldNames_.namesIn(hostDirectory)) {
      if (std::binary_search(hostNames.kept->begin(), hostNames.kept->end(), held) &&
          heldNames_.holds(hostDirectory, held)) {
        hostNames.hidden.push_back(held);
      }
    }
  }
  if (!ok && dosError == DOS_FILE_NOT_FOUND) dosError = DOS_PATH_NOT_FOUND;
  return ok;
}

uint16_t DosFiles::hostDirectoryOf(int number, const std::vector<std::string>& directory,
                                   std::string& hostDirectory) {
  if (uint16_t error = checkDriveRoot(number)) {
    return error == DOS_INVALID_DRIVE ? static_cast<uint16_t>(DOS_PATH_NOT_FOUND) : error;
  }
  hostDirectory = drives_.byNumber(number)->hostRoot;
  for (const std::string& dosName : directory) {
    uint16_t error = 0;
    DirectoryNames* names = namesFor(hostDirectory, number, {dosName}, error);
    if (names == nullptr) return error;
    const DirectoryNames::Entry* entry = names->findByDosName(dosName);
    if (entry == nullptr) return DOS_PATH_NOT_FOUND;
    std::string next = joinHost(hostDirectory, entry->hostName);
    struct stat info {};
    const struct stat* seen = statusSeenInLookup(next);
    if (seen == nullptr || !S_ISDIR(seen->st_mode)) {
      if (stat(next.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return DOS_PATH_NOT_FOUND;
    }
    hostDirectory = next;
  }
  return 0;
}

uint16_t DosFiles::hostPathOf(const std::string& dosPath, std::string& hostPath) {
  DosPath path;
  if (uint16_t error = parsePath(dosPath, path)) return error;
  std::string directory;
  if (uint16_t error = hostDirectoryOf(path.drive, path.directory, directory)) return error;
  if (path.name.empty()) {
    hostPath = directory;
    return 0;
  }
  uint16_t error = 0;
  DirectoryNames* names = namesFor(directory, path.drive, {path.name}, error);
  if (names == nullptr) return error;
  const DirectoryNames::Entry* entry = names->findByDosName(path.name);
  if (entry == nullptr) return DOS_FILE_NOT_FOUND;
  hostPath = joinHost(directory, entry->hostName);
  return 0;
}

uint16_t DosFiles::currentHostDirectory(std::string& hostDirectory) {
  Drive* drive = drives_.byNumber(drives_.current());
  if (drive == nullptr) return DOS_INVALID_DRIVE;
  return hostDirectoryOf(drive->number, drive->currentPath, hostDirectory);
}

bool DosFiles::dosPathOfHostPath(const std::string& hostPath, std::string& dosPath) {
  std::string absolute = normalHostPath(hostPath, drives_.hostWorkingDirectory());
  std::vector<std::string> below;
  int number = drives_.driveOfHostPath(absolute, below);
  if (number < 0) return false;
  std::string hostDirectory = drives_.byNumber(number)->hostRoot;
  dosPath = std::string(1, static_cast<char>('A' + number)) + ":";
  bool existing = true;
  if (below.empty()) dosPath += "\\";
  for (const std::string& hostName : below) {
    std::string dosName;
    const bool inExistingDirectory = existing;
    if (existing) existing = dosNameOfEntry(hostDirectory, number, hostName, dosName);
    ListedNames hostNames;
    uint16_t error = 0;
    if (!existing && inExistingDirectory && &hostName == &below.back() &&
        listDirectory(hostDirectory, number, hostNames, error)) {
      // DOS reads names without regard to case: a name no host entry has, which DOS spells as
      // an entry's DOS name (readme.txt for README.TXT), is that entry. Else a new file keeps
      // the host name typed: its DOS name is kept for that host name.
      DirectoryNames& names = names_.directory(hostDirectory);
      std::vector<std::string> present = hostNames.take();
      const std::optional<std::string> natural = naturalDosName(hostName);
      names.update(present);
      if (natural && names.findByDosName(*natural) != nullptr) {
        dosName = *natural;
        existing = true;
      } else {
        dosName = names.reserveName(hostName, std::move(present));
      }
    } else if (!existing) {
      // A name not there yet: upper-cased when DOS can take it as it is, else left as typed.
      std::optional<std::string> natural = naturalDosName(hostName);
      if (natural) {
        dosName = *natural;
      } else if (!utf8ToShiftJis(hostName, dosName)) {
        dosName = hostName;
      }
    }
    dosPath += "\\" + dosName;
    hostDirectory = joinHost(hostDirectory, hostName);
  }
  return true;
}

bool DosFiles::programDosPath(const std::string& hostPath, std::string& dosPath) {
  std::string absolute = normalHostPath(hostPath, drives_.hostWorkingDirectory());
  std::vector<std::string> below;
  int number = drives_.driveOfHostPath(absolute, below);
  if (number < 0 || below.empty()) return false;
  std::string hostDirectory = drives_.byNumber(number)->hostRoot;
  dosPath = std::string(1, static_cast<char>('A' + number)) + ":";
  for (const std::string& hostName : below) {
    dosPath += "\\" + names_.directory(hostDirectory).giveAhead(hostName);
    hostDirectory = joinHost(hostDirectory, hostName);
  }
  return true;
}

bool DosFiles::dosNameOfEntry(const std::string& hostDirectory, int drive,
                              const std::string& hostName, std::string& dosName) {
  uint16_t error = 0;
  DirectoryNames& names = names_.directory(hostDirectory);
  ListedNames hostNames;
  if (!listDirectory(hostDirectory, drive, hostNames, error)) return false;
  std::vector<std::string> filtered;
  const std::vector<std::string>& visible =
      hostNames.hidden.empty() ? hostNames.all() : (filtered = hostNames.take());
  if (std::optional<std::string> natural = names.claimNaturalName(hostName, visible)) {
    dosName = *natural;
    return true;
  }
  names.update(hostNames.take());
  const DirectoryNames::Entry* entry = names.findByHostName(hostName);
  if (entry == nullptr) return false;
  dosName = entry->dosName;
  return true;
}

DirectoryNames* DosFiles::namesOfDirectory(const DosPath& path, std::string& hostDirectory,
                                           uint16_t& dosError) {
  if (uint16_t error = hostDirectoryOf(path.drive, path.directory, hostDirectory)) {
    dosError = error;
    return nullptr;
  }
  if (path.name.empty()) return namesOf(hostDirectory, path.drive, dosError);
  return namesFor(hostDirectory, path.drive, {path.name}, dosError);
}

}  // namespace pc98
