// DosFiles: the files a save writes before they take a user's name. Temporary files (function
// 5Ah), the save's own temporary file (D808h), hidden while it is written and named NAME.save
// once it is closed whole, and the recovery files of a host ending (D802h), gathered in memory
// and put in the first place that takes them (recovery_places.h).
#include "machine/files/dos_files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "machine/files/dos_file_support.h"
#include "machine/files/recovery_places.h"

namespace pc98 {

void DosFiles::createTemporary(Registers& regs) {
  std::string given = readGuestString(regs.ds, regs.dx);
  // DOS appends the name to a path ending in '\'; a directory named without one gets it, so
  // the file lands inside that directory and not beside it.
  std::string prefix = endsWithSeparatorOrColon(given) ? given : given + "\\";
  DosPath path;
  if (uint16_t error = parsePath(prefix + "X", path)) return fail(regs, error);
  std::string directory;
  if (uint16_t error = hostDirectoryOf(path.drive, path.directory, directory)) {
    return fail(regs, error);
  }
  createTemporaryIn(path.drive, directory, prefix, nullptr, {regs.ds, regs.dx}, regs);
}

void DosFiles::createSaveFile(Registers& regs) {
  const std::string given = readGuestString(regs.ds, regs.dx);
  DosPath path;
  if (uint16_t error = parsePath(given, path)) return fail(regs, error);
  if (path.name.empty() || hasWildcards(path.name)) return fail(regs, DOS_PATH_NOT_FOUND);
  std::string directory;
  uint16_t error = 0;
  DirectoryNames* names = namesOfDirectory(path, directory, error);
  if (names == nullptr) return fail(regs, error);
  const DirectoryNames::Entry* entry = names->findByDosName(path.name);
  const std::string saveOf =
      entry != nullptr ? entry->hostName : names->hostNameForNewDosName(path.name);
  createTemporaryIn(path.drive, directory, given.substr(0, dosDirectoryPartLength(given)), &saveOf,
                    {regs.es, regs.di}, regs);
}

std::string DosFiles::nextTemporaryName() {
  static const char HEX[] = "0123456789ABCDEF";
  // Each name drawn afresh: a name of a sequence shows its whole state to anyone who lists the
  // folder, and another user could take the names after it before the save tries them.
  uint32_t drawn = 0;
  temporarySeed_ = temporarySeed_ * 1664525u + 1013904223u;
  if (getrandom(&drawn, sizeof drawn, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof drawn)) {
    drawn = temporarySeed_;
  }
  std::string name;
  for (int i = 7; i >= 0; --i) name += HEX[(drawn >> (4 * i)) & 0xF];
  return name;
}

void DosFiles::createTemporaryIn(int drive, const std::string& directory, const std::string& prefix,
                                 const std::string* saveOf, FarAddress out, Registers& regs) {
  int number = allocateHandle();
  if (number < 0) return fail(regs, DOS_TOO_MANY_OPEN_FILES);
  for (int attempt = 0; attempt < 64; ++attempt) {
    uint16_t error = 0;
    const std::string name = nextTemporaryName();
    DirectoryNames* names = namesFor(directory, drive, {name}, error);
    if (names == nullptr) return fail(regs, error);
    if (names->findByDosName(name) != nullptr || names->ownershipOf(name)) continue;
    // A save's file is hidden while it is written: a kill then leaves nothing in sight.
    const std::string hostName = saveOf != nullptr ? ".kiva-new-" + lowerDosName(name) : "";
    int fd = -1;
    error = createNew(drive, directory, *names, name, true, fd, hostName);
    if (error == DOS_ACCESS_DENIED) continue;  // the host name is taken: try another
    if (error != 0) return fail(regs, error);
    const std::string full = prefix + name;
    putGuestString(out.segment, out.offset, full, full.size() + 1);
    openFileHandle(number, fd, 2, drive);
    const std::string hostPath =
        joinHost(directory, hostName.empty() ? names->hostNameForNewDosName(name) : hostName);
    handles_[number].privateHostPath = hostPath;
    if (saveOf != nullptr) {
      if (auto file = privateFiles_.find(hostPath); file != privateFiles_.end()) {
        file->second.saveOf = *saveOf;
      }
    }
    regs.ax = static_cast<uint16_t>(number);
    return succeed(regs);
  }
  fail(regs, DOS_ACCESS_DENIED);
}

std::string DosFiles::giveRecoveryName(const std::string& hostPath) {
  auto file = privateFiles_.find(hostPath);
  if (file == privateFiles_.end() || file->second.saveOf.empty()) return hostPath;
  // Where others may write the folder, the name may hold something else by now: that is not
  // renamed to say it holds the new text.
  if (!file->second.isAt(hostPath)) return hostPath;
  const auto [directory, hostName] = splitHostPath(hostPath);
  const RecoveryPlace beside = recoveryPlaces(directory, file->second.saveOf).front();
  // A failure here leaves the file hidden, which is no reason to fail the save: the host call
  // counts for the tests that stop the program at each one, but opens no dialog.
  if (faults_.take(HostCall::RecoveryName) != 0) return hostPath;
  const bool listed = listings_.beforeChange(directory);
  for (int attempt = 0; attempt < RECOVERY_ATTEMPTS; ++attempt) {
    const std::string name = beside.name(attempt);
    const std::string named = joinHost(directory, name);
    if (!renameWithoutReplacing(hostPath, named)) {
      if (errno == EEXIST) continue;  // an older recovery file stays as it is
      listings_.afterChange(directory, false, "", "");
      return hostPath;
    }
    listings_.ownChange(directory, DirectoryListings::NameChange::Renamed);
    listings_.afterChange(directory, listed, name, hostName);
    names_.directory(directory).recordCreated(name, file->second.dosName);
    PrivateFile moved = std::move(file->second);
    moved.saveOf.clear();
    moved.recoveryNamed = true;
    privateFiles_.erase(file);
    privateFiles_[named] = std::move(moved);
    return named;
  }
  listings_.afterChange(directory, listed, "", "");
  return hostPath;
}

void DosFiles::createRecoveryFile(Registers& regs) {
  const std::string dosPath = readGuestString(regs.ds, regs.dx);
  std::string shown;
  if (!shiftJisToUtf8(dosPath, shown)) shown = "(a name)";
  auto refuse = [&](uint16_t error, const char* why) {
    recoveryReport_.push_back("kiva: the changed text " + shown + " could not be kept: " + why);
    fail(regs, error);
  };
  DosPath path;
  if (parsePath(dosPath, path) != 0 || path.name.empty() || deviceOf(path.name)) {
    return refuse(DOS_PATH_NOT_FOUND, "no file name");
  }
  // A folder that cannot be reached any more leaves the places away from it.
  std::string directory;
  uint16_t error = 0;
  std::string hostName;
  if (DirectoryNames* names = namesOfDirectory(path, directory, error)) {
    const DirectoryNames::Entry* entry = names->findByDosName(path.name);
    hostName = entry != nullptr ? entry->hostName : names->hostNameForNewDosName(path.name);
  } else {
    directory.clear();
  }
  if (hostName.empty() && !shiftJisToUtf8(lowerDosName(path.name), hostName)) {
    hostName = "kiva-text";
  }
  const int number = allocateHandle();
  if (number < 0) return refuse(DOS_TOO_MANY_OPEN_FILES, "no handle left");
  // The text gathers in memory: no disk it could fill, no folder that could refuse it yet.
  int fd = memfd_create("kiva-recovery", MFD_CLOEXEC);
  if (fd < 0) {
    std::string temporary = "/tmp/kiva-recovery-XXXXXX";
    if (const char* folder = std::getenv("TMPDIR"); folder != nullptr && folder[0] == '/') {
      temporary = std::string(folder) + "/kiva-recovery-XXXXXX";
    }
    fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd >= 0) unlink(temporary.c_str());
  }
  const int kept = fd >= 0 ? fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
  if (kept < 0) {
    if (fd >= 0) ::close(fd);
    return refuse(DOS_INSUFFICIENT_MEMORY, std::strerror(errno));
  }
  openFileHandle(number, fd, 1, path.drive);
  recoveryFiles_.push_back({shown, directory, hostName, kept});
  regs.ax = static_cast<uint16_t>(number);
  succeed(regs);
}

