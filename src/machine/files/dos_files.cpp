#include "machine/files/dos_files.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "machine/base/memory.h"
#include "machine/files/dos_file_support.h"

namespace pc98 {

namespace {

constexpr uint32_t MEMORY_END = 0x100000;
// DOS keeps a current directory of at most 63 bytes (the 64-byte buffer of function 47h).
constexpr size_t CURRENT_PATH_LIMIT = 63;

}  // namespace

DosFiles::DosFiles(DosFilesMachine machine)
    : machine_(std::move(machine)), drives_(machine_.settings) {
  umask_ = umask(0);
  umask(umask_);
  handles_[0].kind = HandleKind::Console;
  handles_[0].access = 0;
  handles_[1].kind = HandleKind::Console;
  handles_[1].access = 1;
  handles_[2].kind = HandleKind::Console;
  handles_[2].access = 1;
  handles_[3].kind = HandleKind::Null;  // AUX
  handles_[3].access = 2;
  handles_[4].kind = HandleKind::Null;  // PRN
  handles_[4].access = 1;
  // Not to be foreseen: another user of a shared folder who could work the hidden names out
  // (from the process id and start time, which anyone can see) could take them all first, and
  // no save there would go through.
  if (getrandom(&temporarySeed_, sizeof temporarySeed_, GRND_NONBLOCK) !=
      static_cast<ssize_t>(sizeof temporarySeed_)) {
    temporarySeed_ = static_cast<uint32_t>(getpid()) * 2654435761u ^
                     static_cast<uint32_t>(time(nullptr)) ^
                     static_cast<uint32_t>(reinterpret_cast<uintptr_t>(this));
  }
  faults_.killAtCall(machine_.settings.killAtHostCall);
  if (machine_.settings.signalAtHostCall != 0) {
    faults_.signalAtCall(machine_.settings.signalAtHostCall, SIGTERM);
  }

  // The current drive is the one whose root holds the host working directory, with that
  // directory current (its deepest part that DOS can name).
  std::vector<std::string> below;
  int number = drives_.driveOfHostPath(drives_.hostWorkingDirectory(), below);
  if (number < 0) return;
  drives_.setCurrent(number);
  Drive* drive = drives_.byNumber(number);
  std::string hostDirectory = drive->hostRoot;
  std::vector<std::string> current;
  size_t length = 0;
  for (const std::string& hostName : below) {
    std::string dosName;
    if (!dosNameOfEntry(hostDirectory, number, hostName, dosName)) break;
    length += dosName.size() + (current.empty() ? 0 : 1);
    if (length > CURRENT_PATH_LIMIT) break;
    current.push_back(dosName);
    hostDirectory = joinHost(hostDirectory, hostName);
  }
  drive->currentPath = current;
}

DosFiles::~DosFiles() {
  // Ended from outside, the program left its texts in recovery files: a temporary file that took
  // no name is a save that did not happen (one put back by a save undone on the way here).
  if (endedByHost_) dropTemporaryFiles();
  for (auto& [hostPath, file] : privateFiles_) ::close(file.fd);
  for (const RecoveryFile& file : recoveryFiles_) ::close(file.memory);
  // The program's end without a close: what it wrote still reaches the file (no fault dialog
  // can run any more).
  for (Handle& handle : handles_) handle.file.writeOutAtExit();
  for (Handle& handle : handles_) {
    if (handle.kind == HandleKind::File) handle.file.closeAtExit();
  }
  heldNames_.removeUnreplaced();
  syncDirectoriesAtExit();
}

void DosFiles::syncDirectoriesAtExit() {
  for (const auto& [directory, drive] : unsyncedDirectories_) {
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) continue;
    if (fsync(fd) != 0) { /* nothing left to mend it with */
    }
    ::close(fd);
  }
  unsyncedDirectories_.clear();
}

// ---------------------------------------------------------------------------------------------
// Drives.

