/*
 * Serves the DOS calls for drives, directories, handles, searches, attributes and renames out of
 * the host's file system. int21 picks a service by AH; a path service reads its string from guest
 * memory, parsePath splits it into drive, directory and name, hostDirectoryOf walks the directory
 * down on the host, and a DirectoryNames table ties the last name to a host entry. Host calls
 * whose failure the program should see run inside host(), which hands back a DOS error code. The
 * services share the handle table, the name tables, the kept directory listings, the held names of
 * renamed files and the marks for read-ahead and buffered writes. A change to a directory is
 * therefore bracketed by listings_.beforeChange and afterChange, and a write first settles what
 * other handles hold.
 */
#include "machine/dos_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "machine/bios.h"
#include "machine/console.h"
#include "machine/dos_file_support.h"
#include "machine/machine.h"
#include "machine/memory.h"

namespace pc98 {

namespace {

// First linear address past the guest's 1 MiB. A segment and offset can point beyond it (FFFF:0010
// is 100000h), and guestRoom gives such an address no room.
constexpr uint32_t MEMORY_END = 0x100000;
// DOS keeps a current directory of at most 63 bytes (the 64-byte buffer of function 47h).
constexpr size_t CURRENT_PATH_LIMIT = 63;

// Bits of the DOS attribute byte, joined by OR. findFirst uses the hidden, system and directory
// bits as a filter; the read-only bit is the one a program can change through fileAttributes.
enum Attribute : uint8_t {
  ATTR_READ_ONLY = 0x01,
  ATTR_HIDDEN = 0x02,
  ATTR_SYSTEM = 0x04,
  ATTR_DIRECTORY = 0x10,
  ATTR_ARCHIVE = 0x20,
};

// The DTA of a find-first/next: DOS's own layout after the reserved search state.
enum DtaOffset : uint16_t {
  // Stored counting from 1, so a search on drive number 2 (C:) writes 3 here.
  DTA_DRIVE = 0x00,
  DTA_TEMPLATE = 0x01,  // 11 bytes: the mask in name-field form
  // The attribute mask the program gave to find-first. It is written for the layout's sake:
  // findNext goes by the search id and does not read it back.
  DTA_SEARCH_ATTRIBUTE = 0x0C,
  DTA_SEARCH_ID = 0x0D,  // 4 bytes: which search of ours this DTA continues
  DTA_ATTRIBUTE = 0x15,
  DTA_TIME = 0x16,
  DTA_DATE = 0x18,
  DTA_SIZE = 0x1A,
  // 1Eh is 30, and 30 + 13 = 43, the size that writeFound and findNext require to be free at the
  // DTA before they touch it.
  DTA_NAME = 0x1E,  // 13 bytes, NUL-terminated
};

// A program may drop a search half way without telling DOS, so the unfinished ones are limited.
// Above this number findFirst discards some, and a find-next on a discarded search answers "no
// more files".
constexpr size_t SEARCHES_KEPT = 64;

// DOS stamps: date = (year - 1980) << 9 | month << 5 | day, time = hour << 11 | minute << 5 |
// second / 2, in local time; the host's times outside 1980-2107 are clamped to that range.
void dosStamp(time_t seconds, uint16_t& date, uint16_t& time) {
  // The broken-down local time is taken once and feeds both words, so date and time belong to the
  // same moment.
  struct tm local {};
  localtime_r(&seconds, &local);
  int year = local.tm_year + 1900;
  if (year < 1980) {
    // 0021h: year 0, month 1, day 1, the earliest date the format can hold, here with midnight as
    // its time.
    date = (1 << 5) | 1;
    time = 0;
    return;
  }
  // The year field has seven bits, so 1980 + 127 = 2107 is the last one. The seconds field of 29
  // stands for 58.
  if (year > 2107) {
    date = static_cast<uint16_t>((127 << 9) | (12 << 5) | 31);
    time = static_cast<uint16_t>((23 << 11) | (59 << 5) | 29);
    return;
  }
  // 15 March 2024, 13:45:30 gives 44 << 9 | 3 << 5 | 15 = 586Fh for the date and 13 << 11 | 45 <<
  // 5 | 15 = 6DAFh for the time. An odd second is rounded down, since the field counts in twos.
  date = static_cast<uint16_t>(((year - 1980) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
  time = static_cast<uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
}

// Read-only is what DOS would refuse to write or delete: a file the user cannot write (with the
// effective ids, so root's file is read-only to anyone else whatever its mode says), and one whose
// mode lets nobody write it (even where the user could, as root can).
bool isReadOnlyFile(const std::string& hostPath, const struct stat& info) {
  // Directories and devices come out as not read-only here; attributeOf judges a directory by its
  // mode itself.
  if (!S_ISREG(info.st_mode)) return false;
  // An empty path leaves the mode bits as the sole test. Otherwise a failure of faccessat for
  // whatever reason, a host file system mounted read-only included, makes the file read-only for
  // DOS.
  return (info.st_mode & 0222) == 0 ||
         (!hostPath.empty() && faccessat(AT_FDCWD, hostPath.c_str(), W_OK, AT_EACCESS) != 0);
}

// Builds the DOS attribute byte from the host's status. The host name and path are passed apart
// because findFirst gives both empty for "." and "..", which have no entry of their own in the
// name table.
uint8_t attributeOf(const std::string& hostName, const std::string& hostPath,
                    const struct stat& info) {
  uint8_t attribute = 0;
  if (S_ISDIR(info.st_mode)) {
    attribute |= ATTR_DIRECTORY;
    // For a directory just the owner's write bit counts; the effective rights that isReadOnlyFile
    // asks about are not consulted.
    if (!(info.st_mode & S_IWUSR)) attribute |= ATTR_READ_ONLY;
  } else if (S_ISREG(info.st_mode)) {
    attribute |= ATTR_ARCHIVE;
    if (isReadOnlyFile(hostPath, info)) attribute |= ATTR_READ_ONLY;
  } else {
    attribute |= ATTR_SYSTEM;  // devices, FIFOs, sockets: never offered as files
  }
  // The host's convention of a leading dot becomes the hidden bit. With an empty name the test is
  // skipped, which keeps the "." and ".." entries visible.
  if (!hostName.empty() && hostName[0] == '.') attribute |= ATTR_HIDDEN;
  return attribute;
}

// Stores the low byte first, one byte at a time, since the DTA may start at an odd address and the
// guest's byte order must not depend on the host's.
void putWord(uint8_t* p, uint16_t value) {
  p[0] = static_cast<uint8_t>(value);
  p[1] = static_cast<uint8_t>(value >> 8);
}

void putLong(uint8_t* p, uint32_t value) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
}

// The reverse of putLong. The top byte is widened to unsigned before the shift, because shifting
// it as an int could run into the sign bit.
uint32_t getLong(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Splits a Shift-JIS path on '\' and '/' that are not the second byte of a pair.
std::vector<std::string> splitDosPath(const std::string& path, bool& trailingSeparator) {
  // Empty parts are dropped, so "A\\\\B" gives A and B, and a lone "\\" gives no parts with
  // trailingSeparator set. That flag is how parsePath tells "DIR\\" (a directory) from "DIR" (a
  // name).
  std::vector<std::string> parts;
  std::string part;
  trailingSeparator = false;
  for (size_t i = 0; i < path.size(); ++i) {
    uint8_t b = static_cast<uint8_t>(path[i]);
    // Both bytes of a pair are taken together: in 83h 5Ch the second byte looks like '\\' but
    // belongs to the character. A lead byte at the very end has no partner and is treated as a
    // single byte.
    if (isSjisLeadByte(b) && i + 1 < path.size()) {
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

// Tells createTemporary whether a file name can be appended directly. An empty path counts as yes,
// so that the name lands in the current directory instead of the root.
bool endsWithSeparatorOrColon(const std::string& path) {
  if (path.empty()) return true;
  uint8_t last = static_cast<uint8_t>(path.back());
  // 3Ah cannot be the second byte of a Shift-JIS pair, so a colon needs no walk from the front as
  // '\\' does.
  if (last == ':') return true;
  if (!isSeparator(last)) return false;
  // A '\' that is the second byte of a Shift-JIS pair is not a separator.
  size_t i = 0;
  while (i < path.size() - 1) i += isSjisLeadByte(static_cast<uint8_t>(path[i])) ? 2 : 1;
  // The walk steps by whole characters and stops on the last byte just when that byte stands
  // alone. For 41h 83h 5Ch it goes 0, 1, 3 and passes index 2, so the 5Ch is part of a pair.
  return i == path.size() - 1;
}

}  // namespace

// Sets up the five handles a DOS program expects to find open, then maps the host's working
// directory to a DOS drive and current path. As allocateHandle takes the lowest closed slot, the
// first file opened gets handle 5.
DosFiles::DosFiles(Machine& machine) : machine_(machine), drives_(machine.settings()) {
  // The host lets the mask be read solely by setting it, so it is set to 0 and put back at once.
  // fileAttributes and renameFile need it to work out the mode a new file would have.
  umask_ = umask(0);
  umask(umask_);
  handles_[0].kind = HandleKind::Console;
  // Access uses DOS's open codes: 0 read, 1 write, 2 both. readHandle refuses a handle with 1 and
  // writeHandle one with 0, so standard input cannot be written to.
  handles_[0].access = 0;
  handles_[1].kind = HandleKind::Console;
  handles_[1].access = 1;
  handles_[2].kind = HandleKind::Console;
  handles_[2].access = 1;
  handles_[3].kind = HandleKind::Null;  // AUX
  handles_[3].access = 2;
  handles_[4].kind = HandleKind::Null;  // PRN
  handles_[4].access = 1;
  // Process number and time are mixed so that runs started together, or one after another, are
  // unlikely to begin with the same temporary names. createTemporary steps this seed on.
  temporarySeed_ =
      static_cast<uint32_t>(getpid()) * 2654435761u ^ static_cast<uint32_t>(time(nullptr));
  faults_.killAtCall(machine.settings().killAtHostCall);
  if (machine.settings().signalAtHostCall != 0) {
    faults_.signalAtCall(machine.settings().signalAtHostCall, SIGTERM);
  }

  // The current drive is the one whose root holds the host working directory, with that
  // directory current (its deepest part that DOS can name).
  std::vector<std::string> below;
  int number = drives_.driveOfHostPath(drives_.hostWorkingDirectory(), below);
  // The working directory lies under no drive: the current drive stays as drives_ set it up.
  if (number < 0) return;
  drives_.setCurrent(number);
  Drive* drive = drives_.byNumber(number);
  std::string hostDirectory = drive->hostRoot;
  std::vector<std::string> current;
  // Length of the path as function 47h would show it, without a leading '\\'. KANA and TEXT.DIR
  // make 4 + 1 + 8 = 13.
  size_t length = 0;
  for (const std::string& hostName : below) {
    std::string dosName;
    // A part without a DOS name also hides what lies below it, so the walk ends and its parent
    // becomes the current directory.
    if (!dosNameOfEntry(hostDirectory, number, hostName, dosName)) break;
    length += dosName.size() + (current.empty() ? 0 : 1);
    if (length > CURRENT_PATH_LIMIT) break;
    current.push_back(dosName);
    hostDirectory = joinHost(hostDirectory, hostName);
  }
  drive->currentPath = current;
}

DosFiles::~DosFiles() {
  // The program's end without a close: what it wrote still reaches the file (no fault dialog
  // can run any more).
  for (Handle& handle : handles_) handle.file.writeOutAtExit();
  // The descriptors are closed in a second pass, after the first has written out what every handle
  // still buffered.
  for (Handle& handle : handles_) {
    if (handle.kind == HandleKind::File) handle.file.closeAtExit();
  }
  // Names that renameFile kept as second links, and that no later file took over, go away at a
  // normal end. finishRecovery calls keepAll beforehand when they have to stay.
  heldNames_.removeUnreplaced();
}

// ---------------------------------------------------------------------------------------------
// Drives.

uint16_t DosFiles::checkDriveRoot(int number) {
  // Returns 0 when the drive exists and its root is a directory that can be listed and entered.
  // hostDirectoryOf calls it before each walk, so a root that has gone away is reported as the
  // drive's failure and not as a missing name.
  Drive* drive = drives_.byNumber(number);
  if (drive == nullptr) return DOS_INVALID_DRIVE;
  uint16_t error = 0;
  bool ok = host(HostCall::DriveRoot, number, error, [&] {
    struct stat info {};
    if (stat(drive->hostRoot.c_str(), &info) != 0) return false;
    if (!S_ISDIR(info.st_mode)) {
      // stat succeeded, so errno says nothing useful; it is set by hand to give the failure a
      // cause.
      errno = ENOTDIR;
      return false;
    }
    return access(drive->hostRoot.c_str(), R_OK | X_OK) == 0;
  });
  return ok ? 0 : error;
}

// ---------------------------------------------------------------------------------------------
// Guest memory.

size_t DosFiles::guestRoom(uint16_t segment, uint16_t offset, size_t wanted) {
  // Limits a transfer to what lies below the end of guest memory. FFF0:00F0 is linear FFFF0h, so a
  // request for 64 bytes there gets 16. Callers treat a short result as a shorter transfer or as a
  // refusal.
  uint32_t linear = FarAddress{segment, offset}.linear();
  if (linear >= MEMORY_END) return 0;
  return std::min<size_t>(wanted, MEMORY_END - linear);
}

// Copies up to the NUL, the limit or the end of guest memory, whichever comes first; a string
// without a NUL is thus cut and not reported. An address with no memory behind it gives an empty
// string, which the path services then handle as an empty path.
std::string DosFiles::readGuestString(uint16_t segment, uint16_t offset, size_t limit) {
  size_t room = guestRoom(segment, offset, limit);
  const uint8_t* p = machine_.farPointer(segment, offset);
  std::string text;
  if (p == nullptr) return text;
  for (size_t i = 0; i < room && p[i] != 0; ++i) text += static_cast<char>(p[i]);
  return text;
}

FarAddress DosFiles::dta() {
  // Worked out on first use and then kept; a program that sets its own DTA through function 1Ah
  // sets the flag too, and the PSP is not asked for.
  if (!dtaSet_) {
    // DOS starts a program with its DTA at offset 80h of its PSP.
    Registers regs;
    // Function 62h returns the PSP segment in BX. It goes through the machine's interrupt because
    // the PSP belongs to another part of the DOS kernel.
    regs.ax = 0x6200;
    machine_.interrupt(0x21, regs);
    dta_ = {regs.bx, 0x80};
    dtaSet_ = true;
  }
  return dta_;
}

// ---------------------------------------------------------------------------------------------
// Paths and names.

uint16_t DosFiles::parsePath(const std::string& dosPath, DosPath& out) {
  // Works on text alone; nothing is looked up on the host. With WORK\\DOC current on B:,
  // "b:..\\src\\main.c" gives drive 1, directory WORK, SRC and name MAIN.C. Wildcards and
  // over-long names pass through, so callers check for them where they matter.
  std::string rest = dosPath;
  // Trailing blanks are not part of a DOS name.
  while (!rest.empty() && rest.back() == ' ') rest.pop_back();
  // Reset first, so that a caller reusing its DosPath does not keep parts of an earlier path.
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
  // A relative path starts at the current directory of the drive it names, which need not be the
  // current drive: "B:X" is looked for where B: stands.
  std::vector<std::string> names = absolute ? std::vector<std::string>{} : drive->currentPath;
  // "", "C:", "C:\\" and "DIR\\" name a directory: the result then has an empty name, which
  // callers test for.
  bool endsInDirectory = trailingSeparator || parts.empty();
  for (size_t i = 0; i < parts.size(); ++i) {
    std::string part = upperDosName(parts[i]);
    if (part == ".") {
      // A path ending in "." or ".." also names a directory, so its last remaining part must not
      // be split off as a file name below.
      if (i + 1 == parts.size()) endsInDirectory = true;
      continue;
    }
    if (part == "..") {
      // Going above the root is an error, not a step that is ignored.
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

// Brings the whole name table of a directory up to date and returns it, or nullptr with dosError
// set. The table belongs to names_; pointers to its entries may go stale at the next update, so a
// caller that lists again copies what it needs first.
DirectoryNames* DosFiles::namesOf(const std::string& hostDirectory, int drive, uint16_t& dosError) {
  std::vector<std::string> hostNames;
  DirectoryNames& names = names_.directory(hostDirectory);
  uint64_t generation = 0;
  if (!listDirectory(hostDirectory, drive, hostNames, dosError, names.listingGeneration,
                     &generation)) {
    return nullptr;
  }
  // An unchanged listing comes back without its names, so update must not run here: it would be
  // given an empty list. Generation 0 means that there is no listing to compare with.
  if (generation != 0 && generation == names.listingGeneration) return &names;  // as named
  names.update(std::move(hostNames));
  names.listingGeneration = generation;
  return &names;
}

// A cheaper namesOf for callers that want a single name: when the directory has changed, it first
// tries to claim just that name and renews the whole table if this fails. The caller still has to
// look the name up, since it may not exist.
DirectoryNames* DosFiles::namesFor(const std::string& hostDirectory, int drive,
                                   const std::string& dosName, uint16_t& dosError) {
  std::vector<std::string> hostNames;
  DirectoryNames& names = names_.directory(hostDirectory);
  uint64_t generation = 0;
  if (!listDirectory(hostDirectory, drive, hostNames, dosError, names.listingGeneration,
                     &generation)) {
    return nullptr;
  }
  if (generation != 0 && generation == names.listingGeneration) return &names;
  // After a successful claim listingGeneration keeps its old value. The table does not cover the
  // whole new listing yet, and namesOf must still see that it has work to do.
  if (names.claimByDosName(dosName, hostNames) == nullptr) {
    names.update(std::move(hostNames));
    names.listingGeneration = generation;
  }
  return &names;
}

// Fills hostNames with the sorted entries of a host directory, from the kept listing if that is
// still current, else by reading it. When knownGeneration matches the listing served, hostNames is
// left empty and just the generation is returned.
bool DosFiles::listDirectory(const std::string& hostDirectory, int drive,
                             std::vector<std::string>& hostNames, uint16_t& dosError,
                             uint64_t knownGeneration, uint64_t* generation) {
  uint64_t served = 0;
  bool unchanged = false;
  bool ok = host(HostCall::ListDirectory, drive, dosError, [&] {
    // The results are cleared inside the call, so that running it again starts afresh instead of
    // adding the names twice.
    hostNames.clear();
    served = 0;
    struct stat info {};
    // The status is taken before the directory is read. An entry added during the reading then
    // shows as a difference from the kept status, where a later stat could hide it.
    const bool known = stat(hostDirectory.c_str(), &info) == 0;
    if (known) {
      if (const DirectoryListings::Listing* listing = listings_.currentAt(hostDirectory, info)) {
        served = listing->generation;
        // The caller named this very listing already: nothing to copy.
        unchanged = knownGeneration != 0 && served == knownGeneration;
        if (!unchanged) hostNames = listing->names;
        return true;
      }
    }
    DIR* dir = opendir(hostDirectory.c_str());
    if (dir == nullptr) return false;
    // readdir returns null both at the end and on an error; errno tells them apart provided it was
    // 0 before.
    errno = 0;
    while (struct dirent* entry = readdir(dir)) {
      if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
        hostNames.push_back(entry->d_name);
      }
    }
    // Saved across closedir, which may set errno itself.
    int error = errno;
    closedir(dir);
    errno = error;
    if (error != 0) return false;
    // A fixed order, so that the names do not depend on the order in which the host happens to
    // return its entries.
    std::sort(hostNames.begin(), hostNames.end());
    if (known) {
      served = listings_.keep(hostDirectory, info, hostNames);
    } else {
      // Without a status the new listing could not be checked later, so none is kept, and served
      // stays 0, meaning no generation.
      listings_.forget(hostDirectory);
    }
    return true;
  });
  if (generation != nullptr) *generation = ok ? served : 0;
  // Names held for files renamed away are not there for DOS.
  if (ok && !unchanged) {
    // Held names are taken out of this copy after the listing was stored, so the kept listing
    // still matches what the host has.
    if (heldNames_.anyIn(hostDirectory)) {
      std::erase_if(hostNames,
                    [&](const std::string& name) { return heldNames_.holds(hostDirectory, name); });
    }
  }
  // What is missing here is the directory itself, for which DOS has the error "path not found".
  if (!ok && dosError == DOS_FILE_NOT_FOUND) dosError = DOS_PATH_NOT_FOUND;
  return ok;
}

// Turns DOS directory names into a host directory, one level at a time, because each level's name
// table is needed to find the host's spelling of the next. On an error hostDirectory may hold the
// part reached so far and must not be used.
uint16_t DosFiles::hostDirectoryOf(int number, const std::vector<std::string>& directory,
                                   std::string& hostDirectory) {
  if (uint16_t error = checkDriveRoot(number)) {
    return error == DOS_INVALID_DRIVE ? static_cast<uint16_t>(DOS_PATH_NOT_FOUND) : error;
  }
  hostDirectory = drives_.byNumber(number)->hostRoot;
  for (const std::string& dosName : directory) {
    uint16_t error = 0;
    DirectoryNames* names = namesFor(hostDirectory, number, dosName, error);
    if (names == nullptr) return error;
    const DirectoryNames::Entry* entry = names->findByDosName(dosName);
    if (entry == nullptr) return DOS_PATH_NOT_FOUND;
    std::string next = joinHost(hostDirectory, entry->hostName);
    struct stat info {};
    // stat follows links, so a link to a directory can be walked through like the directory
    // itself.
    if (stat(next.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return DOS_PATH_NOT_FOUND;
    hostDirectory = next;
  }
  return 0;
}

// Finds the host path of something that must already exist, whether file or directory. A path
// without a last name, such as "C:\\" or "DIR\\", gives the directory.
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
  DirectoryNames* names = namesOf(directory, path.drive, error);
  if (names == nullptr) return error;
  const DirectoryNames::Entry* entry = names->findByDosName(path.name);
  if (entry == nullptr) return DOS_FILE_NOT_FOUND;
  hostPath = joinHost(directory, entry->hostName);
  return 0;
}

// The path is walked again at each call and not remembered, as the host may have removed or
// renamed a directory since it became current.
uint16_t DosFiles::currentHostDirectory(std::string& hostDirectory) {
  Drive* drive = drives_.byNumber(drives_.current());
  if (drive == nullptr) return DOS_INVALID_DRIVE;
  return hostDirectoryOf(drive->number, drive->currentPath, hostDirectory);
}

// Gives the DOS path of a host path, whose last parts need not exist yet. On drive 2 with the
// parts work and a.txt it builds "C:", "C:\\WORK", "C:\\WORK\\A.TXT". False means that the path
// lies under no drive.
bool DosFiles::dosPathOfHostPath(const std::string& hostPath, std::string& dosPath) {
  std::string absolute = normalHostPath(hostPath, drives_.hostWorkingDirectory());
  std::vector<std::string> below;
  int number = drives_.driveOfHostPath(absolute, below);
  if (number < 0) return false;
  std::string hostDirectory = drives_.byNumber(number)->hostRoot;
  dosPath = std::string(1, static_cast<char>('A' + number)) + ":";
  // Turns false at the first part not found and stays so: below a missing directory there is
  // nothing to look up.
  bool existing = true;
  if (below.empty()) dosPath += "\\";
  for (const std::string& hostName : below) {
    std::string dosName;
    const bool inExistingDirectory = existing;
    if (existing) existing = dosNameOfEntry(hostDirectory, number, hostName, dosName);
    std::vector<std::string> hostNames;
    uint16_t error = 0;
    // Applies to the last part alone, and just when its directory exists. The addresses are
    // compared, not the texts, because in a path like a/a an earlier part can have the same text.
    if (!existing && inExistingDirectory && &hostName == &below.back() &&
        listDirectory(hostDirectory, number, hostNames, error)) {
      // A new file keeps the host name typed: its DOS name is kept for that host name.
      dosName = names_.directory(hostDirectory).reserveName(hostName, std::move(hostNames));
    } else if (!existing) {
      // A name not there yet: upper-cased when DOS can take it as it is, else left as typed.
      std::optional<std::string> natural = naturalDosName(hostName);
      if (natural) {
        dosName = *natural;
      } else if (!sjisFromUtf8(hostName, dosName)) {
        dosName = hostName;
      }
    }
    dosPath += "\\" + dosName;
    hostDirectory = joinHost(hostDirectory, hostName);
  }
  return true;
}

// Gives the DOS name of an existing host entry. False covers both a missing entry and a directory
// that could not be read.
bool DosFiles::dosNameOfEntry(const std::string& hostDirectory, int drive,
                              const std::string& hostName, std::string& dosName) {
  uint16_t error = 0;
  DirectoryNames& names = names_.directory(hostDirectory);
  std::vector<std::string> hostNames;
  if (!listDirectory(hostDirectory, drive, hostNames, error)) return false;
  // A host name that can serve as its own DOS name is claimed directly, which spares naming the
  // whole directory; the others need the full update for their short names.
  if (std::optional<std::string> natural = names.claimNaturalName(hostName, hostNames)) {
    dosName = *natural;
    return true;
  }
  names.update(std::move(hostNames));
  const DirectoryNames::Entry* entry = names.findByHostName(hostName);
  if (entry == nullptr) return false;
  dosName = entry->dosName;
  return true;
}

// ---------------------------------------------------------------------------------------------
// Handles.

int DosFiles::allocateHandle() {
  // Returns the lowest closed slot but does not reserve it: the slot counts as free until
  // openFileHandle or openDevice fills it. A failure in between therefore needs no undoing, and
  // two calls in a row give the same number.
  for (int i = 0; i < HANDLE_COUNT; ++i) {
    if (handles_[i].kind == HandleKind::Closed) return i;
  }
  return -1;
}

// The one check for handle numbers coming from the program: out of range and closed both give
// nullptr, which the services report as an invalid handle.
DosFiles::Handle* DosFiles::handleOf(uint16_t number) {
  if (number >= HANDLE_COUNT || handles_[number].kind == HandleKind::Closed) return nullptr;
  return &handles_[number];
}

// The descriptor belongs to the handle from here on; closeHandle or the destructor closes it. The
// number must come from allocateHandle.
void DosFiles::openFileHandle(int number, int fd, uint8_t access, int drive) {
  handles_[number].kind = HandleKind::File;
  handles_[number].access = access;
  handles_[number].file.open(fd, drive);
}

std::optional<DosFiles::HandleKind> DosFiles::deviceOf(const std::string& name) {
  // DOS finds a device under its name in every directory, whatever the extension.
  std::string base = name.substr(0, name.find('.'));
  // Writes to these count as done and go nowhere, and reads return 0 bytes. "NUL.TXT" matches as
  // well, since the part from the first dot on was cut off.
  if (base == "NUL" || base == "AUX" || base == "PRN" || base == "COM1" || base == "COM2" ||
      base == "LPT1" || base == "LPT2") {
    return HandleKind::Null;
  }
  if (base == "CON") return HandleKind::Console;
  // Exists as a device just while the BIOS side reports it resident; at other times the name is
  // looked up like a file's.
  if (base == "$LUMEN$" && machine_.bios().lumenResident()) return HandleKind::Lumen;
  return std::nullopt;
}

uint16_t DosFiles::openDevice(HandleKind kind, uint8_t access, Registers& regs) {
  int number = allocateHandle();
  if (number < 0) return DOS_TOO_MANY_OPEN_FILES;
  handles_[number].kind = kind;
  handles_[number].access = access;
  regs.ax = static_cast<uint16_t>(number);
  return 0;
}

// Mode, owner and group of a regular file, read before it is deleted or renamed so that a
// successor under its name can take them over. stat follows links, so for a link these are the
// target's.
std::optional<HostOwnership> DosFiles::ownershipAt(const std::string& hostPath) {
  struct stat info {};
  if (stat(hostPath.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return HostOwnership{static_cast<mode_t>(info.st_mode & 07777), info.st_uid, info.st_gid};
}

// Best effort: a host that refuses leaves the file as it was, and the caller is not told. A
// negative fd means that the file is reached by its path.
void DosFiles::takeOverOwnership(const std::string& hostPath, int fd,
                                 const HostOwnership& ownership) {
  // Owner and group only where the host allows it; the mode after them, since a change of
  // owner clears set-id bits.
  if (fd >= 0) {
    if (fchown(fd, ownership.uid, ownership.gid) != 0) {
      // An ordinary user may not give a file away but may set a group of his own, so the group is
      // tried alone; -1 leaves the owner unchanged.
      if (fchown(fd, static_cast<uid_t>(-1), ownership.gid) != 0) { /* not allowed: keep ours */
      }
    }
    if (fchmod(fd, ownership.mode) != 0) { /* kept as created */
    }
  } else {
    if (chown(hostPath.c_str(), ownership.uid, ownership.gid) != 0) {
      if (chown(hostPath.c_str(), static_cast<uid_t>(-1), ownership.gid) != 0) { /* keep */
      }
    }
    if (chmod(hostPath.c_str(), ownership.mode) != 0) { /* kept as it was */
    }
  }
}

// True for a symbolic link whose target is on none of the drives. fileAttributes shows such a link
// as read-only, so that a program does not put a new file in its place.
bool DosFiles::linkLeavesDrives(const std::string& hostPath) {
  struct stat info {};
  if (lstat(hostPath.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return false;
  char* target = realpath(hostPath.c_str(), nullptr);
  // A link that cannot be resolved, such as a dangling one, counts as leading outside.
  if (target == nullptr) return true;
  std::vector<std::string> below;
  const bool onDrive = drives_.driveOfHostPath(target, below) >= 0;
  std::free(target);
  return !onDrive;
}

// Waits until a file's contents, or a directory's entries, are on the disk. renameFile uses it to
// put the contents before the name and the name before the return to the program.
uint16_t DosFiles::syncPath(int drive, const std::string& hostPath, bool directory) {
  uint16_t error = 0;
  const bool ok = host(HostCall::Sync, drive, error, [&] {
    // The flags keep the open from following a link or waiting on a FIFO, in case the entry is no
    // longer the file expected.
    const int fd = ::open(hostPath.c_str(), (directory ? O_RDONLY | O_DIRECTORY
                                                       : O_RDONLY | O_NOFOLLOW | O_NONBLOCK) |
                                                O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return true;  // nothing left to make durable
    // File systems that cannot sync, or are read-only, count as success; other errors, such as a
    // failed write to the disk, do not.
    const bool synced = fsync(fd) == 0 || errno == EINVAL || errno == ENOTSUP || errno == EROFS;
    const int error = errno;
    ::close(fd);
    // close may change errno, so the cause of the failed sync is put back for host().
    errno = error;
    return synced;
  });
  return ok ? 0 : error;
}

// Creates a file that DOS does not know yet and returns its open descriptor in fd, which the
// caller must place in a handle. privateFile marks a temporary one: it stays readable by its owner
// alone until renameFile gives it its final mode.
uint16_t DosFiles::createNew(int drive, const std::string& hostDirectory, DirectoryNames& names,
                             const std::string& dosName, bool privateFile, int& fd) {
  if (!isValidShortName(dosName)) return DOS_PATH_NOT_FOUND;
  std::string hostName = names.hostNameForNewDosName(dosName);
  if (hostName.empty()) return DOS_ACCESS_DENIED;
  std::string hostPath = joinHost(hostDirectory, hostName);
  // A file that bore this DOS name before and was deleted or renamed away has left its mode and
  // owner here, so a program that saves by replacing the file keeps them.
  std::optional<HostOwnership> ownership = names.ownershipOf(dosName);
  mode_t mode = privateFile ? 0600 : ownership ? ownership->mode : 0666;
  uint16_t error = 0;
  const bool listed = listings_.beforeChange(hostDirectory);
  // A name held for a file renamed away is taken by the new file: the program moved that file
  // and now creates another in its place.
  if (heldNames_.holds(hostDirectory, hostName)) {
    // An entry already gone is as good as removed. This has to come before the exclusive open
    // below, which would fail on the held link.
    if (!host(HostCall::Delete, drive, error,
              [&] { return unlink(hostPath.c_str()) == 0 || errno == ENOENT; })) {
      return error;
    }
    heldNames_.forget(hostDirectory, hostName);
  }
  // Exclusive: a host entry of that name that DOS does not see under this DOS name is never
  // overwritten.
  bool ok = host(HostCall::Create, drive, error, [&] {
    fd = ::open(hostPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
    return fd >= 0;
  });
  listings_.afterChange(hostDirectory, listed && ok, hostName, "");
  // The host name is taken by something DOS does not see under this name. createTemporary relies
  // on this code to go on to another name.
  if (!ok) return error == DOS_FILE_EXISTS ? static_cast<uint16_t>(DOS_ACCESS_DENIED) : error;
  if (privateFile) {
    privateFiles_.insert(hostPath);
  } else if (ownership) {
    // The mode given to open was reduced by the umask, so the recorded one is set again on the
    // open file.
    takeOverOwnership(hostPath, fd, *ownership);
  }
  // Done after the file exists, so a failed creation leaves no DOS name without a file.
  names.recordCreated(hostName, dosName);
  return 0;
}

DirectoryNames* DosFiles::namesOfDirectory(const DosPath& path, std::string& hostDirectory,
                                           uint16_t& dosError) {
  if (uint16_t error = hostDirectoryOf(path.drive, path.directory, hostDirectory)) {
    dosError = error;
    return nullptr;
  }
  return namesOf(hostDirectory, path.drive, dosError);
}

// stat follows links: a link to a regular file passes, while a directory, FIFO or device is
// denied.
uint16_t DosFiles::statRegularFile(int drive, const std::string& hostPath, struct stat& info) {
  uint16_t error = 0;
  if (!host(HostCall::Status, drive, error, [&] { return stat(hostPath.c_str(), &info) == 0; })) {
    return error;
  }
  return S_ISREG(info.st_mode) ? 0 : DOS_ACCESS_DENIED;
}

// Opens without waiting and then checks the descriptor itself, since the entry may have been
// exchanged after statRegularFile looked at it. On success fd belongs to the caller.
uint16_t DosFiles::openRegularFile(HostCall kind, int drive, const std::string& hostPath, int flags,
                                   int& fd) {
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
  // Non-blocking mode was meant for the open alone and is taken off once the file is known to be
  // regular.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return 0;
}

// The limit includes the NUL, so a limit of 64 stores at most 63 characters. Longer text is cut
// without notice; a caller for which that matters compares the length first, as trueName does.
bool DosFiles::putGuestString(uint16_t segment, uint16_t offset, const std::string& text,
                              size_t limit) {
  size_t room = guestRoom(segment, offset, limit);
  uint8_t* p = machine_.farPointer(segment, offset);
  if (p == nullptr || room == 0) return false;
  size_t length = std::min(text.size(), room - 1);
  std::memcpy(p, text.data(), length);
  p[length] = 0;
  return true;
}

// ---------------------------------------------------------------------------------------------
// The services.

bool DosFiles::int21(Registers& regs) {
  // The result says whether AH is served here, not whether the service worked: a failed call also
  // returns true and tells the program through its registers.
  switch (regs.ah()) {
    case 0x0E:
      selectDrive(regs);
      return true;
    case 0x19:
      regs.setAl(static_cast<uint8_t>(drives_.current()));
      return true;
    case 0x1A:
      // Stored unchecked, as DOS does; writeFound and findNext test that 43 bytes fit there before
      // they use it.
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
      // Function 3Ch empties a file that exists; 5Bh below shares the code but refuses one.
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
  // An unknown drive is ignored without an error, and AL gets the letter count either way. A
  // program learns whether the change worked by asking for the current drive.
  if (drives_.byNumber(regs.dl()) != nullptr) drives_.setCurrent(regs.dl());
  regs.setAl(static_cast<uint8_t>(drives_.letterCount()));
}

void DosFiles::driveInfo(Registers& regs) {
  // DL counts from 1 here, with 0 for the current drive, unlike function 0Eh, where 0 is A:.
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
  // 8 sectors of 512 bytes make the 4096-byte cluster. A 100 MiB file system gives 25600 clusters;
  // above 65535 (just under 256 MiB) the count stays at its 16-bit maximum, and it is 0 if the
  // host cannot tell the size.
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
  // parsePath splits off the last part as a name: "\\A\\B" comes as directory A and name B. Here
  // that name is a directory too and goes back on the end.
  std::vector<std::string> target = path.directory;
  if (!path.name.empty()) {
    if (hasWildcards(path.name)) return fail(regs, DOS_PATH_NOT_FOUND);
    target.push_back(path.name);
  }
  size_t length = 0;
  for (const std::string& name : target) length += name.size() + 1;
  // Each name was counted with a separator, one more than the joined path has, hence the + 1.
  // Eight names of seven letters count 64 and join to exactly 63, which still fits.
  if (length > CURRENT_PATH_LIMIT + 1) return fail(regs, DOS_PATH_NOT_FOUND);
  std::string hostDirectory;
  if (uint16_t error = hostDirectoryOf(path.drive, target, hostDirectory)) {
    return fail(regs,
                error == DOS_FILE_NOT_FOUND ? static_cast<uint16_t>(DOS_PATH_NOT_FOUND) : error);
  }
  // Set on the drive named in the path; the current drive does not change. The walk above has
  // shown that the directory exists.
  drives_.byNumber(path.drive)->currentPath = target;
  succeed(regs);
}

void DosFiles::getCurrentDirectory(Registers& regs) {
  int number = regs.dl() == 0 ? drives_.current() : regs.dl() - 1;
  Drive* drive = drives_.byNumber(number);
  if (drive == nullptr) return fail(regs, DOS_INVALID_DRIVE);
  std::string text;
  // The text has neither drive letter nor leading '\\', as function 47h defines it, so at the root
  // it is empty.
  for (const std::string& name : drive->currentPath) {
    if (!text.empty()) text += '\\';
    text += name;
  }
  if (!putGuestString(regs.ds, regs.si, text, 64)) return fail(regs, DOS_INVALID_PARAMETER);
  regs.ax = 0x0100;
  succeed(regs);
}

void DosFiles::openFile(Registers& regs) {
  // The sharing and inheritance bits above the low three are ignored.
  uint8_t access = regs.al() & 0x07;
  if (access > 2) return fail(regs, DOS_INVALID_ACCESS);
  DosPath path;
  if (uint16_t error = parsePath(readGuestString(regs.ds, regs.dx), path)) {
    return fail(regs, error);
  }
  if (path.name.empty()) return fail(regs, DOS_PATH_NOT_FOUND);
  // Devices come before the directory is looked at, so "CON" opens even behind a directory that
  // does not exist.
  if (std::optional<HandleKind> device = deviceOf(path.name)) {
    if (uint16_t error = openDevice(*device, access, regs)) return fail(regs, error);
    return succeed(regs);
  }
  if (hasWildcards(path.name)) return fail(regs, DOS_FILE_NOT_FOUND);
  std::string directory;
  uint16_t error = hostDirectoryOf(path.drive, path.directory, directory);
  if (error != 0) return fail(regs, error);
  DirectoryNames* names = namesFor(directory, path.drive, path.name, error);
  if (names == nullptr) return fail(regs, error);
  const DirectoryNames::Entry* entry = names->findByDosName(path.name);
  if (entry == nullptr) return fail(regs, DOS_FILE_NOT_FOUND);
  std::string hostPath = joinHost(directory, entry->hostName);

  // Only regular files open as files. A FIFO or device is refused before it is opened, and the
  // open itself never waits (O_NONBLOCK) in case the entry changed in between.
  struct stat info {};
  if ((error = statRegularFile(path.drive, hostPath, info)) != 0) return fail(regs, error);
  // The slot is found before the host file is opened, so running out of handles leaves no
  // descriptor to close.
  int number = allocateHandle();
  if (number < 0) return fail(regs, DOS_TOO_MANY_OPEN_FILES);
  int flags = access == 0 ? O_RDONLY : access == 1 ? O_WRONLY : O_RDWR;
  int fd = -1;
  HostCall kind = access == 0 ? HostCall::Open : HostCall::Create;
  if ((error = openRegularFile(kind, path.drive, hostPath, flags, fd)) != 0) {
    return fail(regs, error);
  }
  openFileHandle(number, fd, access, path.drive);
  regs.ax = static_cast<uint16_t>(number);
  succeed(regs);
}

// An existing file is emptied in place and thereby keeps its host name, mode and owner; a new one
// goes through createNew. With mustBeNew an existing file or a device name is refused.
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
  // Checked before anything is created or emptied, so that a program without a free handle does
  // not lose the old contents.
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

void DosFiles::createTemporary(Registers& regs) {
  std::string given = readGuestString(regs.ds, regs.dx);
  // DOS appends the name to a path ending in '\'; a directory named without one gets it, so
  // the file lands inside that directory and not beside it.
  std::string prefix = endsWithSeparatorOrColon(given) ? given : given + "\\";
  DosPath path;
  // The X stands in for the name to come: with it parsePath treats the whole given path as the
  // directory.
  if (uint16_t error = parsePath(prefix + "X", path)) return fail(regs, error);
  std::string directory;
  if (uint16_t error = hostDirectoryOf(path.drive, path.directory, directory)) {
    return fail(regs, error);
  }
  int number = allocateHandle();
  if (number < 0) return fail(regs, DOS_TOO_MANY_OPEN_FILES);
  static const char HEX[] = "0123456789ABCDEF";
  for (int attempt = 0; attempt < 64; ++attempt) {
    uint16_t error = 0;
    DirectoryNames* names = namesOf(directory, path.drive, error);
    if (names == nullptr) return fail(regs, error);
    // A step of a linear congruential generator; the unsigned product wraps at 32 bits. The value
    // 1A2B3C4Dh becomes the name "1A2B3C4D", highest digit first.
    temporarySeed_ = temporarySeed_ * 1664525u + 1013904223u;
    std::string name;
    for (int i = 7; i >= 0; --i) name += HEX[(temporarySeed_ >> (4 * i)) & 0xF];
    // Passed over are names in use and names whose former file left its ownership behind, as a
    // program may still want to put a file back there.
    if (names->findByDosName(name) != nullptr || names->ownershipOf(name)) continue;
    int fd = -1;
    error = createNew(path.drive, directory, *names, name, true, fd);
    if (error == DOS_ACCESS_DENIED) continue;  // the host name is taken: try another
    if (error != 0) return fail(regs, error);
    std::string full = prefix + name;
    // The program gets the full path in its own buffer and must have left room: "C:\\TMP" grows by
    // nine characters to "C:\\TMP\\1A2B3C4D".
    putGuestString(regs.ds, regs.dx, full, full.size() + 1);
    openFileHandle(number, fd, 2, path.drive);
    regs.ax = static_cast<uint16_t>(number);
    return succeed(regs);
  }
  fail(regs, DOS_ACCESS_DENIED);
}

// Writes out the one handle that may hold buffered writes. bufferedHandle_ is 0 for none, which
// works because handle 0 is the console. No error is returned: it stays with the file and comes
// out at its close.
void DosFiles::flushBufferedHandle() {
  Handle* handle = handleOf(bufferedHandle_);
  bufferedHandle_ = 0;
  if (handle != nullptr && handle->kind == HandleKind::File) handle->file.writeOut(hostCalls_);
}

void DosFiles::closeHandle(Registers& regs) {
  Handle* handle = handleOf(regs.bx);
  if (handle == nullptr) return fail(regs, DOS_INVALID_HANDLE);
  if (handle->kind == HandleKind::File) {
    // The mark goes first, or a later flush would act on whatever file gets this number next.
    if (bufferedHandle_ == regs.bx) bufferedHandle_ = 0;
    // The bytes must go out before release takes the descriptor from the file.
    handle->file.writeOut(hostCalls_);
    // A write-out that failed here or earlier fails the close: data may be lost.
    const uint16_t keptError = handle->file.keptCloseError();
    // The handle is free before the host call: the critical-error dialog of a failing close
    // may open files of its own.
    const int drive = handle->file.drive();
    const int fd = handle->file.release();
    handle->kind = HandleKind::Closed;
    handle->access = 2;
    readAheadMayHold_ &= ~(1u << regs.bx);
    uint16_t error = 0;
    // A failing close is reported first; the kept error comes out when the close itself succeeds.
    // The handle is gone in both cases.
    if (!OpenFile::closeDescriptor(hostCalls_, fd, drive, error)) return fail(regs, error);
    if (keptError != 0) return fail(regs, keptError);
  } else if (regs.bx > 4) {
    // Devices on handles 0 to 4 stay open although the close reports success, so the standard
    // handles remain usable.
    handle->kind = HandleKind::Closed;
    handle->access = 2;
  }
  succeed(regs);
}

void DosFiles::readHandle(Registers& regs) {
  Handle* handle = handleOf(regs.bx);
  if (handle == nullptr) return fail(regs, DOS_INVALID_HANDLE);
  if (handle->access == 1) return fail(regs, DOS_ACCESS_DENIED);
  // A buffer reaching past the end of guest memory shortens the read, and the program sees a
  // smaller count in AX.
  size_t wanted = guestRoom(regs.ds, regs.dx, regs.cx);
  if (handle->kind != HandleKind::File) {
    regs.ax = 0;  // the devices here have nothing to read
    return succeed(regs);
  }
  const OpenFile::Transfer read = handle->file.read(hostCalls_, machine_.memory(),
                                                    FarAddress{regs.ds, regs.dx}.linear(), wanted);
  // The bit means "may hold": it can stay set after the bytes are used up, so its reader asks the
  // file again. It is set before the error check, because a failed read may leave bytes behind as
  // well.
  if (handle->file.readAheadHeld() != 0) readAheadMayHold_ |= 1u << regs.bx;
  if (read.error != 0) return fail(regs, read.error);
  regs.ax = static_cast<uint16_t>(read.count);
  succeed(regs);
}

// Gives up the bytes read ahead and puts the host's position back to where the program believes it
// is. If that fails, the mark stays. The number must be below HANDLE_COUNT; it is not checked
// here.
bool DosFiles::rewindReadAhead(uint16_t number) {
  if (!handles_[number].file.rewindReadAhead()) return false;
  readAheadMayHold_ &= ~(1u << number);
  return true;
}

void DosFiles::dropReadAhead() {
  // A regular file's descriptor moves back as asked; there is nothing to report.
  for (uint16_t number = 0; number < HANDLE_COUNT; ++number) rewindReadAhead(number);
}

// Called before a write, so that another handle on the same file does not later serve the old
// bytes. Device and inode are compared, as one file can be open through different names.
void DosFiles::dropReadAheadOfSameFile(uint16_t number) {
  // With handles 5 and 6 marked (60h) and a write on 5, 40h remains and just handle 6 is looked
  // at. With no other mark the write costs no host call here.
  const uint32_t others = readAheadMayHold_ & ~(1u << number);
  if (others == 0) return;
  dev_t device = 0, otherDevice = 0;
  ino_t inode = 0, otherInode = 0;
  bool known = false, looked = false;
  for (uint16_t other = 0; other < HANDLE_COUNT; ++other) {
    OpenFile& file = handles_[other].file;
    if ((others & (1u << other)) == 0 || file.readAheadHeld() == 0) continue;
    // The writer's identity is asked for once, and just when some other handle really holds bytes.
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
  const uint8_t* data = machine_.farPointer(regs.ds, regs.dx);
  // Without memory behind the address the count becomes 0, so the null pointer is not read from.
  if (data == nullptr) count = 0;
  switch (handle->kind) {
    case HandleKind::Console:
      machine_.console().writeBytes(data, count);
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
  // At most one handle holds buffered writes, so writes through different handles reach the host
  // in the order the program made them.
  if (bufferedHandle_ != 0 && bufferedHandle_ != regs.bx) flushBufferedHandle();
  // Whether CX was 0 is passed apart from count: in DOS a write of zero bytes sets the file's end
  // to the current position, and a count that clipping brought down to 0 must not do that.
  const OpenFile::Transfer written = handle->file.write(
      hostCalls_, machine_.memory(), FarAddress{regs.ds, regs.dx}.linear(), count, regs.cx == 0);
  if (written.error != 0) return fail(regs, written.error);
  if (written.buffered) bufferedHandle_ = regs.bx;
  regs.ax = static_cast<uint16_t>(written.count);
  succeed(regs);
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
  // lstat looks at the entry itself, so a symbolic link is not a regular file here and is refused,
  // whatever it points to.
  if (!host(HostCall::Status, path.drive, error,
            [&] { return lstat(hostPath.c_str(), &info) == 0; })) {
    return fail(regs, error);
  }
  if (!S_ISREG(info.st_mode) || isReadOnlyFile(hostPath, info)) {
    return fail(regs, DOS_ACCESS_DENIED);
  }
  // Read while the file still exists; after the unlink there is nothing left to ask.
  std::optional<HostOwnership> ownership = ownershipAt(hostPath);
  const std::string hostName = entry->hostName;
  const bool listed = listings_.beforeChange(directory);
  const bool deleted =
      host(HostCall::Delete, path.drive, error, [&] { return unlink(hostPath.c_str()) == 0; });
  listings_.afterChange(directory, listed && deleted, "", hostName);
  if (!deleted) return fail(regs, error);
  privateFiles_.erase(hostPath);
  // Many programs save by deleting the old file and creating a new one. createNew finds this
  // record and gives the new file the old mode and owner.
  if (ownership) names->recordVacated(path.name, *ownership);
  succeed(regs);
}

void DosFiles::seekHandle(Registers& regs) {
  Handle* handle = handleOf(regs.bx);
  if (handle == nullptr) return fail(regs, DOS_INVALID_HANDLE);
  uint8_t origin = regs.al();
  if (origin > 2) return fail(regs, DOS_INVALID_FUNCTION);
  uint32_t raw = (static_cast<uint32_t>(regs.cx) << 16) | regs.dx;
  if (handle->kind != HandleKind::File) {
    // Devices have no position: a seek on one succeeds and reports 0.
    regs.ax = 0;
    regs.dx = 0;
    return succeed(regs);
  }
  // From the start the distance is unsigned and reaches 4 GiB; from the position or the end it is
  // signed. FFFFFFF0h with origin 2 is thus 16 bytes before the end.
  off_t offset =
      origin == 0 ? static_cast<off_t>(raw) : static_cast<off_t>(static_cast<int32_t>(raw));
  off_t position = -1;
  uint16_t error = 0;
  if (!handle->file.seek(hostCalls_, origin, offset, position, error)) return fail(regs, error);
  readAheadMayHold_ &= ~(1u << regs.bx);
  regs.ax = static_cast<uint16_t>(position);
  // The new position returns in DX:AX: 12345h gives DX = 1 and AX = 2345h.
  regs.dx = static_cast<uint16_t>(static_cast<uint64_t>(position) >> 16);
  succeed(regs);
}

void DosFiles::fileAttributes(Registers& regs) {
  if (regs.al() > 1) return fail(regs, DOS_INVALID_FUNCTION);
  std::string hostPath;
  if (uint16_t error = hostPathOf(readGuestString(regs.ds, regs.dx), hostPath)) {
    return fail(regs, error);
  }
  DosPath path;
  // Parsed again just for the drive number that host() needs; hostPathOf has already accepted the
  // same string.
  parsePath(readGuestString(regs.ds, regs.dx), path);
  struct stat info {};
  uint16_t error = 0;
  if (!host(HostCall::Status, path.drive, error,
            [&] { return stat(hostPath.c_str(), &info) == 0; })) {
    return fail(regs, error);
  }
  std::string hostName = hostPath.substr(hostPath.rfind('/') + 1);
  if (regs.al() == 0) {
    regs.cx = attributeOf(hostName, hostPath, info);
    // A link DOS cannot save through (its file lies on no drive) must not be replaced.
    if (linkLeavesDrives(hostPath)) regs.cx |= ATTR_READ_ONLY;
    regs.ax = regs.cx;
    return succeed(regs);
  }
  // Only the read-only bit has a host counterpart: the write permission bits.
  if (S_ISDIR(info.st_mode)) return succeed(regs);
  mode_t mode = info.st_mode & 07777;
  // With umask 022 a file of mode 0444 becomes 0644 when the bit is cleared, and 0644 becomes 0444
  // when it is set. The owner's write bit is added apart, so that a umask which masks it cannot
  // make the call useless.
  mode = (regs.cx & ATTR_READ_ONLY) ? (mode & ~0222) : (mode | (0222 & ~umask_) | S_IWUSR);
  if (!host(HostCall::ChangeMode, path.drive, error,
            [&] { return chmod(hostPath.c_str(), mode) == 0; })) {
    return fail(regs, error);
  }
  succeed(regs);
}

// Fills the whole 43-byte DTA for the first match, including the reserved part with the search id
// that findNext continues by. If the DTA has no room, nothing is written.
void DosFiles::writeFound(const FoundEntry& entry, uint32_t searchId, const DosPath& path,
                          uint8_t attribute) {
  FarAddress address = dta();
  if (guestRoom(address.segment, address.offset, 43) < 43) return;
  uint8_t* p = machine_.farPointer(address);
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
  // At most 12 bytes (8 + dot + 3) are copied into the 13 that were cleared, so the name ends in a
  // NUL.
  std::memcpy(p + DTA_NAME, entry.dosName.data(), std::min<size_t>(entry.dosName.size(), 12));
}

// Collects all matches at once and keeps them as a list that findNext plays back. Files created,
// deleted or renamed by the program during its search therefore neither shift nor repeat the
// remaining results.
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
    // From the padded form "READ    ME " this takes READ out of the first eight bytes, then ME
    // from the rest, and joins them to READ.ME. With a blank name part, npos + 1 wraps to 0 and
    // gives an empty string.
    named = form.substr(0, form.find_last_not_of(' ', 7) + 1);
    const size_t extEnd = form.find_last_not_of(' ');
    if (extEnd != std::string::npos && extEnd >= 8) named += "." + form.substr(8, extEnd - 7);
  }
  // One exact name needs just that name claimed; a mask with wildcards needs the names of the
  // whole directory.
  DirectoryNames* names = named.empty() ? namesOf(directory, path.drive, error)
                                        : namesFor(directory, path.drive, named, error);
  if (names == nullptr) return fail(regs, error);

  // Hidden, system and directory entries come only when the search asks for them.
  uint8_t shown = attribute & (ATTR_HIDDEN | ATTR_SYSTEM | ATTR_DIRECTORY);
  Search search;
  auto consider = [&](const std::string& dosName, const std::string& hostName,
                      const std::string& hostPath, const struct stat& info) {
    FoundEntry found;
    found.dosName = dosName;
    found.attribute = attributeOf(hostName, hostPath, info);
    // Drops an entry having a hidden, system or directory bit that the search did not ask for. A
    // directory .git has 12h, so a search with 10h passes it over and one with 12h shows it.
    // Read-only and archive do not filter.
    if (found.attribute & ~shown & (ATTR_HIDDEN | ATTR_SYSTEM | ATTR_DIRECTORY)) return;
    if (!matchesDosMask(dosName, path.name)) return;
    dosStamp(info.st_mtime, found.date, found.time);
    // The field has 32 bits, so a larger file shows as FFFFFFFFh; what is not a regular file shows
    // 0.
    found.size = S_ISREG(info.st_mode)
                     ? static_cast<uint32_t>(std::min<off_t>(info.st_size, 0xFFFFFFFF))
                     : 0;
    search.entries.push_back(found);
  };
  if (!path.directory.empty()) {
    // Every directory but a drive's root lists itself and its parent.
    struct stat self {
    }, parent{};
    if (stat(directory.c_str(), &self) == 0) consider(".", "", "", self);
    // For a directory directly below the host's root the cut leaves an empty string, which stands
    // for "/".
    std::string up = directory.substr(0, directory.rfind('/'));
    if (stat(up.empty() ? "/" : up.c_str(), &parent) == 0) consider("..", "", "", parent);
  }
  for (const DirectoryNames::Entry& entry : names->entries()) {
    // Tested before the stat, so that entries outside the mask cost no host call.
    if (!matchesDosMask(entry.dosName, path.name)) continue;
    std::string hostPath = joinHost(directory, entry.hostName);
    struct stat info {};
    // A dangling link is listed as what it is: a name that opens nothing.
    if (stat(hostPath.c_str(), &info) != 0 && lstat(hostPath.c_str(), &info) != 0) continue;
    consider(entry.dosName, entry.hostName, hostPath, info);
  }
  if (search.entries.empty()) {
    return fail(regs, hasWildcards(path.name) ? DOS_NO_MORE_FILES : DOS_FILE_NOT_FOUND);
  }
  uint32_t id = nextSearchId_++;
  writeFound(search.entries[0], id, path, attribute);
  search.next = 1;
  // A search with a single result is not kept: the next find-next does not find its id and answers
  // "no more files", which is the right end.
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
  uint8_t* p = machine_.farPointer(address);
  if (p == nullptr) return fail(regs, DOS_NO_MORE_FILES);
  // The search is known by the id in the DTA and not by the DTA's address, so a program can run
  // nested searches with several DTAs or copy one elsewhere.
  uint32_t id = getLong(p + DTA_SEARCH_ID);
  auto it = searches_.find(id);
  if (it == searches_.end()) return fail(regs, DOS_NO_MORE_FILES);
  Search& search = it->second;
  // There is an entry left, because a search is erased below as soon as its last one has been
  // given out.
  const FoundEntry& entry = search.entries[search.next++];
  p[DTA_ATTRIBUTE] = entry.attribute;
  putWord(p + DTA_TIME, entry.time);
  putWord(p + DTA_DATE, entry.date);
  putLong(p + DTA_SIZE, entry.size);
  // Clears all 13 bytes, or a short name would be followed by the tail of the longer one before
  // it. The reserved part with the id is left alone.
  std::memset(p + DTA_NAME, 0, 13);
  std::memcpy(p + DTA_NAME, entry.dosName.data(), std::min<size_t>(entry.dosName.size(), 12));
  // The entry lives inside the search, so erasing comes after its last use.
  if (search.next >= search.entries.size()) searches_.erase(it);
  regs.ax = 0;
  succeed(regs);
}

// Renames or moves a regular file within one drive, from DS:DX to ES:DI. It is built for programs
// that save through renames: TEXT.DOC becomes TEXT.BAK, then the new file becomes TEXT.DOC and
// takes over the mode and owner that TEXT.DOC had.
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
  DirectoryNames* fromNames = namesOf(fromDirectory, from.drive, error);
  if (fromNames == nullptr) return fail(regs, error);
  const DirectoryNames::Entry* entry = fromNames->findByDosName(from.name);
  if (entry == nullptr) return fail(regs, DOS_FILE_NOT_FOUND);
  // Copied, since the second namesOf may renew the same table when both names lie in one
  // directory, and the entry pointer would go stale.
  const std::string fromHostName = entry->hostName;
  const std::string fromHost = joinHost(fromDirectory, fromHostName);
  DirectoryNames* toNames = namesOf(toDirectory, to.drive, error);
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
  if (!host(HostCall::Status, from.drive, error,
            [&] { return lstat(fromHost.c_str(), &fromInfo) == 0; })) {
    return fail(regs, error);
  }
  if (!S_ISREG(fromInfo.st_mode)) return fail(regs, DOS_ACCESS_DENIED);
  std::optional<HostOwnership> vacating = ownershipAt(fromHost);
  // What an earlier holder of the new name left behind, if it was deleted or renamed away.
  std::optional<HostOwnership> inherited = toNames->ownershipOf(to.name);
  const bool wasPrivate = privateFiles_.count(fromHost) > 0;
  if (wasPrivate) {
    // A temporary file gets its final mode before it takes the name: the one of the file that
    // carried the name before, else the mode a new file gets.
    if (inherited) {
      takeOverOwnership(fromHost, -1, *inherited);
    } else if (chmod(fromHost.c_str(), 0666 & ~umask_) != 0) { /* stays private */
    }
    // Its contents are on the disk before they carry the name.
    if (uint16_t failed = syncPath(from.drive, fromHost, false)) return fail(regs, failed);
  }

  // The host name never goes missing. A file taken away from a name stays under it as a second
  // link that DOS no longer sees; the next file DOS puts at that name replaces the link in one
  // host rename. Where the host has no links, the file moves and its old name is empty until a
  // file takes it.
  const bool replacing = heldNames_.holds(toDirectory, toHostName);
  bool holding = false;
  const bool toListed = listings_.beforeChange(toDirectory);
  // Within one directory the call above has done the preparation already, and its result serves
  // for both.
  const bool fromListed = fromDirectory == toDirectory || listings_.beforeChange(fromDirectory);
  const bool moved = host(HostCall::Rename, from.drive, error, [&] {
    // The target is a link held for a file that was renamed away, so a plain rename may replace
    // it, in one step and without a moment in which the name is missing.
    if (replacing) return ::rename(fromHost.c_str(), toHost.c_str()) == 0;
    if (!wasPrivate) {
      // The second link gives the file its new name while the old one stays on the host. Temporary
      // files skip this, as their old names are of no use to anyone.
      if (linkat(AT_FDCWD, fromHost.c_str(), AT_FDCWD, toHost.c_str(), 0) == 0) {
        holding = true;
        return true;
      }
      // Something already has the new name. Other failures, such as a file system without links,
      // go on to a real rename.
      if (errno == EEXIST) return false;
    }
    // Never onto a host entry DOS does not see under the new name.
    if (renameat2(AT_FDCWD, fromHost.c_str(), AT_FDCWD, toHost.c_str(), RENAME_NOREPLACE) == 0) {
      return true;
    }
    // The host does not know the no-replace flag: the name is checked by hand and a plain rename
    // follows.
    if (errno != EINVAL && errno != ENOSYS) return false;
    struct stat info {};
    if (lstat(toHost.c_str(), &info) == 0) {
      errno = EEXIST;
      return false;
    }
    return ::rename(fromHost.c_str(), toHost.c_str()) == 0;
  });
  // The listings follow: a link adds the new name, a move also takes the old one away.
  const std::string gone = moved && !holding ? fromHostName : std::string();
  if (fromDirectory == toDirectory) {
    listings_.afterChange(toDirectory, toListed && moved, moved ? toHostName : "", gone);
  } else {
    listings_.afterChange(toDirectory, toListed && moved, moved ? toHostName : "", "");
    listings_.afterChange(fromDirectory, fromListed && moved, "", gone);
  }
  if (!moved) {
    return fail(regs, error == DOS_FILE_EXISTS ? static_cast<uint16_t>(DOS_ACCESS_DENIED) : error);
  }
  if (replacing) heldNames_.forget(toDirectory, toHostName);
  // From now on listDirectory leaves the old name out, so DOS sees the file under its new name
  // alone.
  if (holding) heldNames_.hold(fromDirectory, fromHostName, fromInfo);
  // The new name is on the disk before the program goes on (a failure here changes nothing the
  // program could mend).
  syncPath(to.drive, toDirectory, true);
  if (fromDirectory != toDirectory) syncPath(from.drive, fromDirectory, true);
  privateFiles_.erase(fromHost);
  // A temporary file got its mode before the rename; an ordinary one gets it here, now that it
  // bears the name.
  if (!wasPrivate && inherited && vacating) takeOverOwnership(toHost, -1, *inherited);
  if (vacating) fromNames->recordVacated(from.name, *vacating);
  toNames->recordCreated(toHostName, to.name);
  regs.ax = 0;
  succeed(regs);
}

// Opens a new file beside the one the program was editing, so that unsaved text can be written
// out. It is not an int21 service. The result comes back like a DOS create, and each refusal also
// leaves a line in recoveryReport_ for the user.
void DosFiles::createRecoveryFile(Registers& regs) {
  const std::string dosPath = readGuestString(regs.ds, regs.dx);
  std::string shown;
  if (!utf8FromSjis(dosPath, shown)) shown = "(a name)";
  auto refuse = [&](uint16_t error, const char* why) {
    recoveryReport_.push_back("kiva: the changed text " + shown + " could not be kept: " + why);
    fail(regs, error);
  };
  DosPath path;
  if (parsePath(dosPath, path) != 0 || path.name.empty() || deviceOf(path.name)) {
    return refuse(DOS_PATH_NOT_FOUND, "no file name");
  }
  std::string directory;
  uint16_t error = 0;
  DirectoryNames* names = namesOfDirectory(path, directory, error);
  if (names == nullptr) return refuse(error, "its folder cannot be reached");
  const DirectoryNames::Entry* entry = names->findByDosName(path.name);
  std::string hostName =
      entry != nullptr ? entry->hostName : names->hostNameForNewDosName(path.name);
  if (hostName.empty()) hostName = "kiva-text";
  const int number = allocateHandle();
  if (number < 0) return refuse(DOS_TOO_MANY_OPEN_FILES, "no handle left");
  for (int attempt = 0; attempt < 100; ++attempt) {
    // For notes.txt the names tried are notes.txt.save, then notes.txt.save.1 up to
    // notes.txt.save.99. The exclusive open skips those in use, so an earlier rescue is not
    // overwritten.
    std::string candidate = hostName + ".save";
    if (attempt > 0) candidate += "." + std::to_string(attempt);
    const std::string hostPath = joinHost(directory, candidate);
    int fd = -1;
    const bool created = host(HostCall::Create, path.drive, error, [&] {
      fd = ::open(hostPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
      return fd >= 0;
    });
    if (!created && error == DOS_FILE_EXISTS) continue;
    // The new name was not recorded in a listing, so the kept one is dropped and read anew when
    // next needed.
    listings_.forget(directory);
    if (!created) return refuse(error, std::strerror(errno));
    openFileHandle(number, fd, 1, path.drive);
    // finishRecovery goes through this list to make the files durable and report on them.
    recoveryFiles_.push_back({shown, hostPath, path.drive});
    regs.ax = static_cast<uint16_t>(number);
    return succeed(regs);
  }
  refuse(DOS_ACCESS_DENIED, "every recovery name beside it is taken");
}

// Ends a rescue: buffered writes go out first, since a sync covers just what the host has
// received, then each recovery file is synced and its outcome reported.
void DosFiles::finishRecovery() {
  flushWrites();
  // The program did not come to its end: a name held for a file renamed away keeps it (a save
  // cut short between its renames leaves the old file under its name).
  heldNames_.keepAll();
  for (const RecoveryFile& file : recoveryFiles_) {
    struct stat info {};
    // syncPath also succeeds when the file cannot be opened, so the stat confirms that it is
    // there. An empty file does not count as saved.
    const bool whole = syncPath(file.drive, file.hostPath, false) == 0 &&
                       stat(file.hostPath.c_str(), &info) == 0 && info.st_size > 0;
    // The file's directory is synced too, or its name could be lost even though its contents are
    // on the disk.
    syncPath(file.drive, file.hostPath.substr(0, file.hostPath.rfind('/')), true);
    recoveryReport_.push_back(whole ? "kiva: the changed text " + file.dosPath + " is saved in " +
                                          file.hostPath
                                    : "kiva: the changed text " + file.dosPath +
                                          " could not be written whole to " + file.hostPath);
  }
  // Emptied, so that another call does not report the same files twice.
  recoveryFiles_.clear();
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
    // The root already ends in '\\' ("C:\\"), other directories do not.
    if (dosPath.back() != '\\') dosPath += '\\';
    dosPath += path.name;
    uint16_t error = 0;
    // A failure to list is let pass: a name that does not exist, or cannot be looked up, keeps the
    // path as parsed, as programs also ask for the true name of files they are about to create.
    DirectoryNames* names = namesOf(directory, path.drive, error);
    const DirectoryNames::Entry* entry = names ? names->findByDosName(path.name) : nullptr;
    struct stat info {};
    if (entry != nullptr) {
      const std::string hostPath = joinHost(directory, entry->hostName);
      if (lstat(hostPath.c_str(), &info) == 0 && S_ISLNK(info.st_mode) &&
          stat(hostPath.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
        if (char* target = realpath(hostPath.c_str(), nullptr)) {
          std::string linked;
          // A link that leads outside the drives has no DOS path for its target, so the link's own
          // path stays.
          if (dosPathOfHostPath(target, linked)) dosPath = linked;
          std::free(target);
        }
      }
    }
  }
  // The length is tested first because putGuestString would cut a longer path silently, and a cut
  // path could name another file.
  if (dosPath.size() >= 128 || !putGuestString(regs.es, regs.di, dosPath, 128)) {
    return fail(regs, DOS_PATH_NOT_FOUND);
  }
  succeed(regs);
}

}  // namespace pc98
