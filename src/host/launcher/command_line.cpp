#include "host/launcher/command_line.h"

#include <string>

#include "machine/base/shift_jis.h"
#include "machine/files/dos_files.h"

namespace host {

namespace {

// The longest DOS path a program can be given: drive, colon, backslash and 60 more bytes, as a
// 64-byte buffer holds with its NUL. A longer one would be cut into the name of another file.
constexpr size_t DOS_PATH_MAX = 63;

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

}  // namespace

bool translateCommandLine(pc98::DosFiles& files, const std::vector<std::string>& hostArguments,
                          const std::string& executablePath, const std::string& workingDirectory,
                          std::vector<std::string>& dosArguments, std::string& error) {
  dosArguments.clear();
  // DOS gives a program its own full path; one outside every drive is known by its name alone.
  // The folders on the way are not read for it: F10 looks for HELP.COM there when it runs.
  std::string program;
  if (!files.programDosPath(executablePath, program)) {
    if (!pc98::utf8ToShiftJis(programName(executablePath), program)) program = "KIVA";
  }
  dosArguments.push_back(program);
  for (size_t i = 1; i < hostArguments.size(); ++i) {
    const std::string& argument = hostArguments[i];
    std::string converted;
    if (argument.empty()) {
      // nothing to translate
    } else if (argument[0] == '-') {
      if (!pc98::utf8ToShiftJis(argument, converted)) {
        error = "the option '" + argument + "' has a character without a Shift-JIS code";
        return false;
      }
    } else if (!files.dosPathOfHostPath(absolutePath(argument, workingDirectory), converted)) {
      error = "'" + argument + "' lies on no DOS drive (see KIVA_DRIVES)";
      return false;
    } else if (converted.size() > DOS_PATH_MAX) {
      error = "'" + argument + "' is " + std::to_string(converted.size()) +
              " bytes long as a DOS path, more than DOS takes (" + std::to_string(DOS_PATH_MAX) +
              ")";
      return false;
    }
    dosArguments.push_back(converted);
  }
  return true;
}

}  // namespace host
