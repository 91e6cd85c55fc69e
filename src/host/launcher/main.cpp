// The process entry: reads the machine settings, starts a backend, builds the machine and runs
// the editor on it.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/editor_main.h"
#include "host/headless/headless_backend.h"
#include "host/headless/key_script.h"
#include "host/launcher/command_line.h"
#include "host/launcher/information_options.h"
#include "host/terminal/terminal_backend.h"
#include "machine/backend.h"
#include "machine/child_programs.h"
#include "machine/files/dos_files.h"
#include "machine/host_ending.h"
#include "machine/machine.h"
#include "machine/settings.h"
#include "machine/text_screen.h"

namespace {

int failStart(const std::string& message, int status) {
  // Messages repeat bytes of the input (a key-script token, a setting's value): shown escaped.
  std::fprintf(stderr, "kiva: %s\n", pc98::escapedForMessage(message).c_str());
  return status;
}

std::string environmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

std::string executablePath(const char* argv0) {
  char buffer[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (length > 0) return std::string(buffer, static_cast<size_t>(length));
  return argv0 == nullptr ? std::string("kiva") : std::string(argv0);
}

std::string workingDirectory(const pc98::MachineSettings& settings) {
  if (!settings.hostWorkingDirectory.empty()) return settings.hostWorkingDirectory;
  char buffer[PATH_MAX];
  if (getcwd(buffer, sizeof buffer) != nullptr) return buffer;
  return "/";
}

// Waits for a line typed at the terminal (none there: goes on at once).
void waitForReturn() {
  FILE* terminal = std::fopen("/dev/tty", "r+");
  if (terminal == nullptr) return;
  std::fputs("Press RETURN to go on. ", terminal);
  std::fflush(terminal);
  for (int c = std::fgetc(terminal); c != EOF && c != '\n';) c = std::fgetc(terminal);
  std::fclose(terminal);
}

}  // namespace

int main(int argc, char** argv) {
  // --help and --version first: they need no terminal and no valid settings.
  const std::string information = host::informationOption(argc, argv);
  if (!information.empty()) {
    const std::string text =
        host::informationText(information, executablePath(argc > 0 ? argv[0] : nullptr));
    return std::fputs(text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0 ? 0 : 1;
  }

  pc98::MachineSettings settings;
  std::string error;
  if (!pc98::readMachineSettings(settings, error)) return failStart(error, 2);

  // A recovery file newer than a text named here is said before the editor takes the screen; on
  // a terminal the user reads it and goes on with RETURN.
  std::vector<std::string> toldOf;
  const std::vector<std::string> recoveries = host::newerRecoveryFiles(
      std::vector<std::string>(argv, argv + argc), workingDirectory(settings), toldOf);
  for (const std::string& line : recoveries) {
    std::fprintf(stderr, "%s\n", pc98::escapedForMessage(line).c_str());
  }
  if (!recoveries.empty() && environmentValue("KIVA_KEYS").empty()) waitForReturn();

  std::unique_ptr<pc98::Backend> backend;
  host::TerminalBackend* terminalBackend = nullptr;
  // Made only when dumps are asked for: a stream sets up the C++ locales, which a short run
  // feels.
  std::optional<std::ofstream> dumpFile;
  const std::string keysPath = environmentValue("KIVA_KEYS");
  if (!keysPath.empty()) {
    std::vector<host::ScriptStep> script;
    if (!host::readKeyScript(keysPath, script, error)) return failStart(error, 2);
    const std::string attributes = environmentValue("KIVA_DUMP_ATTRS");
    if (attributes != "" && attributes != "0" && attributes != "1")
      return failStart("KIVA_DUMP_ATTRS must be 0 or 1, not '" + attributes + "'", 2);
    const std::string dumpPath = environmentValue("KIVA_DUMP");
    if (!dumpPath.empty()) {
      dumpFile.emplace(dumpPath, std::ios::binary | std::ios::trunc);
      if (!*dumpFile)
        return failStart("KIVA_DUMP: cannot write '" + dumpPath + "': " + std::strerror(errno), 2);
    }
    backend = std::make_unique<host::HeadlessBackend>(
        std::move(script), dumpFile ? &*dumpFile : nullptr, attributes == "1");
  } else {
    std::unique_ptr<host::TerminalBackend> terminal = host::makeTerminalBackend(error);
    if (!terminal) {
      std::fprintf(stderr, "%s\n", pc98::escapedForMessage(error).c_str());
      return 1;
    }
    // The driver's screen takes the terminal's size unless KIVA_SCREEN fixed it.
    if (!settings.screenSizeGiven) {
      uint16_t columns = 0, rows = 0;
      if (host::terminalSize(columns, rows)) {
        host::clampScreenSize(columns, rows);
        settings.screenColumns = columns;
        settings.screenRows = rows;
      }
    }
    terminalBackend = terminal.get();
    backend = std::move(terminal);
  }

  pc98::Machine machine(settings, *backend);
  pc98::setCurrentMachine(&machine);
  machine.files().noteVersionsToldOf(toldOf);  // the editor does not tell of them again
  pc98::installHostEndingSignals();
  if (terminalBackend != nullptr && !settings.screenSizeGiven) {
    terminalBackend->onResize = [&machine](uint16_t columns, uint16_t rows) {
      machine.screen().followHostSize(columns, rows);
    };
  }

  std::vector<std::string> hostArguments(argv, argv + argc);
  std::vector<std::string> dosArguments;
  if (!host::translateCommandLine(machine.files(), hostArguments,
                                  executablePath(argc > 0 ? argv[0] : nullptr),
                                  workingDirectory(settings), dosArguments, error)) {
    backend->finish();
    pc98::setCurrentMachine(nullptr);
    return failStart(error, 2);
  }
  std::vector<char*> editorArgv;
  for (std::string& argument : dosArguments) editorArgv.push_back(argument.data());
  editorArgv.push_back(nullptr);

  int status = 0;
  try {
    status = editorMain(static_cast<int>(dosArguments.size()), editorArgv.data());
  } catch (const pc98::ProgramExit& exit) {
    status = exit.status;
  } catch (const std::exception& fault) {
    std::fprintf(stderr, "kiva: internal error: %s\n", fault.what());
    status = 1;
  }
  if (pc98::hostEndingSignal() != 0) pc98::holdHostEndingSignals();
  backend->finish();
  // Where the changed texts went when the host ended the program, and the texts read or saved
  // in a host text format, and the child programs that could not be started: said once the
  // terminal is back.
  std::vector<std::string> report = machine.files().textFormatReport();
  const std::vector<std::string>& recovery = machine.files().recoveryReport();
  report.insert(report.end(), recovery.begin(), recovery.end());
  const std::vector<std::string>& notStarted = machine.children().startReport();
  report.insert(report.end(), notStarted.begin(), notStarted.end());
  for (const std::string& line : report) {
    // Standard error is mostly the terminal, which may be taking no output (the reason the
    // texts were rescued): a line waits a moment for room rather than hold up the end.
    pollfd out = {STDERR_FILENO, POLLOUT, 0};
    if (poll(&out, 1, 1000) > 0)
      std::fprintf(stderr, "%s\n", pc98::escapedForMessage(line).c_str());
  }
  pc98::setCurrentMachine(nullptr);
  return status;
}