namespace {

// A file told of by its folder's device and inode and its name: a folder has other spellings
// (a link to it; a drive given through one) than the path the command line named it by.
std::string toldIdentity(const std::string& hostPath) {
  const auto [directory, name] = splitHostPath(hostPath);
  struct stat folder {};
  if (stat(directory.c_str(), &folder) != 0) return hostPath;
  return std::to_string(folder.st_dev) + ":" + std::to_string(folder.st_ino) + "/" + name;
}

}  // namespace

void DosFiles::versionsLeft(Registers& regs) {
  DosPath path;
  if (uint16_t error = parsePath(readGuestString(regs.ds, regs.dx), path)) {
    return fail(regs, error);
  }
  if (path.name.empty() || deviceOf(path.name)) return fail(regs, DOS_FILE_NOT_FOUND);
  std::string directory;
  uint16_t error = 0;
  DirectoryNames* names = namesOfDirectory(path, directory, error);
  if (names == nullptr) return fail(regs, error);
  const DirectoryNames::Entry* entry = names->findByDosName(path.name);
  const std::string hostName =
      entry != nullptr ? entry->hostName : names->hostNameForNewDosName(path.name);
  if (hostName.empty()) return fail(regs, DOS_FILE_NOT_FOUND);
  const std::string hostPath = joinHost(directory, hostName);
  if (!versionsToldOf_.insert(hostPath).second) return fail(regs, DOS_FILE_NOT_FOUND);
  const std::vector<std::string> lines = versionsLeftOf(hostPath, hostPath);
  if (lines.empty() || !versionsToldOf_.insert(toldIdentity(hostPath)).second) {
    return fail(regs, DOS_FILE_NOT_FOUND);
  }
  recoveryReport_.insert(recoveryReport_.end(), lines.begin(), lines.end());
  regs.ax = static_cast<uint16_t>(lines.size());
  succeed(regs);
}

