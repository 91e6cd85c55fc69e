// The DOS file, directory and drive services (interrupt 21h) carried out on host files. Drives
// stand for host directories; every host entry is seen under its DOS name (dos_names.h); handles
// are host files (open_file.h) or the devices NUL, CON and $LUMEN$. The members are defined in
// dos_files.cpp (drives, handles and their services), dos_paths.cpp (DOS paths and host names),
// dos_entries.cpp (delete, attributes, identity, find, rename, true name), dos_temporary_files.cpp
// (temporary, save and recovery files), dos_replace.cpp (a save's replacement) and
// dos_text_formats.cpp (host text formats).
#pragma once

#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "machine/base/critical_error.h"
#include "machine/base/machine_settings.h"
#include "machine/base/memory.h"
#include "machine/base/registers.h"
#include "machine/files/directory_listings.h"
#include "machine/files/dos_names.h"
#include "machine/files/drives.h"
#include "machine/files/fault_injection.h"
#include "machine/files/held_names.h"
#include "machine/files/host_calls.h"
#include "machine/files/host_errors.h"
#include "machine/files/host_text_format.h"
#include "machine/files/open_file.h"

namespace pc98 {

// What the file services ask of the rest of the machine, which owns them: its address space and
// settings, and the few devices a file call reaches (machine.cpp answers).
struct DosFilesMachine {
  Memory& memory;
  const MachineSettings& settings;
  std::function<uint16_t()> programPsp;  // segment of the running program's PSP
  std::function<bool()> lumenResident;   // $LUMEN$ opens as the driver's device
  std::function<void(const uint8_t* bytes, size_t count)> writeConsole;           // CON
  std::function<CriticalOutcome(const CriticalError& error)> raiseCriticalError;  // int 24h
};

// A DOS path taken apart: the drive, the DOS names of its directory from the root and its last
// name (upper-case; empty when the path names a directory by a trailing separator or "..").
struct DosPath {
  int drive = 0;
  std::vector<std::string> directory;
  std::string name;
};

class DosFiles {
 public:
  explicit DosFiles(DosFilesMachine machine);
  ~DosFiles();
  // Drives, directories, handles, find-first/next, rename, temporary files. False when AH is not
  // one of its services.
  bool int21(Registers& regs);
  // Written bytes wait in a buffer of the handle written last, as in DOS's own buffers, so that a
  // text written line by line costs one host write per buffer. The machine calls this before
  // every DOS service but a write, so no service, child or host program sees a file without them.
  void flushWrites() {
    if (bufferedHandle_ != 0) flushBufferedHandle();
  }

  // Bytes read ahead for a handle go back to the host (its position moves back over them),
  // so that a child program or a host look at a file finds it as the program left it.
  void dropReadAhead();

  // The launcher's translation of command-line arguments: the DOS path of a host path
  // (existing components by their DOS names, a new last component upper-cased when it is a
  // valid 8.3 name, else left as typed). False when the path lies on no drive.
  bool dosPathOfHostPath(const std::string& hostPath, std::string& dosPath);
  // The DOS path the program itself is given (its argv[0]), made without reading any folder:
  // each folder on the way gets the name it has alone in its parent, kept for it for the run
  // (DirectoryNames::giveAhead). False when the path lies on no drive.
  bool programDosPath(const std::string& hostPath, std::string& dosPath);
  // A host file the user named on the command line: DOS does not hide it, though its name
  // (a leading dot) makes it a hidden entry, so that the program finds what it was told to open.
  void showNamedFile(const std::string& hostPath);

