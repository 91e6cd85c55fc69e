#include "machine/child_programs.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "machine/base/shift_jis.h"
#include "machine/console.h"
#include "machine/files/dos_files.h"
#include "machine/files/dos_names.h"
#include "machine/files/drives.h"
#include "machine/host_ending.h"
#include "machine/keyboard.h"
#include "machine/machine.h"

extern char** environ;

namespace pc98 {

const char PAUSE_PROMPT[] = "Press any key to continue . . .";

namespace {

bool isBlank(char c) {
  return c == ' ' || c == '\t';
}

std::string trimmed(const std::string& text) {
  size_t start = 0, end = text.size();
  while (start < end && isBlank(text[start])) ++start;
  while (end > start && isBlank(text[end - 1])) --end;
  return text.substr(start, end - start);
}

std::vector<std::string> splitOnBlanks(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  for (char c : text) {
    if (isBlank(c)) {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

uint16_t dosErrorOfSpawn(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return DOS_FILE_NOT_FOUND;
    case ENOEXEC:
      return DOS_INVALID_FORMAT;
    case ENOMEM:
    case E2BIG:
      return DOS_INSUFFICIENT_MEMORY;
    default:
      return DOS_ACCESS_DENIED;
  }
}

// While a child runs, the keys that interrupt it on the terminal must not end the machine.
struct IgnoreTerminalSignals {
  IgnoreTerminalSignals() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &savedInt);
    sigaction(SIGQUIT, &ignore, &savedQuit);
  }
  ~IgnoreTerminalSignals() {
    sigaction(SIGINT, &savedInt, nullptr);
    sigaction(SIGQUIT, &savedQuit, nullptr);
  }
  struct sigaction savedInt {
  }, savedQuit{};
};

// Reads the rest of the key whose first byte was `first` from `tty`, which gives each byte or
// nothing after a short wait: an escape sequence to its final byte, or a UTF-8 character. Keys
// typed after it stay in the input.
void readRestOfKey(int tty, uint8_t first) {
  uint8_t byte = 0;
  auto next = [tty, &byte] { return ::read(tty, &byte, 1) == 1; };
  auto readContinuation = [&next](uint8_t lead) {
    const int bytes = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
    for (int n = 0; n < bytes && next(); ++n) {
    }
  };
  if (first != 0x1B) return readContinuation(first);
  if (!next()) return;                                            // ESC alone
  if (byte == 0x1B) return readRestOfKey(tty, byte);              // Alt with an escape-sequence key
  if (byte != '[' && byte != 'O') return readContinuation(byte);  // a key with Alt
  const bool csi = byte == '[';
  bool digitsOnly = true;
  for (int count = 1; count <= 32 && next(); ++count) {
    if (csi && count == 1 && (byte == '[' || byte == 'M')) {
      // The Linux console's F1-F5 (one letter follows), or a mouse report a child left on
      // (button, column and row follow).
      for (int n = byte == '[' ? 1 : 3; n > 0 && next(); --n) {
      }
      return;
    }
    if (byte >= 0x40 && byte <= 0x7E) return;                   // the final byte
    if (csi && byte == '$' && digitsOnly && count > 1) return;  // rxvt's SHIFT form
    if (byte < 0x20 || byte > 0x7E) return;
    digitsOnly = digitsOnly && byte >= '0' && byte <= '9';
  }
}

}  // namespace

ChildPrograms::ChildPrograms(Machine& machine) : machine_(machine) {}

bool ChildPrograms::int21(Registers& regs) {
  if (regs.ah() == 0x4D) {
    regs.ax = 0;  // the child's exit code is not kept: a normal end with code 0
    regs.carry = false;
    return true;
  }
  if (regs.ah() != 0x4B) return false;
  if (regs.al() != 0x00) {
    regs.ax = DOS_INVALID_FUNCTION;
    regs.carry = true;
    return true;
  }
  std::string program;
  for (uint16_t i = 0; i < 128; ++i) {
    uint8_t b = *machine_.farPointer(regs.ds, static_cast<uint16_t>(regs.dx + i));
    if (b == 0) break;
    program += static_cast<char>(b);
  }
  // Parameter block: environment segment, command tail (offset, segment), FCB pointers.
  uint8_t* block = machine_.farPointer(regs.es, regs.bx);
  uint16_t tailOffset = static_cast<uint16_t>(block[2] | (block[3] << 8));
  uint16_t tailSegment = static_cast<uint16_t>(block[4] | (block[5] << 8));
  const uint8_t* tail = machine_.farPointer(tailSegment, tailOffset);
  size_t length = std::min<size_t>(tail[0], 126);
  std::string tailText;
  for (size_t i = 0; i < length && tail[1 + i] != 0x0D; ++i) {
    tailText += static_cast<char>(tail[1 + i]);
  }
  uint16_t error = execute(program, tailText);
  if (error != 0) {
    noteNotStarted(error);
    regs.ax = error;
    regs.carry = true;
  } else {
    regs.carry = false;
  }
  return true;
}

void ChildPrograms::noteNotStarted(uint16_t error) {
  const char* reason = error == DOS_FILE_NOT_FOUND || error == DOS_PATH_NOT_FOUND ? "not found"
                       : error == DOS_INVALID_FORMAT      ? "not a program the host can run"
                       : error == DOS_INSUFFICIENT_MEMORY ? "not enough memory"
                       : error == DOS_INVALID_DATA        ? "its command line has no UTF-8 form"
                                                          : "may not be run";
  const std::string name = attempted_.empty() ? "a program without a name" : attempted_;
  const std::string line = "kiva: could not start " + name + ": " + reason;
  for (const std::string& told : startReport_) {
    if (told == line) return;
  }
  startReport_.push_back(line);
}

uint16_t ChildPrograms::execute(const std::string& dosProgram, const std::string& tail) {
  attempted_ = shiftJisToUtf8Lossy(dosProgram);
  DosFiles& files = machine_.files();
  DosPath path;
  if (uint16_t error = files.parsePath(dosProgram, path)) return error;
  if (path.name.empty()) return DOS_FILE_NOT_FOUND;
  // The command processor is the host shell wherever the path points: a file of that name in a
  // drive (a DOS program, or one planted in the folder being edited) never runs in its place.
  const bool shell = path.name == "COMMAND.COM";
  std::string hostProgram;
  if (!shell) {
    const uint16_t found = files.hostPathOf(dosProgram, hostProgram);
    if (found == DOS_PATH_NOT_FOUND) return DOS_FILE_NOT_FOUND;
    if (found != 0) return found;
  }

  // A current folder a child removed leaves the next child the drive's root (else the host's):
  // a host process needs a folder to run in, where DOS had the drive.
  std::string directory;
  if (files.currentHostDirectory(directory) != 0) {
    const Drive* drive = files.drives().byNumber(files.drives().current());
    struct stat root {};
    const bool rootThere = drive != nullptr && stat(drive->hostRoot.c_str(), &root) == 0;
    directory = rootThere && S_ISDIR(root.st_mode) ? drive->hostRoot : "/";
  }

  if (shell) {
    // The command processor's own forms: nothing, "/C command", and the internal PAUSE.
    std::string text = trimmed(tail);
    bool oneCommand = text.size() >= 2 && text[0] == '/' && (text[1] == 'C' || text[1] == 'c');
    if (oneCommand) text = trimmed(text.substr(2));
    if (upperDosName(text) == "PAUSE") {
      pause();
      return 0;
    }
    // What the program writes from here to a pause is the pause's to show.
    static_cast<void>(machine_.console().takeWritten());
    std::vector<std::string> environment = this->environment();
    std::string shellPath = "/bin/sh";
    for (const std::string& entry : environment) {
      if (entry.rfind("SHELL=", 0) == 0 && entry.size() > 6) shellPath = entry.substr(6);
    }
    attempted_ = shellPath;
    if (!oneCommand) return spawn(shellPath, {shellPath}, directory);
    if (text.empty()) return 0;
    std::string command;
    if (!shiftJisToUtf8(text, command)) return DOS_INVALID_DATA;
    return spawn(shellPath, {shellPath, "-c", command}, directory);
  }

  attempted_ = hostProgram;
  struct stat info {};
  if (stat(hostProgram.c_str(), &info) != 0) return DOS_FILE_NOT_FOUND;
  if (!S_ISREG(info.st_mode) || access(hostProgram.c_str(), X_OK) != 0) return DOS_ACCESS_DENIED;
  std::vector<std::string> arguments = {hostProgram};
  for (const std::string& word : splitOnBlanks(tail)) {
    std::string argument;
    if (!shiftJisToUtf8(word, argument)) return DOS_INVALID_DATA;
    arguments.push_back(argument);
  }
  return spawn(hostProgram, arguments, directory);
}

std::vector<std::string> ChildPrograms::environment() const {
  std::vector<std::string> result = machine_.settings().hostEnvironment;
  if (result.empty()) {
    for (char** entry = environ; *entry != nullptr; ++entry) result.push_back(*entry);
  }
  return result;
}

uint16_t ChildPrograms::spawn(const std::string& program, const std::vector<std::string>& arguments,
                              const std::string& directory) {
  std::vector<std::string> environment = this->environment();
  std::vector<char*> argv, envp;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  for (const std::string& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);

  // The child may change any file: nothing read ahead from one may be served afterwards.
  machine_.files().dropReadAhead();
  // Nor does the program hold a folder open while the child runs (it may unmount a drive).
  machine_.files().listings().forgetWatched();
  Backend& backend = machine_.backend();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  int terminal = -1;
  if (!backend.childUsesTerminal()) {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  } else {
    // A child runs on the terminal, as a DOS program on the screen, also where the editor's own
    // standard descriptors are not that terminal (`kiva < /dev/null`, `kiva | cat`, one closed
    // and taken by the backend's own close-on-exec descriptor).
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
      const int flags = fcntl(fd, F_GETFD);
      if (flags >= 0 && (flags & FD_CLOEXEC) == 0 && isatty(fd)) continue;
      if (terminal < 0) terminal = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
      if (terminal >= 0) posix_spawn_file_actions_adddup2(&actions, terminal, fd);
    }
  }
  posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGQUIT);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  backend.suspendForChild();
  int error = 0;
  {
    IgnoreTerminalSignals ignoring;
    pid_t child = -1;
    error = posix_spawn(&child, program.c_str(), &actions, &attributes, argv.data(), envp.data());
    if (error == 0) {
      int status = 0;
      // The host ending the program while the child runs: the texts are rescued at once, as the
      // child may go on for long (an interactive shell ignores SIGTERM); the end follows it.
      for (;;) {
        machine_.rescueForHostEnding();
        if (waitpid(child, &status, WUNTRACED) < 0) {
          if (errno == EINTR) continue;
          break;
        }
        if (!WIFSTOPPED(status)) {
          if (WIFSIGNALED(status)) sayEndingSignal(status);
          break;
        }
        stopWithChild(child);
      }
    }
  }
  backend.resumeAfterChild();
  if (terminal >= 0) ::close(terminal);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  return error == 0 ? 0 : dosErrorOfSpawn(error);
}

