// DosFiles: the services on directory entries (delete, attributes, the identity of what a name
// holds, find first and next, rename, true name).
#include "machine/files/dos_files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "machine/files/dos_file_support.h"

namespace pc98 {

namespace {

enum Attribute : uint8_t {
  ATTR_READ_ONLY = 0x01,
  ATTR_HIDDEN = 0x02,
  ATTR_SYSTEM = 0x04,
  ATTR_DIRECTORY = 0x10,
  ATTR_ARCHIVE = 0x20,
  ATTR_ONLY_WHEN_ASKED = ATTR_HIDDEN | ATTR_SYSTEM | ATTR_DIRECTORY,
};

// The DTA of a find-first/next: DOS's own layout after the reserved search state.
enum DtaOffset : uint16_t {
  DTA_DRIVE = 0x00,
  DTA_TEMPLATE = 0x01,  // 11 bytes: the mask in name-field form
  DTA_SEARCH_ATTRIBUTE = 0x0C,
  DTA_SEARCH_ID = 0x0D,  // 4 bytes: which search of ours this DTA continues
  DTA_ATTRIBUTE = 0x15,
  DTA_TIME = 0x16,
  DTA_DATE = 0x18,
  DTA_SIZE = 0x1A,
  DTA_NAME = 0x1E,  // 13 bytes, NUL-terminated
};

constexpr size_t SEARCHES_KEPT = 64;

// DOS stamps: date = (year - 1980) << 9 | month << 5 | day, time = hour << 11 | minute << 5 |
// second / 2, in local time; the host's times outside 1980-2107 are clamped to that range.
void dosStamp(time_t seconds, uint16_t& date, uint16_t& time) {
  struct tm local {};
  localtime_r(&seconds, &local);
  int year = local.tm_year + 1900;
  if (year < 1980) {
    date = (1 << 5) | 1;
    time = 0;
    return;
  }
  if (year > 2107) {
    date = static_cast<uint16_t>((127 << 9) | (12 << 5) | 31);
    time = static_cast<uint16_t>((23 << 11) | (59 << 5) | 29);
    return;
  }
  date = static_cast<uint16_t>(((year - 1980) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
  time = static_cast<uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
}

uint8_t attributeOf(const std::string& hostName, const std::string& hostPath,
                    const struct stat& info) {
  uint8_t attribute = 0;
  if (S_ISDIR(info.st_mode)) {
    attribute |= ATTR_DIRECTORY;
    if (!(info.st_mode & S_IWUSR)) attribute |= ATTR_READ_ONLY;
  } else if (S_ISREG(info.st_mode)) {
    attribute |= ATTR_ARCHIVE;
    if (isReadOnlyFile(hostPath, info)) attribute |= ATTR_READ_ONLY;
  } else {
    attribute |= ATTR_SYSTEM;  // devices, FIFOs, sockets: never offered as files
  }
  if (!hostName.empty() && hostName[0] == '.') attribute |= ATTR_HIDDEN;
  return attribute;
}

void putWord(uint8_t* p, uint16_t value) {
  p[0] = static_cast<uint8_t>(value);
  p[1] = static_cast<uint8_t>(value >> 8);
}

void putLong(uint8_t* p, uint32_t value) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t getLong(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

// Read-only is what DOS would refuse to write or delete: a file the user cannot write (with the
// effective ids, so root's file is read-only to anyone else whatever its mode says), and one whose
// mode lets nobody write it (even where the user could, as root can).
// A file on a read-only file system is not read-only: the medium is write-protected, which the
// write itself reports as the critical error (the user may remount and retry).
bool isReadOnlyFile(const std::string& hostPath, const struct stat& info) {
  if (!S_ISREG(info.st_mode)) return false;
  if ((info.st_mode & 0222) == 0) return true;
  if (hostPath.empty() || faccessat(AT_FDCWD, hostPath.c_str(), W_OK, AT_EACCESS) == 0) {
    return false;
  }
  return errno == EACCES || errno == EPERM;
}

void DosFiles::showNamedFile(const std::string& hostPath) {
  const auto [directory, name] = splitHostPath(hostPath);
  if (name.empty() || name[0] != '.') return;  // only a hidden name is ever shown by it
  struct stat info {};
  if (stat(directory.c_str(), &info) == 0) shownFiles_.emplace(info.st_dev, info.st_ino, name);
}

uint8_t DosFiles::attributeOfEntry(const std::string& hostName, const std::string& hostPath,
                                   const struct stat& info) {
  uint8_t attribute = attributeOf(hostName, hostPath, info);
  if ((attribute & ATTR_HIDDEN) != 0 && !shownFiles_.empty() && S_ISREG(info.st_mode)) {
    const auto [directory, name] = splitHostPath(hostPath);
    struct stat folder {};
    if (stat(directory.c_str(), &folder) == 0 &&
        shownFiles_.count({folder.st_dev, folder.st_ino, name}) != 0) {
      attribute &= static_cast<uint8_t>(~ATTR_HIDDEN);
    }
  }
  return attribute;
}

void DosFiles::deleteFile(Registers& regs) {
  DosPath path;
  if (uint16_t error = parsePath(readGuestString(regs.ds, regs.dx), path)) {
    return fail(regs, error);
  }
  if (path.name.empty()) return fail(regs, DOS_PATH_NOT_FOUND);
  if (hasWildcards(path.name) || deviceOf(path.name)) return fail(regs, DOS_FILE_NOT_FOUND);
  std::string directory;
  uint16_t error = 0;
  DirectoryNames* names = namesOfDirectory(path, directory, error);
  if (names == nullptr) return fail(regs, error);
  const DirectoryNames::Entry* entry = names->findByDosName(path.name);
  if (entry == nullptr) return fail(regs, DOS_FILE_NOT_FOUND);
  std::string hostPath = joinHost(directory, entry->hostName);
  // Only regular files are deleted, and, as in DOS, not a read-only one.
  struct stat info {};
  if (!entryStatus(path.drive, hostPath, info, error)) return fail(regs, error);
  if (!S_ISREG(info.st_mode) || isReadOnlyFile(hostPath, info)) {
    return fail(regs, DOS_ACCESS_DENIED);
  }
  const HostOwnership ownership = hostOwnershipOf(info);
  const std::string hostName = entry->hostName;
  const bool listed = listings_.beforeChange(directory);
  const bool deleted =
      host(HostCall::Delete, path.drive, error, [&] { return unlink(hostPath.c_str()) == 0; });
  if (deleted) listings_.ownChange(directory, DirectoryListings::NameChange::Removed);
  listings_.afterChange(directory, listed && deleted, "", hostName);
  if (!deleted) return fail(regs, error);
  forgetPrivateFile(hostPath);
  names->recordVacated(path.name, ownership);
  succeed(regs);
}

void DosFiles::fileAttributes(Registers& regs) {
  if (regs.al() > 1) return fail(regs, DOS_INVALID_FUNCTION);
  std::string hostPath;
  if (uint16_t error = hostPathOf(readGuestString(regs.ds, regs.dx), hostPath)) {
    return fail(regs, error);
  }
  DosPath path;
  parsePath(readGuestString(regs.ds, regs.dx), path);
  struct stat info {};
  uint16_t error = 0;
  const struct stat* seen = statusSeenInLookup(hostPath);
  if (seen != nullptr && !S_ISLNK(seen->st_mode)) {
    info = *seen;  // no link: its status is its file's
  } else if (!host(HostCall::Status, path.drive, error,
                   [&] { return stat(hostPath.c_str(), &info) == 0; })) {
    return fail(regs, error);
  }
  const auto [directory, hostName] = splitHostPath(hostPath);
  if (regs.al() == 0) {
    regs.cx = attributeOfEntry(hostName, hostPath, info);
    // A link DOS cannot save through (its file lies on no drive) must not be replaced.
    if (!listedAsRegularFile(directory, hostName) && linkLeavesDrives(hostPath)) {
      regs.cx |= ATTR_READ_ONLY;
    }
    regs.ax = regs.cx;
    return succeed(regs);
  }
  // Only the read-only bit has a host counterpart: the write permission bits.
  if (S_ISDIR(info.st_mode)) return succeed(regs);
  const bool readOnly = (regs.cx & ATTR_READ_ONLY) != 0;
  // On the file's own descriptor, so that the change never goes through a link another user
  // put at the name; a link's file is not changed.
  if (!host(HostCall::ChangeMode, path.drive, error, [&] {
        int fd =
            ::open(hostPath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0 && errno == EACCES) {
          fd = ::open(hostPath.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        }
        if (fd < 0) {
          if (errno == ELOOP) errno = EACCES;
          return false;
        }
        struct stat now {};
        bool changed = fstat(fd, &now) == 0;
        if (changed && !S_ISREG(now.st_mode)) {
          errno = EACCES;
          changed = false;
        }
        if (changed) {
          mode_t mode = now.st_mode & 07777;
          mode = readOnly ? (mode & ~0222) : (mode | (0222 & ~umask_) | S_IWUSR);
          changed = fchmod(fd, mode) == 0;
        }
        const int failure = errno;
        ::close(fd);
        errno = failure;
        return changed;
      })) {
    return fail(regs, error);
  }
  succeed(regs);
}

void DosFiles::fileIdentity(Registers& regs) {
  DosPath path;
  if (uint16_t error = parsePath(readGuestString(regs.ds, regs.dx), path)) {
    return fail(regs, error);
  }
  if (path.name.empty() || hasWildcards(path.name)) return fail(regs, DOS_PATH_NOT_FOUND);
  if (guestRoom(regs.es, regs.di, FILE_IDENTITY_BYTES) < FILE_IDENTITY_BYTES) {
    return fail(regs, DOS_INVALID_PARAMETER);
  }
  std::string directory;
  uint16_t error = hostDirectoryOf(path.drive, path.directory, directory);
  if (error != 0) return fail(regs, error);
  DirectoryNames* names = namesFor(directory, path.drive, {path.name}, error);
  if (names == nullptr) return fail(regs, error);
  uint8_t identity[FILE_IDENTITY_BYTES] = {};
  identity[0] = IDENTITY_NONE;
  if (const DirectoryNames::Entry* entry = names->findByDosName(path.name)) {
    const std::string hostPath = joinHost(directory, entry->hostName);
    struct stat info {};
    bool found = false;
    if (!entryStatus(path.drive, hostPath, info, error, &found)) return fail(regs, error);
    identity[0] =
        !found                  ? IDENTITY_NONE
        : S_ISREG(info.st_mode) ? IDENTITY_FILE
        : S_ISLNK(info.st_mode) && stat(hostPath.c_str(), &info) == 0 && S_ISREG(info.st_mode)
            ? IDENTITY_LINK
            : IDENTITY_OTHER;
    if (identity[0] == IDENTITY_FILE || identity[0] == IDENTITY_LINK) {
      const uint64_t fields[] = {static_cast<uint64_t>(info.st_dev),
                                 static_cast<uint64_t>(info.st_ino),
                                 static_cast<uint64_t>(info.st_size),
                                 static_cast<uint64_t>(info.st_mtim.tv_sec) * 1000000000u +
                                     static_cast<uint64_t>(info.st_mtim.tv_nsec)};
      for (size_t field = 0; field < std::size(fields); ++field) {
        for (size_t byte = 0; byte < 8; ++byte) {
          identity[8 + 8 * field + byte] = static_cast<uint8_t>(fields[field] >> (8 * byte));
        }
      }
    }
  }
  uint8_t* out = machine_.memory.at(regs.es, regs.di);
  if (out == nullptr) return fail(regs, DOS_INVALID_PARAMETER);
  std::memcpy(out, identity, FILE_IDENTITY_BYTES);
  regs.ax = 0;
  succeed(regs);
}

void DosFiles::writeFound(const FoundEntry& entry, uint32_t searchId, const DosPath& path,
                          uint8_t attribute) {
  FarAddress address = dta();
  if (guestRoom(address.segment, address.offset, 43) < 43) return;
  uint8_t* p = machine_.memory.at(address);
  if (p == nullptr) return;
  std::memset(p, 0, 43);
  p[DTA_DRIVE] = static_cast<uint8_t>(path.drive + 1);
  std::string form = nameFieldForm(path.name);
  std::memcpy(p + DTA_TEMPLATE, form.data(), 11);
  p[DTA_SEARCH_ATTRIBUTE] = attribute;
  putLong(p + DTA_SEARCH_ID, searchId);
  p[DTA_ATTRIBUTE] = entry.attribute;
  putWord(p + DTA_TIME, entry.time);
  putWord(p + DTA_DATE, entry.date);
  putLong(p + DTA_SIZE, entry.size);
  std::memcpy(p + DTA_NAME, entry.dosName.data(), std::min<size_t>(entry.dosName.size(), 12));
}

void DosFiles::findFirst(Registers& regs) {
  uint8_t attribute = regs.cl();
  DosPath path;
  if (uint16_t error = parsePath(readGuestString(regs.ds, regs.dx), path)) {
    return fail(regs, error);
  }
  if (path.name.empty()) return fail(regs, DOS_FILE_NOT_FOUND);
  std::string directory;
  uint16_t error = hostDirectoryOf(path.drive, path.directory, directory);
  if (error != 0) return fail(regs, error);
  // A mask without wildcards finds the one entry of the name it stands for.
  std::string named;
  if (!hasWildcards(path.name) && path.name != "." && path.name != "..") {
    const std::string form = nameFieldForm(path.name);
    named = form.substr(0, form.find_last_not_of(' ', 7) + 1);
    const size_t extEnd = form.find_last_not_of(' ');
    if (extEnd != std::string::npos && extEnd >= 8) named += "." + form.substr(8, extEnd - 7);
  }
  DirectoryNames* names = named.empty() ? namesOf(directory, path.drive, error)
                                        : namesFor(directory, path.drive, {named}, error);
  if (names == nullptr) return fail(regs, error);

  // Hidden, system and directory entries come only when the search asks for them.
  const uint8_t shown = attribute & ATTR_ONLY_WHEN_ASKED;
  Search search;
  auto consider = [&](const std::string& dosName, const std::string& hostName,
                      const std::string& hostPath, const struct stat& info) {
    FoundEntry found;
    found.dosName = dosName;
    found.attribute = attributeOfEntry(hostName, hostPath, info);
    if (found.attribute & ATTR_ONLY_WHEN_ASKED & ~shown) return;
    if (!matchesDosMask(dosName, path.name)) return;
    dosStamp(info.st_mtime, found.date, found.time);
    found.size = S_ISREG(info.st_mode) ? dosSizeOf(info) : 0;
    search.entries.push_back(found);
  };
  if (!path.directory.empty()) {
    // Every directory but a drive's root lists itself and its parent.
    struct stat self {
    }, parent{};
    if (stat(directory.c_str(), &self) == 0) consider(".", "", "", self);
    std::string up = directory.substr(0, directory.rfind('/'));
    if (stat(up.empty() ? "/" : up.c_str(), &parent) == 0) consider("..", "", "", parent);
  }
  for (const DirectoryNames::Entry& entry : names->entries()) {
    if (!matchesDosMask(entry.dosName, path.name)) continue;
    std::string hostPath = joinHost(directory, entry.hostName);
    struct stat info {};
    // A dangling link is listed as what it is: a name that opens nothing.
    const struct stat* seen = statusSeenInLookup(hostPath);
    if (seen != nullptr && !S_ISLNK(seen->st_mode)) {
      info = *seen;
    } else if (stat(hostPath.c_str(), &info) != 0 && lstat(hostPath.c_str(), &info) != 0) {
      continue;
    }
    consider(entry.dosName, entry.hostName, hostPath, info);
  }
  if (search.entries.empty()) {
    return fail(regs, hasWildcards(path.name) ? DOS_NO_MORE_FILES : DOS_FILE_NOT_FOUND);
  }
  uint32_t id = nextSearchId_++;
  writeFound(search.entries[0], id, path, attribute);
  search.next = 1;
  if (search.next < search.entries.size()) {
    searches_[id] = std::move(search);
    while (searches_.size() > SEARCHES_KEPT) searches_.erase(searches_.begin());
  }
  regs.ax = 0;
  succeed(regs);
}

void DosFiles::findNext(Registers& regs) {
  FarAddress address = dta();
  if (guestRoom(address.segment, address.offset, 43) < 43) return fail(regs, DOS_NO_MORE_FILES);
  uint8_t* p = machine_.memory.at(address);
  if (p == nullptr) return fail(regs, DOS_NO_MORE_FILES);
  uint32_t id = getLong(p + DTA_SEARCH_ID);
  auto it = searches_.find(id);
  if (it == searches_.end()) return fail(regs, DOS_NO_MORE_FILES);
  Search& search = it->second;
  const FoundEntry& entry = search.entries[search.next++];
  p[DTA_ATTRIBUTE] = entry.attribute;
  putWord(p + DTA_TIME, entry.time);
  putWord(p + DTA_DATE, entry.date);
  putLong(p + DTA_SIZE, entry.size);
  std::memset(p + DTA_NAME, 0, 13);
  std::memcpy(p + DTA_NAME, entry.dosName.data(), std::min<size_t>(entry.dosName.size(), 12));
  if (search.next >= search.entries.size()) searches_.erase(it);
  regs.ax = 0;
  succeed(regs);
}

void DosFiles::renameFile(Registers& regs) {
  DosPath from, to;
  if (uint16_t error = parsePath(readGuestString(regs.ds, regs.dx), from)) {
    return fail(regs, error);
  }
  if (uint16_t error = parsePath(readGuestString(regs.es, regs.di), to)) {
    return fail(regs, error);
  }
  if (from.name.empty() || hasWildcards(from.name)) return fail(regs, DOS_FILE_NOT_FOUND);
  if (to.name.empty() || hasWildcards(to.name) || !isValidShortName(to.name)) {
    return fail(regs, DOS_PATH_NOT_FOUND);
  }
  if (deviceOf(from.name) || deviceOf(to.name)) return fail(regs, DOS_ACCESS_DENIED);
  if (from.drive != to.drive) return fail(regs, DOS_NOT_SAME_DEVICE);
  std::string fromDirectory, toDirectory;
  if (uint16_t error = hostDirectoryOf(from.drive, from.directory, fromDirectory)) {
    return fail(regs, error);
  }
  if (uint16_t error = hostDirectoryOf(to.drive, to.directory, toDirectory)) {
    return fail(regs, error);
  }
  uint16_t error = 0;
  // Both names are looked up in one look at a folder that holds both.
  DirectoryNames* fromNames = fromDirectory == toDirectory
                                  ? namesFor(fromDirectory, from.drive, {from.name, to.name}, error)
                                  : namesFor(fromDirectory, from.drive, {from.name}, error);
  if (fromNames == nullptr) return fail(regs, error);
  const DirectoryNames::Entry* entry = fromNames->findByDosName(from.name);
  if (entry == nullptr) return fail(regs, DOS_FILE_NOT_FOUND);
  const std::string fromHostName = entry->hostName;
  const std::string fromHost = joinHost(fromDirectory, fromHostName);
  // A rename within one folder reads its listing once: a second read microseconds later could
  // only show what a change just after this call would.
  DirectoryNames* toNames =
      toDirectory == fromDirectory ? fromNames : namesFor(toDirectory, to.drive, {to.name}, error);
  if (toNames == nullptr) return fail(regs, error);
  // DOS never renames onto an existing name.
  if (toNames->findByDosName(to.name) != nullptr) return fail(regs, DOS_ACCESS_DENIED);
  std::string toHostName = fromDirectory == toDirectory
                               ? toNames->hostNameForRename(fromHostName, from.name, to.name)
                               : toNames->hostNameForNewDosName(to.name);
  if (toHostName.empty()) return fail(regs, DOS_ACCESS_DENIED);
  std::string toHost = joinHost(toDirectory, toHostName);
  // Only regular files move: a directory, FIFO, device or link under the name stays where it is.
  struct stat fromInfo {};
  if (!entryStatus(from.drive, fromHost, fromInfo, error)) return fail(regs, error);
  if (!S_ISREG(fromInfo.st_mode)) return fail(regs, DOS_ACCESS_DENIED);
  const HostOwnership vacating = hostOwnershipOf(fromInfo);
  std::optional<HostOwnership> inherited = toNames->ownershipOf(to.name);
  const auto privateFile = privateFiles_.find(fromHost);
  const bool wasPrivate = privateFile != privateFiles_.end();
  if (wasPrivate) {
    // Only the temporary file DOS made, not whatever was put at its path since.
    if (fromInfo.st_dev != privateFile->second.device ||
        fromInfo.st_ino != privateFile->second.inode) {
      return fail(regs, DOS_ACCESS_DENIED);
    }
    // It gets its final mode before it takes the name: the one of the file that carried the
    // name before, else the mode a new file gets; and its contents reach the disk first.
    const int fd = privateFile->second.fd;
    if (!host(HostCall::ChangeMode, from.drive, error, [&] {
          return inherited ? takeOverOwnership(fd, *inherited) : fchmod(fd, 0666 & ~umask_) == 0;
        })) {
      return fail(regs, error);
    }
    if (!host(HostCall::Sync, from.drive, error, [&] {
          return fsync(fd) == 0 || errno == EINVAL || errno == ENOTSUP || errno == EROFS;
        })) {
      return fail(regs, error);
    }
  }

  // The host name never goes missing. A file taken away from a name stays under it as a second
  // link that DOS no longer sees; the next file DOS puts at that name replaces the link in one
  // host rename. Where the host has no links, the file moves and its old name is empty until a
  // file takes it.
  const bool replacing = heldNames_.holds(toDirectory, toHostName);
  bool holding = false;
  const bool toListed = listings_.beforeChange(toDirectory);
  const bool fromListed = fromDirectory == toDirectory || listings_.beforeChange(fromDirectory);
  const bool moved = host(HostCall::Rename, from.drive, error, [&] {
    if (replacing) return ::rename(fromHost.c_str(), toHost.c_str()) == 0;
    if (!wasPrivate) {
      if (linkat(AT_FDCWD, fromHost.c_str(), AT_FDCWD, toHost.c_str(), 0) == 0) {
        holding = true;
        return true;
      }
      if (errno == EEXIST) return false;
    }
    // Never onto a host entry DOS does not see under the new name.
    return renameWithoutReplacing(fromHost, toHost);
  });
  // The listings follow: a link adds the new name, a move also takes the old one away.
  const std::string gone = moved && !holding ? fromHostName : std::string();
  if (fromDirectory == toDirectory) {
    // A rename between two folders reports other changes in each: their listings go.
    if (moved) {
      listings_.ownChange(toDirectory, holding ? DirectoryListings::NameChange::Added
                                               : DirectoryListings::NameChange::Renamed);
    }
    listings_.afterChange(toDirectory, toListed && moved, moved ? toHostName : "", gone);
  } else {
    listings_.afterChange(toDirectory, toListed && moved, moved ? toHostName : "", "");
    listings_.afterChange(fromDirectory, fromListed && moved, "", gone);
  }
  if (!moved) {
    return fail(regs, error == DOS_FILE_EXISTS ? static_cast<uint16_t>(DOS_ACCESS_DENIED) : error);
  }
  if (replacing) heldNames_.forget(toDirectory, toHostName);
  if (holding) heldNames_.hold(fromDirectory, fromHostName, fromInfo);
  // The new name is on the disk before the program goes on (a failure here changes nothing the
  // program could mend). A link beside the old name in the same directory changes no name the
  // program had: the old one still holds the file, so its sync waits for the next rename there
  // (a save's final rename, whose one sync makes both durable) or the program's end.
  if (holding && fromDirectory == toDirectory) {
    unsyncedDirectories_[toDirectory] = to.drive;
  } else {
    syncPath(to.drive, toDirectory, true);
    unsyncedDirectories_.erase(toDirectory);
    if (fromDirectory != toDirectory) {
      syncPath(from.drive, fromDirectory, true);
      unsyncedDirectories_.erase(fromDirectory);
    }
  }
  // A file DOS renames keeps its own attributes, as a host rename does.
  forgetPrivateFile(fromHost);
  renamedText(fromInfo.st_dev, fromInfo.st_ino, toHost);
  fromNames->recordVacated(from.name, vacating);
  toNames->recordCreated(toHostName, to.name);
  regs.ax = 0;
  succeed(regs);
}

// The full DOS path of a file. DOS knows no symbolic links: where the host entry is one that
// leads to a regular file on some drive, the true name is that file's own path, so that a program
// replacing the file by a new one (a save through a temporary file and renames) replaces the
// file the link names, in its own directory, and the link stays.
void DosFiles::trueName(Registers& regs) {
  DosPath path;
  if (uint16_t error = parsePath(readGuestString(regs.ds, regs.si), path)) {
    return fail(regs, error);
  }
  std::string directory;
  if (uint16_t error = hostDirectoryOf(path.drive, path.directory, directory)) {
    return fail(regs, error);
  }
  std::string dosPath;
  if (!dosPathOfHostPath(directory, dosPath)) return fail(regs, DOS_PATH_NOT_FOUND);
  if (!path.name.empty()) {
    if (!endsWithSeparatorOrColon(dosPath)) dosPath += '\\';
    dosPath += path.name;
    uint16_t error = 0;
    DirectoryNames* names = namesFor(directory, path.drive, {path.name}, error);
    const DirectoryNames::Entry* entry = names ? names->findByDosName(path.name) : nullptr;
    struct stat info {};
    // A name the listing read as a regular file is no link: only a link has another true name.
    if (entry != nullptr && !listedAsRegularFile(directory, entry->hostName)) {
      const std::string hostPath = joinHost(directory, entry->hostName);
      if (lstat(hostPath.c_str(), &info) == 0 && S_ISLNK(info.st_mode) &&
          stat(hostPath.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
        if (char* target = realpath(hostPath.c_str(), nullptr)) {
          std::string linked;
          if (dosPathOfHostPath(target, linked)) dosPath = linked;
          std::free(target);
        }
      }
    }
  }
  if (dosPath.size() >= 128 || !putGuestString(regs.es, regs.di, dosPath, 128)) {
    return fail(regs, DOS_PATH_NOT_FOUND);
  }
  succeed(regs);
}

}  // namespace pc98