  // --- The machine's services for the program's saves (interrupt 2Fh, AX=D8xxh) and for the
  // host ending the program (host_ending.h).
  // AX=D802h of interrupt 2Fh: a recovery file for the file DS:DX names (which need not
  // exist), open for writing as handle AX. Its bytes reach a host file at finishRecovery: at the
  // file's host name plus ".save" (".save.1"... where that is taken; nothing is ever replaced),
  // else in the next place that takes them (recovery_places.h).
  void createRecoveryFile(Registers& regs);
  // AX=D808h of interrupt 2Fh: the temporary file of a save of the file DS:DX (which need not
  // exist), in its directory, open as handle AX; its DOS path to ES:DI (at most 80 bytes). A
  // file of function 5Ah, but that its host name is hidden while it is written and says what it
  // holds once it is closed whole (NAME.save...), so that a save the host kills leaves nothing
  // that looks like a user's file, and its new text under a name that says so.
  void createSaveFile(Registers& regs);
  // AX=D803h of interrupt 2Fh: the temporary file DS:DX (made by function 5Ah, written and
  // closed) replaces the file ES:DI (which need not exist) in the same directory; the old file
  // becomes the backup DS:SI (an empty name, or the file's own: none). See dos_replace.cpp.
  // On a failure DS:DX receives the DOS path the new text is found under from then on (the
  // buffer must hold REPLACE_PATH_BYTES).
  void replaceFile(Registers& regs);
  static constexpr size_t REPLACE_PATH_BYTES = 80;
  // AX=D807h of interrupt 2Fh: what the name DS:DX holds now, as FILE_IDENTITY_BYTES at ES:DI:
  // byte 0 the kind (IDENTITY_*), then from offset 8 device, inode, size and modification time
  // in nanoseconds, 64 bits each, low byte first (for a link, of the file it leads to). Two
  // looks give the same bytes while the name holds the same unchanged file the same way.
  void fileIdentity(Registers& regs);
  static constexpr size_t FILE_IDENTITY_BYTES = 40;
  enum IdentityKind : uint8_t {
    IDENTITY_NONE = 0,   // nothing at the name
    IDENTITY_FILE = 1,   // a regular file
    IDENTITY_LINK = 2,   // a link to a regular file
    IDENTITY_OTHER = 3,  // a directory, a device, a dangling link...
  };
  // AX=D809h of interrupt 2Fh: what a run left of the file DS:DX (which need not exist) that
  // the user may want instead of it (versionsLeftOf): AX = how many, carry clear; carry set and
  // AX = 2 when nothing is left or it was told of already. Each is told of once a run: the
  // lines go to the report of the end, for the host paths they name.
  void versionsLeft(Registers& regs);
  // The files the launcher told of before the program started (host paths), not told again.
  void noteVersionsToldOf(const std::vector<std::string>& hostPaths);
  // After the program's ending routine: the recovery files reach the disk.
  void finishRecovery();
  // One line per recovery file, for standard error once the terminal is back: where each
  // text went, or why it could not be written.
  const std::vector<std::string>& recoveryReport() const { return recoveryReport_; }

  // --- Host text formats (host_text_format.h), for the program's texts (dos_text_formats.cpp).
  // AX=D804h of interrupt 2Fh: AX = the text format of the file read through handle BX, or
  // with BX=FFFFh the format a text that had no file is written in.
  void textFormatOf(Registers& regs);
  // AX=D805h: the file written through handle BX takes its text in format CX (before a byte
  // is written through it).
  void setTextFormat(Registers& regs);
  // AX=D806h: what a text format refused for handle BX (a text read as its bytes, bytes a
  // format cannot hold), in Shift-JIS into ES:DI, CX bytes with the NUL; AX = its length, 0
  // when nothing was refused since the handle was opened.
  void textFormatNotice(Registers& regs);
  // One line for each text read or saved in a format other than DOS's, for standard error
  // once the terminal is back.
  const std::vector<std::string>& textFormatReport() const { return textFormatReport_; }

