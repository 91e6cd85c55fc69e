#include "machine/host_ending.h"

#include <unistd.h>

#include <cerrno>

namespace pc98 {

volatile sig_atomic_t hostEndingSignalNumber = 0;

namespace {

constexpr int HOST_ENDING_SIGNALS[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};
struct sigaction previousActions[NSIG];
volatile sig_atomic_t wakeDescriptor = -1;

void noteEndingSignal(int signal) {
  const int savedErrno = errno;
  if (hostEndingSignalNumber != 0) {
    // Hang-ups come in pairs (the kernel's for the closed terminal and the shell's passed on a
    // moment later): a repeated one is no one insisting, and must not cut the texts' rescue.
    if (signal == SIGHUP) {
      errno = savedErrno;
      return;
    }
    // Asked twice: whatever was there before (the terminal's hand-back, the default) ends it.
    sigaction(signal, &previousActions[signal], nullptr);
    raise(signal);
    errno = savedErrno;
    return;
  }
  hostEndingSignalNumber = signal;
  if (wakeDescriptor >= 0) {
    const ssize_t ignored = write(wakeDescriptor, "e", 1);
    (void)ignored;
  }
  errno = savedErrno;
}

}  // namespace

void installHostEndingSignals() {
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = noteEndingSignal;  // no SA_RESTART: a blocking wait returns
  for (int signal : HOST_ENDING_SIGNALS) sigaction(signal, &action, &previousActions[signal]);
}

sigset_t hostEndingSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : HOST_ENDING_SIGNALS) sigaddset(&set, signal);
  return set;
}

void holdHostEndingSignals() {
  const sigset_t held = hostEndingSignalSet();
  sigprocmask(SIG_BLOCK, &held, nullptr);
}

void setHostEndingWakeDescriptor(int fd) {
  wakeDescriptor = fd;
}

void requestHostEnding(int signal) {
  if (hostEndingSignalNumber == 0) hostEndingSignalNumber = signal;
}

void clearHostEnding() {
  hostEndingSignalNumber = 0;
}

}  // namespace pc98