uint16_t DosFiles::checkDriveRoot(int number) {
  Drive* drive = drives_.byNumber(number);
  if (drive == nullptr) return DOS_INVALID_DRIVE;
  uint16_t error = 0;
  // One call, not a status and an access check: "/." fails unless the root is a directory.
  const std::string self = drive->hostRoot == "/" ? "/." : drive->hostRoot + "/.";
  bool ok = host(HostCall::DriveRoot, number, error,
                 [&] { return access(self.c_str(), R_OK | X_OK) == 0; });
  return ok ? 0 : error;
}

// ---------------------------------------------------------------------------------------------
// Guest memory.

size_t DosFiles::guestRoom(uint16_t segment, uint16_t offset, size_t wanted) {
  uint32_t linear = FarAddress{segment, offset}.linear();
  if (linear >= MEMORY_END) return 0;
  return std::min<size_t>(wanted, MEMORY_END - linear);
}

std::string DosFiles::readGuestString(uint16_t segment, uint16_t offset, size_t limit) {
  size_t room = guestRoom(segment, offset, limit);
  const uint8_t* p = machine_.memory.at(segment, offset);
  std::string text;
  if (p == nullptr) return text;
  for (size_t i = 0; i < room && p[i] != 0; ++i) text += static_cast<char>(p[i]);
  return text;
}

FarAddress DosFiles::dta() {
  if (!dtaSet_) {
    // DOS starts a program with its DTA at offset 80h of its PSP.
    dta_ = {machine_.programPsp(), 0x80};
    dtaSet_ = true;
  }
  return dta_;
}

// ---------------------------------------------------------------------------------------------
// Handles.

int DosFiles::allocateHandle() {
  for (int i = 0; i < HANDLE_COUNT; ++i) {
    if (handles_[i].kind == HandleKind::Closed) return i;
  }
  return -1;
}

DosFiles::Handle* DosFiles::handleOf(uint16_t number) {
  if (number >= HANDLE_COUNT || handles_[number].kind == HandleKind::Closed) return nullptr;
  return &handles_[number];
}

void DosFiles::openFileHandle(int number, int fd, uint8_t access, int drive,
                              const struct stat* status) {
  handles_[number].kind = HandleKind::File;
  handles_[number].access = access;
  handles_[number].file.open(fd, drive, status);
  handles_[number].textFormat = TEXT_FORMAT_DOS;
  handles_[number].textNotice.clear();
  handles_[number].textReport.clear();
}

std::optional<DosFiles::HandleKind> DosFiles::deviceOf(const std::string& name) {
  // DOS finds a device under its name in every directory, whatever the extension.
  std::string base = name.substr(0, name.find('.'));
  // A host file of such a name is reached by its alias.
  if (!isDosDeviceName(base)) return std::nullopt;
  if (base == "CON") return HandleKind::Console;
  if (base == "$LUMEN$") {
    if (!machine_.lumenResident()) return std::nullopt;
    return HandleKind::Lumen;
  }
  return HandleKind::Null;
}

uint16_t DosFiles::openDevice(HandleKind kind, uint8_t access, Registers& regs) {
  int number = allocateHandle();
  if (number < 0) return DOS_TOO_MANY_OPEN_FILES;
  handles_[number].kind = kind;
  handles_[number].access = access;
  handles_[number].textFormat = TEXT_FORMAT_DOS;
  handles_[number].textNotice.clear();
  handles_[number].textReport.clear();
  regs.ax = static_cast<uint16_t>(number);
  return 0;
}

bool DosFiles::takeOverOwnership(int fd, const HostOwnership& ownership) {
  mode_t mode = ownership.mode & 07777;
  const bool owner = fchown(fd, ownership.uid, ownership.gid) == 0;
  const bool group = owner || fchown(fd, static_cast<uid_t>(-1), ownership.gid) == 0;
  // Kept by another owner or group, the file must not give more than the old one did: members
  // of our group were "others" there, and a set-id bit would now name us.
  if (!owner) mode &= ~static_cast<mode_t>(S_ISUID);
  if (!group) mode = (mode & ~static_cast<mode_t>(S_ISGID | 0070)) | (mode & (mode << 3) & 0070);
  // The mode after owner and group: a change of owner clears set-id bits.
  return fchmod(fd, mode) == 0;
}

