#include "host/terminal/terminal_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace host::terminal_signals {

volatile sig_atomic_t terminalTaken = 0;
volatile sig_atomic_t resizePending = 0;
volatile sig_atomic_t handedBackForStop = 0;
volatile sig_atomic_t continuedPending = 0;

namespace {

int signalFd = -1;
struct termios signalTermios;
struct termios signalRawTermios;
char signalRestore[512];
size_t signalRestoreLength = 0;
char signalRetake[256];
size_t signalRetakeLength = 0;
int wakePipe[2] = {-1, -1};

constexpr int ENDING_SIGNALS[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGABRT,
                                  SIGSEGV, SIGBUS, SIGFPE, SIGILL};
constexpr int STOP_SIGNALS[] = {SIGTSTP, SIGTTIN, SIGTTOU};
struct sigaction previousActions[NSIG];
struct sigaction previousStopActions[NSIG];
struct sigaction previousCont;
struct sigaction previousWinch;

void handBackOnSignal(int signal) {
  if (terminalTaken) {
    ssize_t ignored = write(signalFd, signalRestore, signalRestoreLength);
    (void)ignored;
    tcsetattr(signalFd, TCSANOW, &signalTermios);
    terminalTaken = 0;
  }
  sigaction(signal, &previousActions[signal], nullptr);
  raise(signal);
}

void wakeMainLoop() {
  if (wakePipe[1] >= 0) {
    ssize_t ignored = write(wakePipe[1], "w", 1);
    (void)ignored;
  }
}

void noteWindowSize(int) {
  int savedErrno = errno;
  resizePending = 1;
  wakeMainLoop();
  errno = savedErrno;
}

void stopOnSignal(int signal) {
  const int savedErrno = errno;
  if (terminalTaken) {
    ssize_t ignored = write(signalFd, signalRestore, signalRestoreLength);
    (void)ignored;
    tcsetattr(signalFd, TCSADRAIN, &signalTermios);
    terminalTaken = 0;
    handedBackForStop = 1;
  }
  // Stop by the signal itself, so that the shell reports it as its own job's stop.
  struct sigaction ours {
  }, fallback{};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal, &fallback, &ours);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  raise(signal);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);  // stops here until SIGCONT
  sigaction(signal, &ours, nullptr);
  errno = savedErrno;
}

void takeBackOnContinue(int) {
  const int savedErrno = errno;
  // While a child program has the terminal it is the child's to take.
  if (!terminalTaken && !handedBackForStop) {
    errno = savedErrno;
    return;
  }
  if (tcgetpgrp(signalFd) == getpgrp()) {
    // In the foreground the terminal is taken again, also after a SIGSTOP, which no handler
    // sees: the shell may have set its own modes and drawn over the screen.
    tcsetattr(signalFd, TCSADRAIN, &signalRawTermios);
    ssize_t ignored = write(signalFd, signalRetake, signalRetakeLength);
    (void)ignored;
    handedBackForStop = 0;
    terminalTaken = 1;
    continuedPending = 1;
    resizePending = 1;
    wakeMainLoop();
  } else {
    // In the background (bg, or a SIGCONT from outside after a SIGSTOP) the terminal is the
    // shell's: nothing is drawn, and the editor stops again, as a background job that wants
    // the terminal does, until the shell continues it in the foreground. (An orphaned process
    // group does not stop; it just draws nothing.)
    terminalTaken = 0;
    handedBackForStop = 1;
    raise(SIGTTOU);
  }
  errno = savedErrno;
}

}  // namespace

bool wakePipeMade() {
  return wakePipe[0] >= 0;
}

bool makeWakePipe() {
  return pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) == 0;
}

int wakeReadDescriptor() {
  return wakePipe[0];
}

int wakeWriteDescriptor() {
  return wakePipe[1];
}

void installHandlers() {
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = handBackOnSignal;
  for (int signal : ENDING_SIGNALS) sigaction(signal, &action, &previousActions[signal]);
  action.sa_handler = noteWindowSize;
  action.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &action, &previousWinch);
  action.sa_handler = stopOnSignal;
  for (int signal : STOP_SIGNALS) sigaction(signal, &action, &previousStopActions[signal]);
  action.sa_handler = takeBackOnContinue;
  sigaction(SIGCONT, &action, &previousCont);
}

void restoreHandlers() {
  for (int signal : ENDING_SIGNALS) sigaction(signal, &previousActions[signal], nullptr);
  for (int signal : STOP_SIGNALS) sigaction(signal, &previousStopActions[signal], nullptr);
  sigaction(SIGCONT, &previousCont, nullptr);
  handedBackForStop = 0;
  sigaction(SIGWINCH, &previousWinch, nullptr);
}

void armHandBack(int fd, const struct termios& found, const struct termios& raw,
                 const std::string& retake) {
  signalFd = fd;
  signalTermios = found;
  signalRawTermios = raw;
  signalRetakeLength = std::min(retake.size(), sizeof signalRetake);
  std::memcpy(signalRetake, retake.data(), signalRetakeLength);
  handedBackForStop = 0;
  continuedPending = 0;
  terminalTaken = 1;
  resizePending = 0;
}

void setHandBackBytes(const std::string& bytes) {
  sigset_t blocked, previous;
  sigemptyset(&blocked);
  for (int signal : ENDING_SIGNALS) sigaddset(&blocked, signal);
  for (int signal : STOP_SIGNALS) sigaddset(&blocked, signal);
  sigprocmask(SIG_BLOCK, &blocked, &previous);
  signalRestoreLength = std::min(bytes.size(), sizeof signalRestore);
  std::memcpy(signalRestore, bytes.data(), signalRestoreLength);
  sigprocmask(SIG_SETMASK, &previous, nullptr);
}

StopsHeld::StopsHeld() {
  sigset_t stops;
  sigemptyset(&stops);
  for (int signal : STOP_SIGNALS) sigaddset(&stops, signal);
  sigaddset(&stops, SIGCONT);
  sigprocmask(SIG_BLOCK, &stops, &previous_);
}

StopsHeld::~StopsHeld() {
  sigprocmask(SIG_SETMASK, &previous_, nullptr);
}

}  // namespace host::terminal_signals
