// The terminal backend's session: taking the terminal at the start (raw mode, the alternate
// screen, the modes), writing to it, following its window size, and handing it back around a
// child program, at the end and at exit(). The signal handlers are in terminal_signals.cpp.
#include "host/terminal/terminal_backend.h"

#include "host/terminal/terminal_signals.h"
#include "host/terminal/terminfo.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>

#include "machine/host_ending.h"
#include "machine/text_screen.h"

namespace host {

namespace ts = terminal_signals;

namespace {

TerminalBackend* activeBackend = nullptr;
// While the host ends the program the terminal gets a bounded wait: one that takes no output
// (its reader stopped or hung) must not hold up the texts' rescue or the end. After a wait that
// long with no room, nothing more is written to it.
constexpr int ENDING_OUTPUT_WAIT_MS = 1000;
bool outputAbandoned = false;

void handBackAtExit() {
  // exit() from anywhere: the backend object may never be destroyed.
  if (activeBackend != nullptr) activeBackend->restoreTerminal();
}

bool windowSizeOf(int fd, uint16_t& columns, uint16_t& rows) {
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) return false;
  columns = size.ws_col;
  rows = size.ws_row;
  return true;
}

bool localeIsUtf8() {
  const char* codeset = nl_langinfo(CODESET);
  return codeset != nullptr && (std::strcmp(codeset, "UTF-8") == 0);
}

// Every byte reaches the decoder as typed: no CR translation, no flow control, eight bits; and
// every byte written reaches the terminal as it is (a line feed only moves down).
struct termios rawModes(const struct termios& found) {
  struct termios modes = found;
  modes.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | ISTRIP | IXON | IXOFF | BRKINT);
  modes.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  modes.c_cflag |= CS8;
  modes.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | ISIG | IEXTEN);
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  return modes;
}

constexpr const char* MODES_ON = "\x1b[>4;2m\x1b[?2004h";  // modifyOtherKeys 2, bracketed paste
constexpr const char* MODES_OFF = "\x1b[>4;0m\x1b[?2004l";
// Modes a child program (or what ran before) may have left on, taken off whenever the terminal is
// taken and again when it is given back: mouse reports (1000, 1002, 1003 and the encodings 1005,
// 1006, 1015) and focus events (1004), which would arrive as input; application cursor keys and
// keypad, whose keypad forms the decoder does not read (it reads both cursor key forms); and
// origin mode, which would move every cursor position into the scroll region; insert mode,
// which would push the cells right of every write along; a reverse screen; and a character set
// other than ASCII (line drawing, as `cat` of a binary file may leave), which would show
// letters as other glyphs. The writer sets the scroll region itself, and the wrap at the margin
// where the terminal has one (AUTO_MARGINS_ON).
constexpr const char* MODES_RESET =
    "\x1b[?1000l\x1b[?1002l\x1b[?1003l\x1b[?1005l\x1b[?1006l\x1b[?1015l\x1b[?1004l"
    "\x1b[?1l\x1b>\x1b[?6l\x1b[4l\x1b[?5l\x1b(B\x1b)B";
// The writer moves the cursor knowing that the last column wraps (terminfo am): a margin a child
// switched off is switched on again.
constexpr const char* AUTO_MARGINS_ON = "\x1b[?7h";

}  // namespace

bool terminalSize(uint16_t& columns, uint16_t& rows) {
  int tty = ::open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (tty >= 0) {
    bool known = windowSizeOf(tty, columns, rows);
    close(tty);
    if (known) return true;
  }
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (windowSizeOf(fd, columns, rows)) return true;
  }
  return false;
}

void clampScreenSize(uint16_t& columns, uint16_t& rows) {
  columns = std::clamp<uint16_t>(columns, pc98::MIN_SCREEN_COLUMNS, pc98::MAX_SCREEN_COLUMNS);
  rows = std::clamp<uint16_t>(rows, pc98::MIN_SCREEN_ROWS, pc98::MAX_SCREEN_ROWS);
}

std::unique_ptr<TerminalBackend> makeTerminalBackend(std::string& error) {
  int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0 && isatty(STDIN_FILENO)) fd = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
  if (fd < 0) {
    error = "kiva: there is no terminal to run in (set KIVA_KEYS to run from a key script)";
    return nullptr;
  }
  return TerminalBackend::open(fd, nullptr, error);
}

std::unique_ptr<TerminalBackend> TerminalBackend::open(int fd, const char* termType,
                                                       std::string& error) {
  std::unique_ptr<TerminalBackend> backend(new TerminalBackend(fd));
  if (!backend->start(termType, error)) return nullptr;
  return backend;
}

TerminalBackend::TerminalBackend(int fd) : fd_(fd) {}

