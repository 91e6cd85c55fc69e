// DosFiles: a file replaced by a new one that DOS created, with the old file kept as a backup:
// the last step of a save, as one service, so that its host calls come in the one order that
// loses nothing. DOS would delete the backup, rename the file to it and the new file to the
// file's name; a failure after the first of those lost the older backup, and the old file
// stayed under two names while the new one took its place.
//
// Here the new file is on the disk first (its close synced it). Then, with a second link of the
// old file at a hidden name, the new file replaces the old one under its name in one rename, and
// the hidden link replaces the backup: the name always holds the old or the new file, the backup
// its older file or the old one, and the two are never one file under two names. The older
// backup is given up only there, to make room for the old file. A failure, an abort in the
// critical-error dialog, or the program's end at any step puts everything back as it was.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <vector>

#include "machine/files/dos_file_support.h"
#include "machine/files/dos_files.h"
#include "machine/files/recovery_places.h"

namespace pc98 {

namespace {

// `hostName` (longer than a host name may be) cut to fit, its extension kept: the beginning of
// its stem, '~' and a hash of the whole name.
std::string shorterHostName(const std::string& hostName) {
  const size_t dot = hostName.rfind('.');
  const std::string extension = dot != std::string::npos && dot > 0 && hostName.size() - dot <= 16
                                    ? hostName.substr(dot)
                                    : "";
  const std::string hash = "~" + nameHash(hostName);
  return cutHostName(hostName.substr(0, hostName.size() - extension.size()),
                     HOST_NAME_BYTES - hash.size() - extension.size()) +
         hash + extension;
}

// A link is refused where the file system has none (or no more for this file).
bool linksImpossible(int error) {
  return error == EPERM || error == EMLINK || error == ENOTSUP || error == EOPNOTSUPP ||
         error == ENOSYS || error == EXDEV;
}

// Host calls already made, undone in reverse unless the whole replacement went through: also
// when the program ends in the middle (a critical-error dialog that ends the program unwinds
// through here). The undoing makes its host calls directly: no dialog may open any more.
class UndoSteps {
 public:
  ~UndoSteps() {
    if (done_) return;
    for (auto step = steps_.rbegin(); step != steps_.rend(); ++step) (*step)();
  }
  void add(std::function<void()> step) { steps_.push_back(std::move(step)); }
  void keep() { done_ = true; }