void ChildPrograms::sayEndingSignal(int status) {
  // What a shell says of its job that a signal ended, also where the shell is gone with it or
  // had handed over to the command (the last command of "sh -c" runs in its place), so that a
  // command's pause does not follow an end nobody told of. An interrupt the user typed, or a
  // closed pipe, needs no word, as in a shell.
  const int signal = WTERMSIG(status);
  if (signal == SIGINT || signal == SIGPIPE) return;
  std::string line = strsignal(signal);
  if (WCOREDUMP(status)) line += " (core dumped)";
  line += "\r\n";
  if (machine_.backend().childUsesTerminal()) {
    const int tty = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (tty >= 0) {
      const ssize_t written = ::write(tty, line.data(), line.size());
      (void)written;
      ::close(tty);
      return;
    }
  }
  machine_.console().writeBytes(reinterpret_cast<const uint8_t*>(line.data()), line.size());
}

void ChildPrograms::stopWithChild(pid_t child) {
  // The child stopped by itself (SIGSTOP, or a stop signal sent to it alone), but the shell
  // sees only its job, which would wait for it for ever: the job stops, as at CTRL+Z, so that
  // the shell takes its terminal back, and the child goes on when the program does. The whole
  // group, not the program alone: a script that ran the program would wait for it in turn. A
  // stop of the whole group that fg already ended needs nothing (nor a child that ended since);
  // a group no shell controls cannot stop (the signal is dropped), and its child goes on at once.
  int status = 0;
  if (waitpid(child, &status, WNOHANG | WCONTINUED) == child && !WIFSTOPPED(status)) return;
  kill(0, SIGTSTP);
  kill(child, SIGCONT);
}

