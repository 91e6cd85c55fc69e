// The terminal backend's signals and job control. What the handlers need to hand the terminal
// back is plain data, made ready while the terminal is taken, for handlers that can only write
// what is ready:
// - an ending signal (SIGTERM, SIGHUP, SIGINT, SIGQUIT and the crashes) hands the terminal back
//   and then takes its course (the previous handler, or the default action);
// - a stop from outside (SIGTSTP, SIGTTIN, SIGTTOU) hands it back as at the end and stops; SIGCONT
//   takes it again when the editor is in the foreground (also after a SIGSTOP, which no handler
//   sees), and the next flush repaints; in the background nothing is drawn and the editor stops
//   again until it is continued in the foreground;
// - SIGWINCH notes the new window size and wakes the key wait.
// CTRL+Z is a key: raw mode sends no signal for it.
#pragma once

#include <termios.h>
#include <csignal>
#include <string>

namespace host::terminal_signals {

// The terminal is in the backend's modes: a handler hands it back only then.
extern volatile sig_atomic_t terminalTaken;
// The window may have another size (or the terminal was continued): the next flush looks.
extern volatile sig_atomic_t resizePending;
// A stop handed the terminal back; the continue in the foreground takes it again.
extern volatile sig_atomic_t handedBackForStop;
// Continued after a stop: the terminal shows something else, and the next flush repaints.
extern volatile sig_atomic_t continuedPending;

// The pipe that wakes the key wait from a handler (and from the machine's ending), made once
// for the process: whether it is made, and making it (false, with errno, when it cannot be).
bool wakePipeMade();
bool makeWakePipe();
int wakeReadDescriptor();
int wakeWriteDescriptor();

// The handlers in place of the previous ones, and those back again.
void installHandlers();
void restoreHandlers();
// What the handlers hand back and take again on the terminal `fd`: the modes as found, the raw
// modes and the bytes that take the screen again; the terminal counts as taken from now on.
void armHandBack(int fd, const struct termios& found, const struct termios& raw,
                 const std::string& retake);
// The bytes that hand the terminal back (the writer's release and the modes as found).
void setHandBackBytes(const std::string& bytes);

// Holds stop and continue signals back while it lives, so that neither a stop nor the bytes that
// take the terminal again cut a sequence in half.
class StopsHeld {
 public:
  StopsHeld();
  ~StopsHeld();
  StopsHeld(const StopsHeld&) = delete;
  StopsHeld& operator=(const StopsHeld&) = delete;

 private:
  sigset_t previous_;
};

}  // namespace host::terminal_signals