void DosFiles::noteVersionsToldOf(const std::vector<std::string>& hostPaths) {
  for (const std::string& hostPath : hostPaths) {
    versionsToldOf_.insert(hostPath);
    versionsToldOf_.insert(toldIdentity(hostPath));
  }
}

bool DosFiles::placeRecoveryFile(const RecoveryFile& file, std::string& report) {
  struct stat info {};
  if (fstat(file.memory, &info) != 0 || info.st_size == 0) {
    report = "kiva: the changed text " + file.shownPath + " could not be written";
    return false;
  }
  std::string why = "no place to put it";
  for (const RecoveryPlace& place : recoveryPlaces(file.hostDirectory, file.hostName)) {
    // The state folder is made where it is missing, for the user alone.
    if (place.directory != file.hostDirectory) {
      for (size_t slash = place.directory.find('/', 1);;
           slash = place.directory.find('/', slash + 1)) {
        mkdir(place.directory.substr(0, slash).c_str(), 0700);
        if (slash == std::string::npos) break;
      }
    }
    for (int attempt = 0; attempt < RECOVERY_ATTEMPTS; ++attempt) {
      const std::string hostPath = joinHost(place.directory, place.name(attempt));
      const int out = ::open(hostPath.c_str(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
      if (out < 0 && errno == EEXIST) continue;  // nothing is ever replaced
      if (out < 0) {
        why = std::strerror(errno);
        break;  // the next place
      }
      bool whole = true;
      for (off_t done = 0; whole && done < info.st_size;) {
        char bytes[65536];
        const ssize_t got = pread(file.memory, bytes, sizeof bytes, done);
        whole = got > 0;
        for (ssize_t at = 0; whole && at < got;) {
          const ssize_t put = ::write(out, bytes + at, static_cast<size_t>(got - at));
          whole = put > 0 || (put < 0 && errno == EINTR);
          if (put > 0) at += put;
        }
        done += whole ? got : 0;
      }
      whole = whole && (fsync(out) == 0 || errno == EINVAL || errno == ENOTSUP);
      if (!whole) why = std::strerror(errno);
      if (::close(out) != 0 && whole) {
        whole = false;
        why = std::strerror(errno);
      }
      if (!whole) {
        unlink(hostPath.c_str());  // the part written is no copy of the text
        break;
      }
      if (const int folder = ::open(place.directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
          folder >= 0) {
        if (fsync(folder) != 0) { /* the file itself is on the disk */
        }
        ::close(folder);
      }
      report = "kiva: the changed text " + file.shownPath + " is saved in " + hostPath;
      return true;
    }
  }
  report = "kiva: the changed text " + file.shownPath + " could not be kept: " + why;
  return false;
}

void DosFiles::dropTemporaryFiles() {
  for (auto file = privateFiles_.begin(); file != privateFiles_.end();) {
    struct stat info {};
    if (lstat(file->first.c_str(), &info) == 0 && info.st_dev == file->second.device &&
        info.st_ino == file->second.inode) {
      unlink(file->first.c_str());
    }
    ::close(file->second.fd);
    file = privateFiles_.erase(file);
  }
}

void DosFiles::finishRecovery() {
  flushWrites();
  // The program did not come to its end: a name held for a file renamed away keeps it (a save
  // cut short between its renames leaves the old file under its name).
  heldNames_.keepAll();
  endedByHost_ = true;
  // The new text of a save cut short, written whole, steps aside to a hidden name, so that its
  // text's own recovery file (the same bytes) takes NAME.save; it goes once every text is kept.
  std::vector<std::pair<std::string, std::string>> aside;  // its hidden path, its path
  for (const auto& [hostPath, file] : privateFiles_) {
    struct stat info {};
    if (!file.recoveryNamed || lstat(hostPath.c_str(), &info) != 0 || info.st_dev != file.device ||
        info.st_ino != file.inode) {
      continue;
    }
    const std::string hidden = joinHost(splitHostPath(hostPath).first, hiddenNameBeside("done"));
    if (renameWithoutReplacing(hostPath, hidden)) {
      aside.emplace_back(hidden, hostPath);
    }
  }
  dropTemporaryFiles();
  syncDirectoriesAtExit();
  bool everyTextKept = true;
  for (const RecoveryFile& file : recoveryFiles_) {
    std::string report;
    everyTextKept = placeRecoveryFile(file, report) && everyTextKept;
    recoveryReport_.push_back(report);
    ::close(file.memory);
  }
  recoveryFiles_.clear();
  for (const auto& [hidden, hostPath] : aside) {
    if (everyTextKept) {
      unlink(hidden.c_str());
    } else if (renameWithoutReplacing(hidden, hostPath)) {
      recoveryReport_.push_back("kiva: the new text of a save cut short is in " + hostPath);
    } else {
      recoveryReport_.push_back("kiva: the new text of a save cut short is in " + hidden);
    }
  }
}

}  // namespace pc98
