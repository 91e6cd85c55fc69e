#include "host/launcher/command_line.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>

#include "machine/base/shift_jis.h"
#include "machine/files/dos_files.h"
#include "machine/files/drives.h"
#include "machine/files/recovery_places.h"
#include "machine/settings.h"

namespace host {

namespace {

// The longest DOS path a program can be given: drive, colon, backslash and 60 more bytes, as a
// 64-byte buffer holds with its NUL. A longer one would be cut into the name of another file.
constexpr size_t DOS_PATH_MAX = 63;
// The editor opens the first two file names; it ignores the others.
constexpr int FILES_OPENED = 2;

// What an argument after argv[0] is. A "--" ends the options: every argument after it is a file
// name, whatever it begins with.
enum class ArgumentKind { EndOfOptions, Empty, Option, FileName };
ArgumentKind kindOfArgument(const std::string& argument, bool& optionsEnded) {
  if (!optionsEnded && argument == "--") {
    optionsEnded = true;
    return ArgumentKind::EndOfOptions;
  }
  if (argument.empty()) return ArgumentKind::Empty;
  if (!optionsEnded && argument[0] == '-') return ArgumentKind::Option;
  return ArgumentKind::FileName;
}

std::string absolutePath(const std::string& path, const std::string& workingDirectory) {
  if (!path.empty() && path[0] == '/') return path;
  if (workingDirectory.empty() || workingDirectory.back() == '/') return workingDirectory + path;
  return workingDirectory + "/" + path;
}

std::string programName(const std::string& executablePath) {
  const size_t slash = executablePath.rfind('/');
  std::string name = executablePath.substr(slash == std::string::npos ? 0 : slash + 1);
  for (char& c : name)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return name;
}

// Written as DOS writes a path: with a backslash, or a drive letter and a colon first. (A
// backslash is never a byte of another character in UTF-8.)
bool writtenAsDosPath(const std::string& argument) {
  if (argument.find('\\') != std::string::npos) return true;
  const char first = argument.empty() ? 0 : argument[0];
  const bool letter = (first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z');
  return letter && argument.size() >= 2 && argument[1] == ':';
}

// A DOS wildcard in the last part of the name: a mask, which the file selector lists. A shell
// hands a pattern that matches nothing over as it was typed.
bool writtenAsMask(const std::string& argument) {
  const size_t slash = argument.rfind('/');
  return argument.find_first_of("*?", slash == std::string::npos ? 0 : slash + 1) !=
         std::string::npos;
}

// What a host entry that is no file or directory is, for the message that refuses it.
const char* kindOf(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

std::string quoted(const std::string& argument) {
  return "'" + pc98::excerptForMessage(argument) + "'";
}

// A host entry the editor is to open: a directory (the file selector lists it) or a regular
// file the user may read. Anything else would leave the editor an empty file selector, so the
// start stops with the reason. `entry`: its own status (lstat), which is its file's unless it is
// a link.
bool checkOpenable(const std::string& argument, const std::string& hostPath,
                   const struct stat& entry, std::string& error) {
  struct stat info = entry;
  if (S_ISLNK(entry.st_mode) && stat(hostPath.c_str(), &info) != 0) {
    error = "cannot open " + quoted(argument) + ": " +
            (errno == ENOENT ? std::string("it is a link to a file that does not exist")
                             : std::string(std::strerror(errno)));
    return false;
  }
  if (S_ISDIR(info.st_mode)) return true;
  if (!S_ISREG(info.st_mode)) {
    error =
        "cannot open " + quoted(argument) + ": it is " + kindOf(info.st_mode) + ", not a text file";
    return false;
  }
  const int fd = open(hostPath.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = "cannot read " + quoted(argument) + ": " + std::strerror(errno);
    return false;
  }
  close(fd);
  return true;
}

bool fitsDos(const std::string& argument, const std::string& converted, std::string& error) {
  if (converted.size() <= DOS_PATH_MAX) return true;
  error = quoted(argument) + " is " + std::to_string(converted.size()) +
          " bytes long as a DOS path, more than DOS takes (" + std::to_string(DOS_PATH_MAX) + ")";
  return false;
}

// The longest start of `text`, whole characters, that has Shift-JIS codes.
std::string shiftJisStart(const std::string& text) {
  std::string out;
  size_t at = 0;
  while (at < text.size()) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    std::string character;
    if (!pc98::utf8ToShiftJis(std::string_view(text).substr(at, length), character)) break;
    out += character;
    at += length;
  }
  return out;
}

// An option as the editor is given it. The program of -X may be named by a host path, which
// becomes its DOS path as a file name does; one written as a DOS path stays as it is.
bool translateOption(pc98::DosFiles& files, const std::string& argument,
                     const std::string& workingDirectory, std::string& converted,
                     std::string& error) {
  const std::string program = argument.substr(std::min<size_t>(argument.size(), 2));
  const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(argument[1])));
  if (letter != 'X' || program.empty() || writtenAsDosPath(program)) {
    if (pc98::utf8ToShiftJis(argument, converted)) return true;
    if (letter != 'F' && letter != 'X') {
      // The editor reads no more of any other option than its letter and the digits after it,
      // and ignores the rest: what has no Shift-JIS code can go unsaid.
      converted = shiftJisStart(argument);
      return true;
    }
    error = "the option " + quoted(argument) + " has a character without a Shift-JIS code";
    return false;
  }
  std::string dosPath;
  if (!files.dosPathOfHostPath(absolutePath(program, workingDirectory), dosPath)) {
    error = "the program of " + quoted(argument) + " lies on no DOS drive (see KIVA_DRIVES)";
    return false;
  }
  converted = argument.substr(0, 2) + dosPath;
  return fitsDos(argument, dosPath, error);
}

// The DOS path the editor is given for a file name, one it will open.
bool translateFileName(pc98::DosFiles& files, const std::string& argument,
                       const std::string& workingDirectory, std::string& converted,
                       std::string& error) {
  const std::string hostPath = absolutePath(argument, workingDirectory);
  struct stat entry {};
  const bool exists = lstat(hostPath.c_str(), &entry) == 0;
  if (!exists && errno != ENOENT && errno != ENOTDIR) {
    error = "cannot reach " + quoted(argument) + ": " + std::strerror(errno);
    return false;
  }
  if (!exists && writtenAsDosPath(argument)) {
    // No host entry has that name: the DOS path it is written as, which the editor resolves
    // against its own current drive and directory. What it leads to is held to the same test
    // as a host path.
    if (!pc98::utf8ToShiftJis(argument, converted)) {
      error = quoted(argument) + " has a character without a Shift-JIS code";
      return false;
    }
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(argument[0])));
    if (argument.size() >= 2 && argument[1] == ':' &&
        files.drives().byNumber(letter - 'A') == nullptr) {
      error = quoted(argument) + " is on drive " + letter + ":, which is no DOS drive (see " +
              "KIVA_DRIVES)";
      return false;
    }
    std::string resolved;
    struct stat found {};
    if (files.hostPathOf(converted, resolved) == 0 && lstat(resolved.c_str(), &found) == 0 &&
        !checkOpenable(argument, resolved, found, error)) {
      return false;
    }
  } else if (!exists && writtenAsMask(argument)) {
    // The mask in the DOS path of its folder (which a host path names).
    const size_t slash = hostPath.rfind('/');
    std::string mask;
    if (!files.dosPathOfHostPath(slash == 0 ? "/" : hostPath.substr(0, slash), converted)) {
      error = quoted(argument) + " lies on no DOS drive (see KIVA_DRIVES)";
      return false;
    }
    if (!pc98::utf8ToShiftJis(hostPath.substr(slash + 1), mask)) {
      error = quoted(argument) + " has a character without a Shift-JIS code";
      return false;
    }
    if (converted.size() > 3) converted += '\\';  // only a drive's root, "A:\\", ends in one
    converted += mask;
  } else {
    if (exists && !checkOpenable(argument, hostPath, entry, error)) return false;
    if (!files.dosPathOfHostPath(hostPath, converted)) {
      error = quoted(argument) + " lies on no DOS drive (see KIVA_DRIVES)";
      return false;
    }
    if (exists && S_ISREG(entry.st_mode)) files.showNamedFile(hostPath);
    // A name no host entry has may be a file's in other letters, which DOS reads as that file
    // (readme.txt for README.TXT): what it leads to is held to the same test.
    std::string resolved;
    struct stat found {};
    if (!exists && files.hostPathOf(converted, resolved) == 0 &&
        lstat(resolved.c_str(), &found) == 0 && !checkOpenable(argument, resolved, found, error)) {
      return false;
    }
    // A final slash names a folder: where none is there, the path stays a folder's, which the
    // editor says is missing, rather than the name of a new file.
    if (!exists && argument.back() == '/' && converted.back() != '\\') converted += '\\';
  }
  if (!fitsDos(argument, converted, error)) return false;
  // A DOS path kept as written may begin with '-', which the editor would take for an option.
  if (!converted.empty() && converted[0] == '-') converted = ".\\" + converted;
  return true;
}

}  // namespace