 private:
  std::vector<std::function<void()>> steps_;
  bool done_ = false;
};

}  // namespace

bool DosFiles::backupOfAnotherFile(const std::string& hostDirectory, int drive,
                                   const std::string& backupHostName,
                                   const std::string& fileHostName,
                                   const std::string& backupExtension, bool& another,
                                   uint16_t& dosError) {
  another = false;
  ListedNames hostNames;
  if (!listDirectory(hostDirectory, drive, hostNames, dosError)) return false;
  for (const std::string& hostName : hostNames.take()) {
    if (hostName != backupHostName && hostName != fileHostName &&
        hostNameWithExtension(hostName, backupExtension) == backupHostName) {
      another = true;
    }
  }
  return true;
}

std::string DosFiles::hiddenNameBeside(const char* kind) {
  return std::string(".kiva-") + kind + "-" + lowerDosName(nextTemporaryName());
}

void DosFiles::replaceFile(Registers& regs) {
  std::string newHost;
  int drive = 0;
  replaceFileSteps(regs, newHost, drive);
  if (!regs.carry || newHost.empty()) return;
  // Failed: the new text stays in its file, under a host name that says what it holds and the
  // DOS name that host name has in every run, which DS:DX now gives for the message.
  const uint16_t error = regs.ax;
  const std::string hostPath = giveRecoveryName(newHost);
  // Moved away by someone else (whose entry may now be at its name): no name holds the new
  // text for sure, and DS:DX is left empty rather than name what another user put there.
  if (auto file = privateFiles_.find(hostPath);
      file == privateFiles_.end() || !file->second.isAt(hostPath)) {
    putGuestString(regs.ds, regs.dx, "", REPLACE_PATH_BYTES);
    return fail(regs, error);
  }
  const auto [directory, hostName] = splitHostPath(hostPath);
  names_.directory(directory).releaseName(hostName);
  std::string dosName;
  if (dosNameOfEntry(directory, drive, hostName, dosName)) {
    const std::string given = readGuestString(regs.ds, regs.dx);
    putGuestString(regs.ds, regs.dx, given.substr(0, dosDirectoryPartLength(given)) + dosName,
                   REPLACE_PATH_BYTES);
    if (auto file = privateFiles_.find(hostPath); file != privateFiles_.end()) {
      file->second.dosName = dosName;
    }
  }
  fail(regs, error);
}

void DosFiles::replaceFileSteps(Registers& regs, std::string& newHost, int& drive) {
  DosPath temporary, target, backup;
  const std::string backupPath = readGuestString(regs.ds, regs.si);
  if (uint16_t error = parsePath(readGuestString(regs.ds, regs.dx), temporary)) {
    return fail(regs, error);
  }
  if (uint16_t error = parsePath(readGuestString(regs.es, regs.di), target)) {
    return fail(regs, error);
  }
  if (!backupPath.empty()) {
    if (uint16_t error = parsePath(backupPath, backup)) return fail(regs, error);
  }
  if (temporary.name.empty() || target.name.empty() || hasWildcards(target.name) ||
      !isValidShortName(target.name) || deviceOf(target.name)) {
    return fail(regs, DOS_PATH_NOT_FOUND);
  }
  auto sameDirectory = [&](const DosPath& other) {
    return other.drive == target.drive && other.directory == target.directory;
  };
  if (!sameDirectory(temporary)) return fail(regs, DOS_NOT_SAME_DEVICE);
  const bool backupNamed = !backupPath.empty() && backup.name != target.name;
  if (backupNamed && (!sameDirectory(backup) || backup.name.empty() ||
                      !isValidShortName(backup.name) || deviceOf(backup.name))) {
    return fail(regs, DOS_PATH_NOT_FOUND);
  }
  std::string directory;
  uint16_t error = hostDirectoryOf(target.drive, target.directory, directory);
  if (error != 0) return fail(regs, error);
  // All three names in one look: a folder nobody named in full knows only the names asked for.
  DirectoryNames* names =
      backupNamed
          ? namesFor(directory, target.drive, {target.name, temporary.name, backup.name}, error)
          : namesFor(directory, target.drive, {target.name, temporary.name}, error);
  if (names == nullptr) return fail(regs, error);
  drive = target.drive;

  // The new file: a temporary file DOS made, still the file at its name.
  const DirectoryNames::Entry* newEntry = names->findByDosName(temporary.name);
  if (newEntry == nullptr) return fail(regs, DOS_FILE_NOT_FOUND);
  const std::string newHostName = newEntry->hostName;
  const auto privateFile = privateFiles_.find(joinHost(directory, newHostName));
  if (privateFile == privateFiles_.end()) return fail(regs, DOS_ACCESS_DENIED);
  newHost = privateFile->first;
  const PrivateFile file = privateFile->second;
  struct stat info {};
  if (!entryStatus(drive, newHost, info, error)) return fail(regs, error);
  if (info.st_dev != file.device || info.st_ino != file.inode) return fail(regs, DOS_ACCESS_DENIED);

  // What the name holds: a regular file (the old one), a link (replaced itself, its file never
  // touched), or nothing. A host entry DOS does not see under the name is never replaced, but
  // for a name a rename left holding its file.
  const DirectoryNames::Entry* targetEntry = names->findByDosName(target.name);
  const std::string targetHostName =
      targetEntry != nullptr ? targetEntry->hostName : names->hostNameForNewDosName(target.name);
  if (targetHostName.empty()) return fail(regs, DOS_ACCESS_DENIED);
  const std::string targetHost = joinHost(directory, targetHostName);
  const bool targetHeld = targetEntry == nullptr && heldNames_.holds(directory, targetHostName);
  bool oldFile = false, link = false;
  std::optional<HostOwnership> ownership;
  if (!targetHeld) {
    bool exists = false;
    if (!entryStatus(drive, targetHost, info, error, &exists)) return fail(regs, error);
    if (exists && targetEntry == nullptr) return fail(regs, DOS_ACCESS_DENIED);
    if (exists && S_ISREG(info.st_mode)) {
      oldFile = true;
      ownership = hostOwnershipOf(info);
    } else if (exists && S_ISLNK(info.st_mode)) {
      link = true;
    } else if (exists) {
      return fail(regs, DOS_ACCESS_DENIED);
    }
  }

  // The backup: only where an old file moves there; it holds a regular file or nothing.
  const bool keepBackup = oldFile && backupNamed;
  std::string backupHostName, backupHost;
  bool backupPresent = false, backupNew = false;
  if (keepBackup) {
    // A backup is its file's host stem with the backup's extension, whatever DOS calls that
    // name in another run: index.html's index.bak reads as INDEX.BAK where the file is
    // INDE~639.HTM. The file DOS finds under the backup's name is taken instead unless it is
    // another file's backup by that rule: a.bak, which DOS calls A.BAK, stays a.txt's where
    // a.txt is A~620.TXT beside A.TXT.
    const DirectoryNames::Entry* entry = names->findByDosName(backup.name);
    const std::string stemBackup =
        DirectoryNames::hostNameForExtension(targetHostName, target.name, backup.name);
    bool byStem = false;
    if (entry != nullptr && !stemBackup.empty() && entry->hostName != stemBackup) {
      bool another = false;
      const std::string extension =
          backup.name.substr(std::min(backup.name.find('.') + 1, backup.name.size()));
      if (!backupOfAnotherFile(directory, drive, entry->hostName, targetHostName, extension,
                               another, error)) {
        return fail(regs, error);
      }
      if (another) {
        entry = nullptr;
        byStem = true;
      }
    }
    backupHostName = entry != nullptr ? entry->hostName
                     : byStem         ? stemBackup
                              : names->hostNameForRename(targetHostName, target.name, backup.name);
    if (backupHostName.empty()) return fail(regs, DOS_ACCESS_DENIED);
    // A file's name too long for one more extension gives its backup a shorter one, the same
    // at every save: its beginning and a hash of the whole. That name is the backup's, whatever
    // DOS calls the file there in another run.
    const bool shortened = entry == nullptr && backupHostName.size() > HOST_NAME_BYTES;
    if (shortened) backupHostName = shorterHostName(backupHostName);
    backupHost = joinHost(directory, backupHostName);
    if (!host(HostCall::Status, drive, error, [&] {
          backupPresent = lstat(backupHost.c_str(), &info) == 0;
          return backupPresent || errno == ENOENT;
        })) {
      return fail(regs, error);
    }
    // A backup found by its file's name and not by its own is replaced only where DOS would
    // replace it: the editor looked at the file its DOS name gives, not at this one.
    const bool ours = entry != nullptr || heldNames_.holds(directory, backupHostName) ||
                      ((shortened || backupHostName == stemBackup) &&
                       (!backupPresent || !isReadOnlyFile(backupHost, info)));
    if (backupPresent && (!S_ISREG(info.st_mode) || !ours)) return fail(regs, DOS_ACCESS_DENIED);
    backupNew = entry == nullptr;
  }

  // The new file's attributes are the old one's (a new name: a new file's), set on its own
  // descriptor; its contents are on the disk before it takes the name.
  if (!host(HostCall::ChangeMode, drive, error, [&] {
        return ownership ? takeOverOwnership(file.fd, *ownership)
                         : fchmod(file.fd, 0666 & ~umask_) == 0;
      })) {
    return fail(regs, error);
  }
  if (!file.synced && !host(HostCall::Sync, drive, error, [&] {
        return fsync(file.fd) == 0 || errno == EINVAL || errno == ENOTSUP;
      })) {
    return fail(regs, error);
  }

  const bool listed = listings_.beforeChange(directory);
  bool changed = false;
  // A failure on the way (its steps undone) leaves the listing to be read again.
  UndoSteps listingAfterFailure;
  listingAfterFailure.add([&] { listings_.afterChange(directory, false, "", ""); });
  {
    UndoSteps undo;
    auto step = [&](HostCall kind, auto&& call) {
      const bool ok = host(kind, drive, error, call);
      changed = changed || ok;
      if (ok) {
        listings_.ownChange(directory, kind == HostCall::Link ? DirectoryListings::NameChange::Added
                                       : kind == HostCall::Delete
                                           ? DirectoryListings::NameChange::Removed
                                           : DirectoryListings::NameChange::Renamed);
      }
      return ok;
    };
    auto rename = [&](const std::string& from, const std::string& to) {
      return step(HostCall::Rename, [&] { return ::rename(from.c_str(), to.c_str()) == 0; });
    };
    bool linked = false;
    std::string hiddenOld;
    if (keepBackup) {
      // First the names the next start looks for, then fresh ones: a taken name is never
      // replaced (an old version an earlier save left there stays told of), but for a second
      // link of this very file (a save cut short before its rename left it, and it holds
      // nothing the name does not).
      linked = step(HostCall::Link, [&] {
        for (int attempt = 0; attempt < 16; ++attempt) {
          const bool told = attempt < PREVIOUS_VERSION_NAMES;
          hiddenOld = joinHost(directory, told ? previousVersionName(targetHostName, attempt)
                                               : hiddenNameBeside("old"));
          if (linkat(AT_FDCWD, targetHost.c_str(), AT_FDCWD, hiddenOld.c_str(), 0) == 0) {
            return true;
          }
          if (errno != EEXIST) return false;
          struct stat left {};
          struct stat named {};
          if (told && lstat(hiddenOld.c_str(), &left) == 0 &&
              lstat(targetHost.c_str(), &named) == 0 && left.st_dev == named.st_dev &&
              left.st_ino == named.st_ino && unlink(hiddenOld.c_str()) == 0 &&
              linkat(AT_FDCWD, targetHost.c_str(), AT_FDCWD, hiddenOld.c_str(), 0) == 0) {
            return true;
          }
        }
        return false;
      });
      // No links here: the old file moves instead (below). Such a refusal opens no dialog, so
      // errno is still the host's; after an abort in one it is not.
      const int refusal = errno;
      if (!linked && (error == DOS_DRIVE_NOT_READY || !linksImpossible(refusal))) {
        return fail(regs, error);
      }
    }
    if (!keepBackup || linked) {
      // The hidden link goes while the name still holds the same file (else it is all that is
      // left of the old file, and stays).
      if (linked) {
        undo.add([=] {
          struct stat hidden {
          }, named{};
          if (lstat(hiddenOld.c_str(), &hidden) == 0 && lstat(targetHost.c_str(), &named) == 0 &&
              hidden.st_dev == named.st_dev && hidden.st_ino == named.st_ino) {
            unlink(hiddenOld.c_str());
          }
        });
      }
      const bool replaced =
          oldFile || link || targetHeld
              ? rename(newHost, targetHost)
              : step(HostCall::Rename, [&] { return renameWithoutReplacing(newHost, targetHost); });
      if (!replaced) {
        return fail(regs,
                    error == DOS_FILE_EXISTS ? static_cast<uint16_t>(DOS_ACCESS_DENIED) : error);
      }
      if (linked) {
        // The old file back under its name, the new one back under its own.
        undo.add([=] {
          if (renameat2(AT_FDCWD, hiddenOld.c_str(), AT_FDCWD, targetHost.c_str(),
                        RENAME_EXCHANGE) == 0) {
            ::rename(hiddenOld.c_str(), newHost.c_str());
          } else if (linkat(AT_FDCWD, targetHost.c_str(), AT_FDCWD, newHost.c_str(), 0) == 0) {
            ::rename(hiddenOld.c_str(), targetHost.c_str());
          }
        });
        if (!host(HostCall::Rename, drive, error,
                  [&] { return ::rename(hiddenOld.c_str(), backupHost.c_str()) == 0; })) {
          return fail(regs, error);
        }
        changed = true;
        // A backup that was another link of the old file already held it: rename(2) then
        // leaves both names, changes none and is reported by nobody, and the hidden one goes
        // by itself.
        struct stat hidden {};
        if (lstat(hiddenOld.c_str(), &hidden) == 0) {
          step(HostCall::Delete, [&] { return unlink(hiddenOld.c_str()) == 0; });
        } else {
          listings_.ownChange(directory, DirectoryListings::NameChange::Renamed);
        }
      }
    } else {
      // Without links the name is empty between two renames (the new file is on the disk by
      // then); the older backup waits at a hidden name until the new file has the name.
      std::string hiddenBackup;
      if (backupPresent) {
        if (!step(HostCall::Rename, [&] {
              for (int attempt = 0; attempt < 16; ++attempt) {
                hiddenBackup = joinHost(directory, hiddenNameBeside("older"));
                if (renameWithoutReplacing(backupHost, hiddenBackup)) return true;
                if (errno != EEXIST) return false;
              }
              return false;
            })) {
          return fail(regs, error);
        }
        undo.add([=] { ::rename(hiddenBackup.c_str(), backupHost.c_str()); });
      }
      if (!rename(targetHost, backupHost)) return fail(regs, error);
      undo.add([=] { ::rename(backupHost.c_str(), targetHost.c_str()); });
      if (!rename(newHost, targetHost)) return fail(regs, error);
      if (backupPresent) {
        undo.keep();
        step(HostCall::Delete, [&] { return unlink(hiddenBackup.c_str()) == 0; });
      }
    }
    undo.keep();
  }

  // The names as DOS sees them now.
  listingAfterFailure.keep();
  listings_.afterChange(directory, listed && changed, targetHostName, newHostName,
                        backupNew ? backupHostName : "");
  names->recordRemoved(temporary.name);
  names->recordCreated(targetHostName, target.name);
  if (keepBackup) names->recordCreated(backupHostName, backup.name);
  heldNames_.forget(directory, targetHostName);
  if (keepBackup) heldNames_.forget(directory, backupHostName);
  forgetPrivateFile(newHost);
  renamedText(file.device, file.inode, targetHost);
  syncPath(drive, directory, true);
  unsyncedDirectories_.erase(directory);
  regs.ax = 0;
  succeed(regs);
}

}  // namespace pc98