TerminalBackend::~TerminalBackend() {
  restoreTerminal();
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

bool TerminalBackend::start(const char* termType, std::string& error) {
  pollDrawsFromUs_ = nowUs() + POLL_DRAW_DELAY_US;
  if (tcgetattr(fd_, &found_) != 0) {
    error = "kiva: the input is not a terminal";
    return false;
  }
  uint16_t columns = 0, rows = 0;
  if (!windowSizeOf(fd_, columns, rows)) columns = rows = 0;
  if (columns < pc98::MIN_SCREEN_COLUMNS || rows < pc98::MIN_SCREEN_ROWS) {
    error = "kiva: the terminal must be at least " + std::to_string(pc98::MIN_SCREEN_COLUMNS) +
            " x " + std::to_string(pc98::MIN_SCREEN_ROWS) + " (it is " + std::to_string(columns) +
            " x " + std::to_string(rows) + ")";
    return false;
  }
  const char* term = termType != nullptr ? termType : std::getenv("TERM");
  if (term == nullptr || *term == '\0') {
    error = "kiva: TERM is not set, so the terminal cannot be used";
    return false;
  }
  // Cells are drawn as UTF-8; a terminal that is not UTF-8 cannot show Shift-JIS text anyway.
  if (!localeIsUtf8()) std::setlocale(LC_CTYPE, "");
  if (!localeIsUtf8()) std::setlocale(LC_CTYPE, "C.UTF-8");

  if (activeBackend != nullptr) {
    error = "kiva: the terminal is already in use";
    return false;
  }
  int found = 0;
  if (setupterm(term, fd_, &found) != OK || found != 1) {
    error = "kiva: the terminal type \"" + std::string(term) + "\" is not known";
    return false;
  }
  TerminalFacts facts = terminalFactsFromTerminfo();
  if (facts.cursorAddress.empty()) {
    del_curterm(cur_term);
    error = "kiva: the terminal type \"" + std::string(term) + "\" cannot place its cursor";
    return false;
  }
  const bool autoMargins = facts.autoMargins;
  writer_ = std::make_unique<TerminalWriter>(std::move(facts));
  decoder_.setEscapeDelay(KeyDecoder::escapeDelayFrom(std::getenv("ESCDELAY")));
  glyphColumns_.assign(0x10000, -2);
  const int colours = tigetnum("colors");
  depth_ = colourDepthFor(colours);
  // Both colour strings are needed to colour a cell.
  if (terminfoString("setaf").empty() || terminfoString("setab").empty())
    depth_ = ColourDepth::Monochrome;
  cursorShapeFormat_ = terminfoString("Ss");
  cursorHidden_ = terminfoString("civis");
  cursorNormal_ = terminfoString("cnorm");
  bellBytes_ = terminfoString("bel");
  if (bellBytes_.empty()) bellBytes_ = "\a";
  enterScreen_ = terminfoString("smcup");
  leaveScreen_ = terminfoString("rmcup");
  if (enterScreen_.empty()) clearNormalScreen_ = terminfoString("clear");
  const std::string reset = std::string(MODES_RESET) + (autoMargins ? AUTO_MARGINS_ON : "");
  modesOn_ = reset + MODES_ON;
  modesOff_ = MODES_OFF + reset;
  if (!cursorShapeFormat_.empty()) modesOff_ += tiparm(cursorShapeFormat_.c_str(), 0);

  if (!ts::wakePipeMade()) {
    if (!ts::makeWakePipe()) {
      error = "kiva: cannot set up the terminal (" + std::string(std::strerror(errno)) + ")";
      del_curterm(cur_term);
      return false;
    }
    std::atexit(handBackAtExit);
  }
  pc98::setHostEndingWakeDescriptor(ts::wakeWriteDescriptor());
  ts::installHandlers();
  activeBackend = this;
  taken_ = true;

  struct termios modes = rawModes(found_);
  tcsetattr(fd_, TCSADRAIN, &modes);
  takeWindowSize(columns, rows);
  ts::armHandBack(fd_, found_, modes, modesTaken());
  writeBytes(modesTaken());
  repaintPending_ = true;
  return true;
}

void TerminalBackend::takeWindowSize(int columns, int rows) {
  terminalColumns_ = columns;
  terminalRows_ = rows;
  writer_->reset(columns, rows);
  rowChanged_.assign(static_cast<size_t>(rows), 1);
  anyRowChanged_ = true;
  rowCells_.assign(static_cast<size_t>(columns), TermCell{});
  prepareSignalRestore();
}

void TerminalBackend::prepareSignalRestore() {
  // The writer's release: full scroll region and normal attributes, as one string computed now,
  // for a handler that can only write what is ready.
  TerminalWriter releasing(terminalFactsFromTerminfo());
  releasing.reset(terminalColumns_, terminalRows_);
  releasing.release();
  ts::setHandBackBytes(releasing.takeOutput() + modesHandedBack());
}

void TerminalBackend::restoreTerminal() {
  if (activeBackend != this) return;
  // A continue meanwhile would take the terminal again in the middle of handing it back.
  const ts::StopsHeld stopsHeld;
  if (taken_) {
    if (!suspended_ && !retakePending_) {
      writeOutput();
      leaveScreen();
    }
    taken_ = false;
  }
  // Draining could wait for ever on a terminal that takes no output while the host ends us.
  const int when = pc98::hostEndingSignal() != 0 ? TCSANOW : TCSADRAIN;
  if (!ts::handedBackForStop) tcsetattr(fd_, when, &found_);
  ts::terminalTaken = 0;
  ts::restoreHandlers();
  if (cur_term != nullptr) del_curterm(cur_term);
  activeBackend = nullptr;
}

void TerminalBackend::writeBytes(const std::string& bytes) {
  // Stopped and handed back: the terminal is the shell's, and a repaint follows the continue.
  if (ts::handedBackForStop || outputAbandoned) return;
  // A stop waits until the bytes are out, so that no sequence is cut in half.
  const ts::StopsHeld stopsHeld;
  size_t done = 0;
  int blockingFlags = -1;  // the descriptor's flags, once it was made non-blocking for an ending
  while (done < bytes.size()) {
    // An ending signal interrupts a blocked write once; after it no write may block.
    if (pc98::hostEndingSignal() != 0 && blockingFlags < 0) {
      blockingFlags = fcntl(fd_, F_GETFL);
      if (blockingFlags >= 0) fcntl(fd_, F_SETFL, blockingFlags | O_NONBLOCK);
    }
    ssize_t written = write(fd_, bytes.data() + done, bytes.size() - done);
    if (written > 0) {
      done += static_cast<size_t>(written);
    } else if (written < 0 && (errno == EINTR || errno == EAGAIN)) {
      const bool ending = pc98::hostEndingSignal() != 0;
      if (errno == EINTR && !ending) continue;
      pollfd out = {fd_, POLLOUT, 0};
      if (poll(&out, 1, ending ? ENDING_OUTPUT_WAIT_MS : 100) == 0 && ending) {
        outputAbandoned = true;
        break;
      }
    } else {
      break;  // the terminal has gone; the next read notices
    }
  }
  if (blockingFlags >= 0) fcntl(fd_, F_SETFL, blockingFlags);
}

void TerminalBackend::takeContinue() {
  if (!ts::continuedPending) return;
  ts::continuedPending = 0;
  forgetShown();
}

void TerminalBackend::forgetShown() {
  writer_->forget();
  repaintPending_ = true;
  shownShape_ = -1;
  shownVisibility_ = -1;
}

std::string TerminalBackend::modesTaken() const {
  return enterScreen_ + modesOn_;
}

std::string TerminalBackend::modesHandedBack() const {
  return modesOff_ + cursorNormal_ + leaveScreen_;
}

void TerminalBackend::leaveScreen() {
  writer_->release();
  writer_->append(modesHandedBack());
  writeOutput();
}

void TerminalBackend::writeOutput() {
  if (writer_ != nullptr && writer_->hasOutput()) writeBytes(writer_->takeOutput());
}

void TerminalBackend::followWindowSize() {
  if (!ts::resizePending) return;
  ts::resizePending = 0;
  uint16_t columns = 0, rows = 0;
  if (!windowSizeOf(fd_, columns, rows)) return;
  if (columns == terminalColumns_ && rows == terminalRows_) return;
  writeOutput();
  pendingMoves_.clear();  // made for the old size; the repaint draws everything
  takeWindowSize(columns, rows);
  repaintPending_ = true;
  clampScreenSize(columns, rows);
  if (onResize) {
    onResize(columns, rows);
    sizeFollowed_ = true;
  }
}

void TerminalBackend::suspendForChild() {
  if (!taken_ || suspended_) return;
  const ts::StopsHeld stopsHeld;  // as in restoreTerminal
  // Nothing sent since the last child (a command's pause follows it): the terminal still shows
  // that child's output, which stays, in that child's modes but the raw ones.
  const bool childScreenStays = retakePending_;
  if (childScreenStays) {
    retakePending_ = false;
  } else {
    flush();
    leaveScreen();
  }
  tcsetattr(fd_, TCSADRAIN, &found_);
  // What the DOS screen shows as the child starts (a program's notice before it runs the shell)
  // would be seen by the child on DOS: it goes onto the normal screen too.
  if (!childScreenStays) printFinalScreen();
  suspended_ = true;
  ts::terminalTaken = 0;
}

void TerminalBackend::resumeAfterChild() {
  if (!taken_ || !suspended_) return;
  suspended_ = false;
  struct termios modes = rawModes(found_);
  tcsetattr(fd_, TCSADRAIN, &modes);
  ts::terminalTaken = 1;
  // The screen and modes are taken with the first drawing: a command's pause that comes first
  // finds the command's output where it ended (taking the modes moves the cursor to the top).
  retakePending_ = true;
  forgetShown();
  ts::resizePending = 1;  // the window may have changed while the child ran
}

void TerminalBackend::finish() {
  if (!taken_) return;
  flush();
  restoreTerminal();
  printFinalScreen();
}

}  // namespace host