void DosFiles::forgetPrivateFile(const std::string& hostPath) {
  auto file = privateFiles_.find(hostPath);
  if (file == privateFiles_.end()) return;
  ::close(file->second.fd);
  privateFiles_.erase(file);
}

bool DosFiles::linkLeavesDrives(const std::string& hostPath) {
  struct stat info {};
  if (lstat(hostPath.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return false;
  char* target = realpath(hostPath.c_str(), nullptr);
  if (target == nullptr) return true;
  std::vector<std::string> below;
  const bool onDrive = drives_.driveOfHostPath(target, below) >= 0;
  std::free(target);
  return !onDrive;
}

uint16_t DosFiles::syncPath(int drive, const std::string& hostPath, bool directory) {
  uint16_t error = 0;
  const bool ok = host(HostCall::Sync, drive, error, [&] {
    const int fd = ::open(hostPath.c_str(), (directory ? O_RDONLY | O_DIRECTORY
                                                       : O_RDONLY | O_NOFOLLOW | O_NONBLOCK) |
                                                O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return true;  // nothing left to make durable
    const bool synced = fsync(fd) == 0 || errno == EINVAL || errno == ENOTSUP || errno == EROFS;
    const int error = errno;
    ::close(fd);
    errno = error;
    return synced;
  });
  return ok ? 0 : error;
}

uint16_t DosFiles::createNew(int drive, const std::string& hostDirectory, DirectoryNames& names,
                             const std::string& dosName, bool privateFile, int& fd,
                             const std::string& givenHostName) {
  if (!isValidShortName(dosName)) return DOS_PATH_NOT_FOUND;
  std::string hostName =
      givenHostName.empty() ? names.hostNameForNewDosName(dosName) : givenHostName;
  if (hostName.empty()) return DOS_ACCESS_DENIED;
  std::string hostPath = joinHost(hostDirectory, hostName);
  std::optional<HostOwnership> ownership = names.ownershipOf(dosName);
  mode_t mode = privateFile ? 0600 : ownership ? ownership->mode : 0666;
  uint16_t error = 0;
  const bool listed = listings_.beforeChange(hostDirectory);
  // A name held for a file renamed away is taken by the new file: the program moved that file
  // and now creates another in its place.
  if (heldNames_.holds(hostDirectory, hostName)) {
    if (!host(HostCall::Delete, drive, error,
              [&] { return unlink(hostPath.c_str()) == 0 || errno == ENOENT; })) {
      listings_.afterChange(hostDirectory, false, "", "");
      return error;
    }
    listings_.ownChange(hostDirectory, DirectoryListings::NameChange::Removed);
    heldNames_.forget(hostDirectory, hostName);
  }
  // Exclusive: a host entry of that name that DOS does not see under this DOS name is never
  // overwritten.
  bool ok = host(HostCall::Create, drive, error, [&] {
    fd = ::open(hostPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
    return fd >= 0;
  });
  if (ok) listings_.ownChange(hostDirectory, DirectoryListings::NameChange::Added);
  listings_.afterChange(hostDirectory, listed && ok, hostName, "");
  if (!ok) return error == DOS_FILE_EXISTS ? static_cast<uint16_t>(DOS_ACCESS_DENIED) : error;
  if (privateFile) {
    struct stat info {};
    const int kept = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (kept >= 0 && fstat(kept, &info) == 0) {
      privateFiles_[hostPath] = {kept, info.st_dev, info.st_ino, false, dosName, {}};
    } else {
      // Unrecorded, the file could never take its name nor be told of: it goes at once.
      const uint16_t refused = dosErrorOfErrno(errno);
      if (kept >= 0) ::close(kept);
      ::close(fd);
      unlink(hostPath.c_str());
      listings_.forget(hostDirectory);
      return refused;
    }
  } else if (ownership && !host(HostCall::ChangeMode, drive, error,
                                [&] { return takeOverOwnership(fd, *ownership); })) {
    // A file that could not take the old one's attributes does not take its name either.
    ::close(fd);
    unlink(hostPath.c_str());
    listings_.forget(hostDirectory);
    return error;
  }
  names.recordCreated(hostName, dosName);
  return 0;
}

uint16_t DosFiles::statRegularFile(int drive, const std::string& hostPath, struct stat& info) {
  uint16_t error = 0;
  if (!host(HostCall::Status, drive, error, [&] { return stat(hostPath.c_str(), &info) == 0; })) {
    return error;
  }
  return S_ISREG(info.st_mode) ? 0 : DOS_ACCESS_DENIED;
}

uint16_t DosFiles::openRegularFile(HostCall kind, int drive, const std::string& hostPath, int flags,
                                   int& fd, struct stat* status) {
  uint16_t error = 0;
  if (!host(kind, drive, error, [&] {
        fd = ::open(hostPath.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        return fd >= 0;
      })) {
    return error;
  }
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return DOS_ACCESS_DENIED;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  if (status != nullptr) *status = info;
  return 0;
}

bool DosFiles::putGuestString(uint16_t segment, uint16_t offset, const std::string& text,
                              size_t limit) {
  size_t room = guestRoom(segment, offset, limit);
  uint8_t* p = machine_.memory.at(segment, offset);
  if (p == nullptr || room == 0) return false;
  size_t length = std::min(text.size(), room - 1);
  std::memcpy(p, text.data(), length);
  p[length] = 0;
  return true;
}

// ---------------------------------------------------------------------------------------------
// The services.

bool DosFiles::int21(Registers& regs) {
  switch (regs.ah()) {
    case 0x0E:
      selectDrive(regs);
      return true;
    case 0x19:
      regs.setAl(static_cast<uint8_t>(drives_.current()));
      return true;
    case 0x1A:
      dta_ = {regs.ds, regs.dx};
      dtaSet_ = true;
      return true;
    case 0x1C:
      driveInfo(regs);
      return true;
    case 0x2F: {
      FarAddress address = dta();
      regs.es = address.segment;
      regs.bx = address.offset;
      return true;
    }
    case 0x3B:
      changeDirectory(regs);
      return true;
    case 0x3C:
      createFile(regs, false);
      return true;
    case 0x3D:
      openFile(regs);
      return true;
    case 0x3E:
      closeHandle(regs);
      return true;
    case 0x3F:
      readHandle(regs);
      return true;
    case 0x40:
      writeHandle(regs);
      return true;
    case 0x41:
      deleteFile(regs);
      return true;
    case 0x42:
      seekHandle(regs);
      return true;
    case 0x43:
      fileAttributes(regs);
      return true;
    case 0x44:
      deviceInformation(regs);
      return true;
    case 0x47:
      getCurrentDirectory(regs);
      return true;
    case 0x4E:
      findFirst(regs);
      return true;
    case 0x4F:
      findNext(regs);
      return true;
    case 0x56:
      renameFile(regs);
      return true;
    case 0x5A:
      createTemporary(regs);
      return true;
    case 0x5B:
      createFile(regs, true);
      return true;
    case 0x60:
      trueName(regs);
      return true;
    default:
      return false;
  }
}

void DosFiles::selectDrive(Registers& regs) {
  if (drives_.byNumber(regs.dl()) != nullptr) drives_.setCurrent(regs.dl());
  regs.setAl(static_cast<uint8_t>(drives_.letterCount()));
}

void DosFiles::driveInfo(Registers& regs) {
  int number = regs.dl() == 0 ? drives_.current() : regs.dl() - 1;
  Drive* drive = drives_.byNumber(number);
  if (drive == nullptr) return fail(regs, DOS_INVALID_DRIVE);
  if (uint16_t error = checkDriveRoot(number)) return fail(regs, error);
  // A host file system has no sectors: report 4 KiB clusters of 512-byte sectors.
  struct statvfs info {};
  uint64_t bytes = 0;
  if (statvfs(drive->hostRoot.c_str(), &info) == 0) {
    bytes = static_cast<uint64_t>(info.f_blocks) * info.f_frsize;
  }
  regs.setAl(8);
  regs.cx = 512;
  regs.dx = static_cast<uint16_t>(std::min<uint64_t>(bytes / 4096, 0xFFFF));
  succeed(regs);
}

void DosFiles::changeDirectory(Registers& regs) {
  DosPath path;
  if (parsePath(readGuestString(regs.ds, regs.dx), path) != 0) {
    return fail(regs, DOS_PATH_NOT_FOUND);
  }
  std::vector<std::string> target = path.directory;
  if (!path.name.empty()) {
    if (hasWildcards(path.name)) return fail(regs, DOS_PATH_NOT_FOUND);
    target.push_back(path.name);
  }
  size_t length = 0;
  for (const std::string& name : target) length += name.size() + 1;
  if (length > CURRENT_PATH_LIMIT + 1) return fail(regs, DOS_PATH_NOT_FOUND);
  std::string hostDirectory;
  if (uint16_t error = hostDirectoryOf(path.drive, target, hostDirectory)) {
    return fail(regs,
                error == DOS_FILE_NOT_FOUND ? static_cast<uint16_t>(DOS_PATH_NOT_FOUND) : error);
  }
  drives_.byNumber(path.drive)->currentPath = target;
  succeed(regs);
}

void DosFiles::deviceInformation(Registers& regs) {
  if (regs.al() != 0) return fail(regs, DOS_INVALID_FUNCTION);
  Handle* handle = handleOf(regs.bx);
  if (handle == nullptr) return fail(regs, DOS_INVALID_HANDLE);
  // Bit 7: a character device (with bits 0 and 1 for the console's input and output, 2 for
  // NUL); else the file's drive number.
  constexpr uint16_t DEVICE = 0x80, CONSOLE_IN = 0x01, CONSOLE_OUT = 0x02, NUL_DEVICE = 0x04;
  switch (handle->kind) {
    case HandleKind::File:
      regs.dx = static_cast<uint16_t>(handle->file.drive() & 0x3F);
      break;
    case HandleKind::Console:
      regs.dx = DEVICE | CONSOLE_IN | CONSOLE_OUT;
      break;
    case HandleKind::Null:
      regs.dx = DEVICE | NUL_DEVICE;
      break;
    default:
      regs.dx = DEVICE;
      break;
  }
  regs.ax = regs.dx;
  succeed(regs);
}

void DosFiles::getCurrentDirectory(Registers& regs) {
  int number = regs.dl() == 0 ? drives_.current() : regs.dl() - 1;
  Drive* drive = drives_.byNumber(number);
  if (drive == nullptr) return fail(regs, DOS_INVALID_DRIVE);
  std::string text;
  for (const std::string& name : drive->currentPath) {
    if (!text.empty()) text += '\\';
    text += name;
  }
  if (!putGuestString(regs.ds, regs.si, text, 64)) return fail(regs, DOS_INVALID_PARAMETER);
  regs.ax = 0x0100;
  succeed(regs);
}

void DosFiles::openFile(Registers& regs) {
  uint8_t access = regs.al() & 0x07;
  if (access > 2) return fail(regs, DOS_INVALID_ACCESS);
  DosPath path;
  if (uint16_t error = parsePath(readGuestString(regs.ds, regs.dx), path)) {
    return fail(regs, error);
  }
  if (path.name.empty()) return fail(regs, DOS_PATH_NOT_FOUND);
  if (std::optional<HandleKind> device = deviceOf(path.name)) {
    if (uint16_t error = openDevice(*device, access, regs)) return fail(regs, error);
    return succeed(regs);
  }
  if (hasWildcards(path.name)) return fail(regs, DOS_FILE_NOT_FOUND);
  std::string directory;
  uint16_t error = hostDirectoryOf(path.drive, path.directory, directory);
  if (error != 0) return fail(regs, error);
  DirectoryNames* names = namesFor(directory, path.drive, {path.name}, error);
  if (names == nullptr) return fail(regs, error);
  const DirectoryNames::Entry* entry = names->findByDosName(path.name);
  if (entry == nullptr) return fail(regs, DOS_FILE_NOT_FOUND);
  std::string hostPath = joinHost(directory, entry->hostName);

  // Only regular files open as files. A FIFO or device is refused before it is opened (an entry
  // the listing read as a regular file needs no status for that), and the open itself never
  // waits (O_NONBLOCK) in case the entry changed in between.
  struct stat info {};
  if (!listedAsRegularFile(directory, entry->hostName) &&
      (error = statRegularFile(path.drive, hostPath, info)) != 0) {
    return fail(regs, error);
  }
  int number = allocateHandle();
  if (number < 0) return fail(regs, DOS_TOO_MANY_OPEN_FILES);
  int flags = access == 0 ? O_RDONLY : access == 1 ? O_WRONLY : O_RDWR;
  int fd = -1;
  HostCall kind = access == 0 ? HostCall::Open : HostCall::Create;
  if ((error = openRegularFile(kind, path.drive, hostPath, flags, fd, &info)) != 0) {
    return fail(regs, error);
  }
  openFileHandle(number, fd, access, path.drive, &info);
  if (access == 0 && machine_.settings.textFormats &&
      (error = lookAtOpenedText(number, hostPath)) != 0) {
    Handle& handle = handles_[number];
    ::close(handle.file.release());  // opened for reading only: nothing to lose
    handle.kind = HandleKind::Closed;
    handle.access = 2;
    return fail(regs, error);
  }
  regs.ax = static_cast<uint16_t>(number);
  succeed(regs);
}

void DosFiles::createFile(Registers& regs, bool mustBeNew) {
  DosPath path;
  if (uint16_t error = parsePath(readGuestString(regs.ds, regs.dx), path)) {
    return fail(regs, error);
  }
  if (path.name.empty() || hasWildcards(path.name)) return fail(regs, DOS_PATH_NOT_FOUND);
  if (std::optional<HandleKind> device = deviceOf(path.name)) {
    if (mustBeNew) return fail(regs, DOS_FILE_EXISTS);
    if (uint16_t error = openDevice(*device, 2, regs)) return fail(regs, error);
    return succeed(regs);
  }
  std::string directory;
  uint16_t error = 0;
  DirectoryNames* names = namesOfDirectory(path, directory, error);
  if (names == nullptr) return fail(regs, error);
  int number = allocateHandle();
  if (number < 0) return fail(regs, DOS_TOO_MANY_OPEN_FILES);
  int fd = -1;
  if (const DirectoryNames::Entry* entry = names->findByDosName(path.name)) {
    if (mustBeNew) return fail(regs, DOS_FILE_EXISTS);
    std::string hostPath = joinHost(directory, entry->hostName);
    struct stat info {};
    if ((error = statRegularFile(path.drive, hostPath, info)) != 0) return fail(regs, error);
    dropReadAhead();  // the file may be open on another handle: it is emptied now
    if ((error = openRegularFile(HostCall::Create, path.drive, hostPath, O_RDWR | O_TRUNC, fd)) !=
        0) {
      return fail(regs, error);
    }
  } else if (uint16_t created = createNew(path.drive, directory, *names, path.name, false, fd)) {
    return fail(regs, created);
  }
  openFileHandle(number, fd, 2, path.drive);
  regs.ax = static_cast<uint16_t>(number);
  succeed(regs);
}

void DosFiles::flushBufferedHandle() {
  Handle* handle = handleOf(bufferedHandle_);
  bufferedHandle_ = 0;
  if (handle != nullptr && handle->kind == HandleKind::File) handle->file.writeOut(hostCalls_);
}

void DosFiles::closeHandle(Registers& regs) {
  Handle* handle = handleOf(regs.bx);
  if (handle == nullptr) return fail(regs, DOS_INVALID_HANDLE);
  if (handle->kind == HandleKind::File) {
    if (bufferedHandle_ == regs.bx) bufferedHandle_ = 0;
    // A text written in a format ends with the byte its encoder held back.
    const bool textEnded = handle->file.finishText(hostCalls_);
    if (handle->file.writesTranslated()) closingText(*handle, textEnded);
    handle->file.writeOut(hostCalls_);
    // A write-out that failed here or earlier fails the close: data may be lost.
    uint16_t keptError = handle->file.keptCloseError();
    if (!textEnded && keptError == 0) keptError = DOS_INVALID_DATA;
    // The handle is free before the host call: the critical-error dialog of a failing close
    // may open files of its own.
    const int drive = handle->file.drive();
    const int fd = handle->file.release();
    const std::string privateHostPath = std::move(handle->privateHostPath);
    handle->privateHostPath.clear();
    handle->kind = HandleKind::Closed;
    handle->access = 2;
    readAheadMayHold_ &= ~(1u << regs.bx);
    // A temporary file is on the disk before it can take a name: a failing sync fails the close,
    // as a lost write would.
    const auto privateFile = privateFiles_.find(privateHostPath);
    uint16_t syncError = 0;
    const bool synced = keptError != 0 || privateFile == privateFiles_.end() ||
                        host(HostCall::Sync, drive, syncError,
                             [&] { return fsync(fd) == 0 || errno == EINVAL || errno == ENOTSUP; });
    uint16_t error = 0;
    if (!OpenFile::closeDescriptor(hostCalls_, fd, drive, error)) return fail(regs, error);
    if (keptError != 0) return fail(regs, keptError);
    if (!synced) return fail(regs, syncError);
    if (privateFile != privateFiles_.end()) {
      privateFile->second.synced = true;
      giveRecoveryName(privateHostPath);
    }
  } else if (regs.bx > 4) {
    handle->kind = HandleKind::Closed;
    handle->access = 2;
  }
  succeed(regs);
}

void DosFiles::readHandle(Registers& regs) {
  Handle* handle = handleOf(regs.bx);
  if (handle == nullptr) return fail(regs, DOS_INVALID_HANDLE);
  if (handle->access == 1) return fail(regs, DOS_ACCESS_DENIED);
  size_t wanted = guestRoom(regs.ds, regs.dx, regs.cx);
  if (handle->kind != HandleKind::File) {
    regs.ax = 0;  // the devices here have nothing to read
    return succeed(regs);
  }
  const uint32_t into = FarAddress{regs.ds, regs.dx}.linear();
  OpenFile::Transfer read = handle->file.read(hostCalls_, machine_.memory, into, wanted);
  if (read.error == DOS_INVALID_DATA && handle->file.textChangedSinceLook() &&
      textChangedSinceLook(*handle)) {
    read = handle->file.read(hostCalls_, machine_.memory, into, wanted);
  }
  if (handle->file.readAheadHeld() != 0) readAheadMayHold_ |= 1u << regs.bx;
  if (read.error != 0) return fail(regs, read.error);
  regs.ax = static_cast<uint16_t>(read.count);
  succeed(regs);
}

bool DosFiles::rewindReadAhead(uint16_t number) {
  if (!handles_[number].file.rewindReadAhead()) return false;
  readAheadMayHold_ &= ~(1u << number);
  return true;
}

void DosFiles::dropReadAhead() {
  // A regular file's descriptor moves back as asked; there is nothing to report.
  for (uint16_t number = 0; number < HANDLE_COUNT; ++number) rewindReadAhead(number);
}

void DosFiles::dropReadAheadOfSameFile(uint16_t number) {
  const uint32_t others = readAheadMayHold_ & ~(1u << number);
  if (others == 0) return;
  dev_t device = 0, otherDevice = 0;
  ino_t inode = 0, otherInode = 0;
  bool known = false, looked = false;
  for (uint16_t other = 0; other < HANDLE_COUNT; ++other) {
    OpenFile& file = handles_[other].file;
    if ((others & (1u << other)) == 0 || file.readAheadHeld() == 0) continue;
    if (!looked) {
      looked = true;
      known = handles_[number].file.identity(device, inode);
    }
    // Without the writer's identity every other file might be the one written.
    if (!known || !file.identity(otherDevice, otherInode) ||
        (otherDevice == device && otherInode == inode)) {
      rewindReadAhead(other);
    }
  }
}

void DosFiles::writeHandle(Registers& regs) {
  Handle* handle = handleOf(regs.bx);
  if (handle == nullptr) return fail(regs, DOS_INVALID_HANDLE);
  if (handle->access == 0) return fail(regs, DOS_ACCESS_DENIED);
  size_t count = guestRoom(regs.ds, regs.dx, regs.cx);
  const uint8_t* data = machine_.memory.at(regs.ds, regs.dx);
  if (data == nullptr) count = 0;
  switch (handle->kind) {
    case HandleKind::Console:
      machine_.writeConsole(data, count);
      [[fallthrough]];
    case HandleKind::Null:
    case HandleKind::Lumen:
      regs.ax = static_cast<uint16_t>(count);
      return succeed(regs);
    default:
      break;
  }
  // The bytes go where the program's position is, and no handle keeps older bytes read ahead.
  if (!rewindReadAhead(regs.bx)) return fail(regs, dosErrorOfErrno(errno));
  dropReadAheadOfSameFile(regs.bx);
  if (bufferedHandle_ != 0 && bufferedHandle_ != regs.bx) flushBufferedHandle();
  const OpenFile::Transfer written = handle->file.write(
      hostCalls_, machine_.memory, FarAddress{regs.ds, regs.dx}.linear(), count, regs.cx == 0);
  if (written.error == DOS_INVALID_DATA && handle->file.writesTranslated()) {
    handle->textNotice = handle->file.writeRefusalNotice();
  }
  if (written.error != 0) return fail(regs, written.error);
  if (written.buffered) bufferedHandle_ = regs.bx;
  regs.ax = static_cast<uint16_t>(written.count);
  succeed(regs);
}

void DosFiles::seekHandle(Registers& regs) {
  Handle* handle = handleOf(regs.bx);
  if (handle == nullptr) return fail(regs, DOS_INVALID_HANDLE);
  uint8_t origin = regs.al();
  if (origin > 2) return fail(regs, DOS_INVALID_FUNCTION);
  uint32_t raw = (static_cast<uint32_t>(regs.cx) << 16) | regs.dx;
  if (handle->kind != HandleKind::File) {
    regs.ax = 0;
    regs.dx = 0;
    return succeed(regs);
  }
  off_t offset =
      origin == 0 ? static_cast<off_t>(raw) : static_cast<off_t>(static_cast<int32_t>(raw));
  off_t position = -1;
  uint16_t error = 0;
  if (!handle->file.seek(hostCalls_, origin, offset, position, error)) return fail(regs, error);
  readAheadMayHold_ &= ~(1u << regs.bx);
  regs.ax = static_cast<uint16_t>(position);
  regs.dx = static_cast<uint16_t>(static_cast<uint64_t>(position) >> 16);
  succeed(regs);
}

}  // namespace pc98
