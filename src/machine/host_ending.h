// The host ending the program from outside: SIGTERM, SIGHUP, SIGINT or SIGQUIT, or the terminal
// going away. DOS has no such event; the program installs a routine with the machine (interrupt
// 2Fh, AX=D801h) that the machine runs at its next safe point (the next DOS call or key wait)
// before the process ends, so that nothing the user typed is lost. The signal handler itself
// only notes the signal and wakes a key wait.
#pragma once

#include <csignal>

namespace pc98 {

// The ending signal noted, 0 while none came. Read by the machine at every service call.
extern volatile sig_atomic_t hostEndingSignalNumber;
inline int hostEndingSignal() {
  return hostEndingSignalNumber;
}

// Takes over the four ending signals for the process (the launcher calls this once the machine
// is built). A second ending signal while the first is being served ends the process at once
// through the handler that was there before, but for a repeated hang-up.
void installHostEndingSignals();
// Once the ending has been served: later ending signals wait, so that giving the terminal back
// (which puts the default actions back) and saying where the texts went are not cut short.
void holdHostEndingSignals();
// The four ending signals, for a wait that must end at one (ppoll with them unblocked).
sigset_t hostEndingSignalSet();
// A descriptor the signal handler writes one byte to, so that a wait in poll() wakes.
void setHostEndingWakeDescriptor(int fd);
// The terminal went away (a read gave end of file or an I/O error): handled as a hang-up.
void requestHostEnding(int signal);
// For tests: no ending noted.
void clearHostEnding();

}  // namespace pc98