bool translateCommandLine(pc98::DosFiles& files, const std::vector<std::string>& hostArguments,
                          const std::string& executablePath, const std::string& workingDirectory,
                          std::vector<std::string>& dosArguments, std::string& error) {
  dosArguments.clear();
  // DOS gives a program its own full path. The folders on the way are not read for it: F10
  // looks for HELP.COM there when it runs. One outside every drive is given its name on a
  // drive that is not there: its name alone would make F10 run a HELP.COM of the folder being
  // edited, a file nobody named; this way F10 finds none and the editor comes back.
  std::string program;
  if (!files.programDosPath(executablePath, program)) {
    std::string name;
    if (!pc98::utf8ToShiftJis(programName(executablePath), name)) name = "KIVA";
    char unmapped = 0;
    for (char letter = 'Z'; letter >= 'A' && unmapped == 0; --letter) {
      if (files.drives().byNumber(letter - 'A') == nullptr) unmapped = letter;
    }
    program = unmapped != 0 ? std::string(1, unmapped) + ":\\" + name : name;
  }
  dosArguments.push_back(program);
  bool optionsEnded = false;
  int fileNames = 0;
  for (size_t i = 1; i < hostArguments.size(); ++i) {
    const std::string& argument = hostArguments[i];
    const ArgumentKind kind = kindOfArgument(argument, optionsEnded);
    if (kind == ArgumentKind::EndOfOptions) continue;  // the editor is not given it
    std::string converted;
    if (kind == ArgumentKind::Option) {
      if (!translateOption(files, argument, workingDirectory, converted, error)) return false;
    } else if (kind == ArgumentKind::FileName) {
      // The editor ignores the names after the first two: they are not given to it, so that
      // none of them can stop the start.
      if (fileNames >= FILES_OPENED) continue;
      if (!translateFileName(files, argument, workingDirectory, converted, error)) {
        return false;
      }
      ++fileNames;
    }
    dosArguments.push_back(converted);
  }
  return true;
}

std::vector<std::string> newerRecoveryFiles(const std::vector<std::string>& hostArguments,
                                            const std::string& workingDirectory,
                                            std::vector<std::string>& toldOf) {
  std::vector<std::string> found;
  bool optionsEnded = false;
  int fileNames = 0;
  for (size_t i = 1; i < hostArguments.size() && fileNames < FILES_OPENED; ++i) {
    const std::string& argument = hostArguments[i];
    if (kindOfArgument(argument, optionsEnded) != ArgumentKind::FileName) continue;
    ++fileNames;
    const std::string hostPath = pc98::normalHostPath(argument, workingDirectory);
    // The same file named twice (both panes) is told of once.
    if (std::find(toldOf.begin(), toldOf.end(), hostPath) != toldOf.end()) continue;
    const std::vector<std::string> lines = pc98::versionsLeftOf(hostPath, argument);
    if (!lines.empty()) toldOf.push_back(hostPath);
    found.insert(found.end(), lines.begin(), lines.end());
  }
  return found;
}

}  // namespace host