  // --- For child programs and tests.
  FaultInjection& faults() { return faults_; }
  Drives& drives() { return drives_; }
  DirectoryListings& listings() { return listings_; }
  NameTable& nameTables() { return names_; }
  // Takes a DOS path apart against the current drive and directories: 0 or a DOS error code.
  uint16_t parsePath(const std::string& dosPath, DosPath& out);
  // The host directory a DOS directory stands for: 0, or a DOS error (after any critical error).
  uint16_t hostDirectoryOf(int drive, const std::vector<std::string>& directory,
                           std::string& hostDirectory);
  // The host path of the existing entry a DOS path names: 0, or a DOS error code.
  uint16_t hostPathOf(const std::string& dosPath, std::string& hostPath);
  // The host directory of the current directory of the current drive.
  uint16_t currentHostDirectory(std::string& hostDirectory);
  // The names of a host directory as they are now (read from the host).
  DirectoryNames* namesOf(const std::string& hostDirectory, int drive, uint16_t& dosError);
  // The names of a host directory, enough to find the entries named `dosNames` (a directory
  // nobody named yet is named in full only when one of them cannot be found alone; no
  // `dosNames`: in full, as namesOf).
  DirectoryNames* namesFor(const std::string& hostDirectory, int drive,
                           std::initializer_list<std::string> dosNames, uint16_t& dosError);
  // The host names a directory holds now ("." and ".." left out), sorted: those of its kept
  // listing (valid until the next look at a folder), and those of them DOS does not see, held
  // for files renamed away.
  struct ListedNames {
    const std::vector<std::string>* kept = nullptr;  // the kept listing's names, or `own`
    std::vector<std::string> own;                    // names read but not kept
    std::vector<std::string> hidden;
    const std::vector<std::string>& all() const { return *kept; }
    // The names DOS sees, as a vector of their own.
    std::vector<std::string> take() const;
  };
  // The host names a directory holds now: false with `dosError`. `generation` (if asked)
  // identifies the listing served while it stays current (0: read afresh, not kept); when it
  // equals `knownGeneration` the names are not given at all.
  bool listDirectory(const std::string& hostDirectory, int drive, ListedNames& hostNames,
                     uint16_t& dosError, uint64_t knownGeneration = 0,
                     uint64_t* generation = nullptr);
  // True when the folder's listing, as served in this DOS call, read `hostName` as a regular
  // file (no link), or its lookup saw one: no status is needed to know that it is one.
  bool listedAsRegularFile(const std::string& hostDirectory, const std::string& hostName) const;
  // The status (lstat) the last lookup took of the entry at `hostPath`, if it took one.
  const struct stat* statusSeenInLookup(const std::string& hostPath) const;
  // The status (lstat) of the entry at `hostPath`: the one its lookup took, else asked of the
  // host. False with `dosError`; where `exists` is given, a missing entry is no failure and
  // sets it false.
  bool entryStatus(int drive, const std::string& hostPath, struct stat& info, uint16_t& dosError,
                   bool* exists = nullptr);
  // The DOS name of an entry of a host directory (of every entry when it must be, see
  // DirectoryNames::claimNaturalName); false when the directory has no such entry.
  bool dosNameOfEntry(const std::string& hostDirectory, int drive, const std::string& hostName,
                      std::string& dosName);

 private:
  enum class HandleKind : uint8_t { Closed, File, Null, Console, Lumen };
  struct Handle {
    HandleKind kind = HandleKind::Closed;
    uint8_t access = 2;  // 0 read, 1 write, 2 both
    OpenFile file;       // for HandleKind::File
    // A temporary file's host path: its contents reach the disk when it closes, before anything
    // else can happen to it.
    std::string privateHostPath;
    // Host text formats: the format of the text read through the handle, what a format
    // refused (Shift-JIS, kept until the handle is opened again), and the line the end's
    // report gets once the program takes the format.
    TextFormat textFormat = TEXT_FORMAT_DOS;
    std::string textNotice;
    std::string textReport;
    std::string textHostPath;  // the file the look was at
  };
  struct FoundEntry {
    std::string dosName;
    uint8_t attribute = 0;
    uint16_t time = 0, date = 0;
    uint32_t size = 0;
  };
  struct Search {
    std::vector<FoundEntry> entries;
    size_t next = 0;
  };
  static constexpr int HANDLE_COUNT = 20;  // at most 32: handles are bits of a word below

  // A host call for `drive` with its fault handling (host_calls.h).
  template <class Call>
  bool host(HostCall kind, int drive, uint16_t& dosError, Call&& call) {
    return hostCalls_.run(kind, drive, dosError, std::forward<Call>(call));
  }
  uint16_t checkDriveRoot(int drive);

  // Guest memory.
  std::string readGuestString(uint16_t segment, uint16_t offset, size_t limit = 260);
  size_t guestRoom(uint16_t segment, uint16_t offset, size_t wanted);
  FarAddress dta();