void ChildPrograms::pause() {
  // On the real terminal the output of the command before stays readable: the prompt and the
  // key go there. Elsewhere (headless) the machine's console shows the prompt and the keyboard
  // gives the key, which is the next key of the script.
  if (machine_.backend().childUsesTerminal() && pauseOnTerminal()) return;
  Console& console = machine_.console();
  console.writeBytes(reinterpret_cast<const uint8_t*>(PAUSE_PROMPT), std::strlen(PAUSE_PROMPT));
  uint8_t key = machine_.keyboard().readByteWaiting();
  if (isShiftJisLead(key)) machine_.keyboard().readByteWaiting();  // the whole character
  console.writeBytes(reinterpret_cast<const uint8_t*>("\r\n"), 2);
}

bool ChildPrograms::pauseOnTerminal() {
  int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty < 0) return false;
  struct termios saved {};
  if (tcgetattr(tty, &saved) != 0) {
    ::close(tty);
    return false;
  }
  Backend& backend = machine_.backend();
  backend.suspendForChild();
  struct termios raw = saved;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  tcsetattr(tty, TCSANOW, &raw);
  // What the program wrote on the machine's console since the command (the new line after its
  // output) goes where the command's output stands, before the prompt.
  const std::string before = shiftJisToUtf8Lossy(machine_.console().takeWritten());
  ssize_t written = ::write(tty, before.data(), before.size());
  written += ::write(tty, PAUSE_PROMPT, std::strlen(PAUSE_PROMPT));
  char key = 0;
  // A key, or an ending signal (the next service call then ends the program): the signals are
  // let in only inside the wait, so that one coming just before it is not missed.
  const sigset_t endings = hostEndingSignalSet();
  sigset_t open;
  sigprocmask(SIG_BLOCK, &endings, &open);
  pollfd in = {tty, POLLIN, 0};
  while (hostEndingSignal() == 0 && ppoll(&in, 1, nullptr, &open) < 0 && errno == EINTR) {
  }
  sigprocmask(SIG_SETMASK, &open, nullptr);
  if (hostEndingSignal() == 0) {
    while (::read(tty, &key, 1) < 0 && errno == EINTR) {
    }
  }
  // The rest of the key's bytes go with it; what was typed after it is the editor's.
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 1;
  tcsetattr(tty, TCSANOW, &raw);
  if (hostEndingSignal() == 0) readRestOfKey(tty, static_cast<uint8_t>(key));
  tcsetattr(tty, TCSANOW, &saved);
  written += ::write(tty, "\r\n", 2);
  (void)written;
  ::close(tty);
  backend.resumeAfterChild();
  return true;
}

}  // namespace pc98