  int allocateHandle();
  Handle* handleOf(uint16_t number);
  // `status`: the file's, where the opener took it.
  void openFileHandle(int number, int fd, uint8_t access, int drive,
                      const struct stat* status = nullptr);
  void flushBufferedHandle();
  // Moves the descriptor back over the bytes read ahead for `number` and drops them: false
  // with errno when the host refuses.
  bool rewindReadAhead(uint16_t number);
  // A write through `number` is about to change its file: the bytes other handles read ahead
  // from the same file are dropped (the handle's own are rewound by the caller).
  void dropReadAheadOfSameFile(uint16_t number);
  std::optional<HandleKind> deviceOf(const std::string& name);
  uint16_t openDevice(HandleKind kind, uint8_t access, Registers& regs);
  // Creates a host file for a DOS name that no entry has (at `hostName`, else the one the name
  // gets); `privateFile` keeps it 0600 until it takes a name.
  uint16_t createNew(int drive, const std::string& hostDirectory, DirectoryNames& names,
                     const std::string& dosName, bool privateFile, int& fd,
                     const std::string& hostName = {});
  // A fresh temporary file in `directory` (the DOS path `prefix` ends in its DOS form) under an
  // 8-hex-digit DOS name, open as handle AX, its DOS path written to `out`. For a save of the
  // host file `saveOf` it is hidden until it is written whole.
  void createTemporaryIn(int drive, const std::string& directory, const std::string& prefix,
                         const std::string* saveOf, FarAddress out, Registers& regs);
  // A save's temporary file, closed whole, takes a recovery name beside the file it is for:
  // its host path now.
  std::string giveRecoveryName(const std::string& hostPath);
  // True in `another` where the directory holds a host file other than `fileHostName` whose
  // backup by its host stem (with `backupExtension`) is `backupHostName`: the backup is that
  // file's. False with `dosError` where the folder could not be read.
  bool backupOfAnotherFile(const std::string& hostDirectory, int drive,
                           const std::string& backupHostName, const std::string& fileHostName,
                           const std::string& backupExtension, bool& another, uint16_t& dosError);
  // replaceFile's steps: the new file's host path once known (and its drive).
  void replaceFileSteps(Registers& regs, std::string& newHost, int& drive);
  // The host directory of `path`'s directory and its names; null with `dosError` on failure.
  DirectoryNames* namesOfDirectory(const DosPath& path, std::string& hostDirectory,
                                   uint16_t& dosError);
  // 0 when `hostPath` is a regular file (its status in `info`), else a DOS error.
  uint16_t statRegularFile(int drive, const std::string& hostPath, struct stat& info);
  // Opens the regular file at `hostPath` with `flags` without ever waiting on a FIFO or device
  // that took its place: 0 with `fd` (and its status in `status`, when given), or a DOS error.
  uint16_t openRegularFile(HostCall kind, int drive, const std::string& hostPath, int flags,
                           int& fd, struct stat* status = nullptr);
  // Copies `text` to guest memory as a NUL-terminated string cut to `limit` bytes with the NUL;
  // false when none of it fits.
  bool putGuestString(uint16_t segment, uint16_t offset, const std::string& text, size_t limit);
  // True for a host link whose file lies on no drive (or nowhere).
  bool linkLeavesDrives(const std::string& hostPath);
  // Makes a file's contents (or a directory's names) durable before the program goes on.
  // 0, or the DOS error of a failure that the critical-error call did not retry past.
  uint16_t syncPath(int drive, const std::string& hostPath, bool directory);
  // The next of the run's temporary DOS names: 8 hex digits.
  std::string nextTemporaryName();
  // A fresh hidden host name, ".kiva-KIND-" and 8 hex digits (the caller makes it exclusively).
  std::string hiddenNameBeside(const char* kind);
  // Syncs the directories a deferred sync left behind, without a fault dialog.
  void syncDirectoriesAtExit();
  // A file DOS created takes over, on its descriptor, the attributes of the file whose name it
  // takes: owner and group where the host allows, and the permission bits, less what would
  // reach people the old file did not (group bits without the group, set-id bits without the
  // owner or group). False with errno when the permission bits could not be set.
  static bool takeOverOwnership(int fd, const HostOwnership& ownership);
  void writeFound(const FoundEntry& entry, uint32_t searchId, const DosPath& path,
                  uint8_t attribute);
  // The DOS attributes of the entry at `hostPath` (`hostName` its last name, `info` its status).
  uint8_t attributeOfEntry(const std::string& hostName, const std::string& hostPath,
                           const struct stat& info);

  // Host text formats (dos_text_formats.cpp). The look at a regular file just opened for
  // reading as handle `number`: a DOS error when it could not read the file.
  uint16_t lookAtOpenedText(int number, const std::string& hostPath);
  // A translated read met the file changed since its look: the user is told, and true when
  // the file is to be read again, as its bytes, from its start.
  bool textChangedSinceLook(Handle& handle);
  // The size DOS sees for a regular file: the size of its text in DOS's form while it is open
  // for reading in translation, else its own.
  uint32_t dosSizeOf(const struct stat& info);
  // A handle whose file was written in a format is closing (`ended`: its text's end went out).
  void closingText(Handle& handle, bool ended);
  // The file (`device`, `inode`) DOS put at `toHost`: a text saved in a format takes its name.
  void renamedText(dev_t device, ino_t inode, const std::string& toHost);
  void reportText(const std::string& line);

  void selectDrive(Registers& regs);
  void driveInfo(Registers& regs);
  void changeDirectory(Registers& regs);
  void getCurrentDirectory(Registers& regs);
  void openFile(Registers& regs);
  void createFile(Registers& regs, bool mustBeNew);
  void createTemporary(Registers& regs);
  void closeHandle(Registers& regs);
  void readHandle(Registers& regs);
  void writeHandle(Registers& regs);
  void deleteFile(Registers& regs);
  void seekHandle(Registers& regs);
  void deviceInformation(Registers& regs);  // 4400h
  void fileAttributes(Registers& regs);
  void findFirst(Registers& regs);
  void findNext(Registers& regs);
  void renameFile(Registers& regs);
  void trueName(Registers& regs);

  DosFilesMachine machine_;
  Drives drives_;
  NameTable names_;
  FaultInjection faults_;
  HostCalls hostCalls_{machine_.raiseCriticalError, faults_};
  std::array<Handle, HANDLE_COUNT> handles_;
  // Bit n: handle n may hold bytes read ahead (set when its buffer fills, cleared when it is
  // emptied), so that a write looks only at those handles.
  uint32_t readAheadMayHold_ = 0;
  std::map<uint32_t, Search> searches_;
  uint32_t nextSearchId_ = 1;
  FarAddress dta_;
  bool dtaSet_ = false;
  mode_t umask_ = 022;
  // Temporary files still at mode 0600 that have not taken a name, by host path: a descriptor
  // of each (kept after DOS closes it) and its identity, so that its attributes and its sync go
  // to that file, never to whatever another user puts at its path.
  struct PrivateFile {
    int fd = -1;
    dev_t device = 0;
    ino_t inode = 0;
    bool synced = false;  // its contents are on the disk (it was closed)
    std::string dosName;
    std::string saveOf;          // a save's: the host name of the file it is to replace
    bool recoveryNamed = false;  // a save's, written whole and named NAME.save...
    // True while `hostPath` holds this very file (not a link, not another file).
    bool isAt(const std::string& hostPath) const {
      struct stat info {};
      return lstat(hostPath.c_str(), &info) == 0 && info.st_dev == device && info.st_ino == inode;
    }
  };
  std::map<std::string, PrivateFile> privateFiles_;
  void forgetPrivateFile(const std::string& hostPath);
  // The files showNamedFile was given: their directory's device and inode, and their host name.
  std::set<std::tuple<dev_t, ino_t, std::string>> shownFiles_;
  HeldNames heldNames_;
  DirectoryListings listings_;
  // What the last lookup saw: the entries it found by their status alone (host path, lstat),
  // or the folder whose listing it served.
  std::vector<std::pair<std::string, struct stat>> entriesSeen_;
  std::string folderListed_;
  // Directories whose last change (a link that left the old name in place) is not synced yet:
  // the next rename in them syncs them, the program's end at the latest. By host directory, the
  // drive.
  std::map<std::string, int> unsyncedDirectories_;
  uint32_t temporarySeed_ = 0;
  uint16_t bufferedHandle_ = 0;  // the handle whose written bytes wait; 0: none
  // A changed text written at the host's ending: gathered in memory, then put in the first of
  // its places (recovery_places.h) that takes it whole.
  struct RecoveryFile {
    std::string shownPath;      // the text's DOS path, in UTF-8
    std::string hostDirectory;  // its file's folder (empty: not known)
    std::string hostName;
    int memory = -1;  // a descriptor of the bytes
  };
  // Puts `file` in the first place that takes it whole: false where none did; `report` the line
  // for the report.
  bool placeRecoveryFile(const RecoveryFile& file, std::string& report);
  // A temporary file that took no name: a save the host's ending cut short, which it leaves as
  // it was (the text is in its recovery file).
  void dropTemporaryFiles();
  std::vector<RecoveryFile> recoveryFiles_;
  bool endedByHost_ = false;  // the host ended the program: temporary files are dropped
  std::vector<std::string> recoveryReport_;
  std::set<std::string> versionsToldOf_;  // host paths, and each told file's folder identity
  // Files written in a text format and closed, by identity, until they take a name.
  std::map<std::pair<dev_t, ino_t>, TextFormat> writtenTexts_;
  std::vector<std::string> textFormatReport_;
};

}  // namespace pc98
