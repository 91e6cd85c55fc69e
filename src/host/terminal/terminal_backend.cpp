#include "host/terminal/terminal_backend.h"

#include "host/terminal/terminfo.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <utility>
#include <vector>

#include "host/glyph_table.h"
#include "machine/host_ending.h"
#include "machine/text_screen.h"

namespace host {

namespace {

// --- What signal handlers need to hand the terminal back; plain data, set while it is taken.
TerminalBackend* activeBackend = nullptr;
volatile sig_atomic_t terminalTaken = 0;
volatile sig_atomic_t resizePending = 0;
int signalFd = -1;
struct termios signalTermios;
char signalRestore[512];
size_t signalRestoreLength = 0;
int wakePipe[2] = {-1, -1};
bool terminalLost = false;  // a read gave end of file or an error: nothing more comes
// While the host ends the program the terminal gets a bounded wait: one that takes no output
// (its reader stopped or hung) must not hold up the texts' rescue or the end. After a wait that
// long with no room, nothing more is written to it.
constexpr int ENDING_OUTPUT_WAIT_MS = 1000;
bool outputAbandoned = false;

// Signals that end the process: the terminal is handed back first, then the signal takes its
// course (the previous handler, or the default action).
constexpr int ENDING_SIGNALS[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGABRT,
                                  SIGSEGV, SIGBUS, SIGFPE, SIGILL};
struct sigaction previousActions[NSIG];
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

// --- Job control. A stop from outside (SIGTSTP, or SIGTTIN / SIGTTOU) hands the terminal back
// as at the end and stops; SIGCONT takes it again when the editor is in the foreground, and the
// main loop then repaints from its copy of the screen. CTRL+Z is a key: raw mode sends no
// signal for it.
constexpr int STOP_SIGNALS[] = {SIGTSTP, SIGTTIN, SIGTTOU};
struct sigaction previousStopActions[NSIG];
struct sigaction previousCont;
volatile sig_atomic_t handedBackForStop = 0;
volatile sig_atomic_t continuedPending = 0;
struct termios signalRawTermios;
char signalRetake[256];
size_t signalRetakeLength = 0;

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
  // In the background (continued by bg) the terminal stays the shell's: the next read stops
  // the editor again (SIGTTIN) until it is brought to the foreground.
  if (handedBackForStop && tcgetpgrp(signalFd) == getpgrp()) {
    tcsetattr(signalFd, TCSADRAIN, &signalRawTermios);
    ssize_t ignored = write(signalFd, signalRetake, signalRetakeLength);
    (void)ignored;
    handedBackForStop = 0;
    terminalTaken = 1;
  }
  // Also after a SIGSTOP: the shell may have drawn over the screen.
  if (terminalTaken) {
    continuedPending = 1;
    resizePending = 1;
    wakeMainLoop();
  }
  errno = savedErrno;
}

void handBackAtExit() {
  // exit() from anywhere: the backend object may never be destroyed.
  if (activeBackend != nullptr) activeBackend->restoreTerminal();
}

int64_t nowUs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

int64_t nowMs() {
  return nowUs() / 1000;
}

bool windowSizeOf(int fd, uint16_t& columns, uint16_t& rows) {
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) return false;
  columns = size.ws_col;
  rows = size.ws_row;
  return true;
}

// The character of a glyph's UTF-8 (one character, at most three bytes), 0 for none. Decoded
// here: the C library's multibyte conversion would load its converter modules at the first
// screen.
wchar_t wideCharacterOf(const char* utf8) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(utf8);
  if (bytes[0] < 0x80) return bytes[0];
  if ((bytes[0] & 0xE0) == 0xC0 && (bytes[1] & 0xC0) == 0x80) {
    return static_cast<wchar_t>((bytes[0] & 0x1F) << 6 | (bytes[1] & 0x3F));
  }
  if ((bytes[0] & 0xF0) == 0xE0 && (bytes[1] & 0xC0) == 0x80 && (bytes[2] & 0xC0) == 0x80) {
    return static_cast<wchar_t>((bytes[0] & 0x0F) << 12 | (bytes[1] & 0x3F) << 6 |
                                (bytes[2] & 0x3F));
  }
  return 0;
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

// The xterm cursor styles (DECSCUSR): a block for overwrite, an underline for insert (the lower
// half of the PC-98 cell); these are the steady forms, one less is the blinking one.
constexpr int SHAPE_BLOCK = 2, SHAPE_UNDERLINE = 4;
constexpr const char* MODES_ON = "\x1b[>4;2m\x1b[?2004h";  // modifyOtherKeys 2, bracketed paste
constexpr const char* MODES_OFF = "\x1b[>4;0m\x1b[?2004l";
// Modes a child program (or what ran before) may have left on, taken off whenever the terminal is
// taken and again when it is given back: mouse reports (1000, 1002, 1003 and the encodings 1005,
// 1006, 1015) and focus events (1004), which would arrive as input; application cursor keys and
// keypad, whose keypad forms the decoder does not read (it reads both cursor key forms); and
// origin mode, which would move every cursor position into the scroll region. The writer sets
// the scroll region itself.
constexpr const char* MODES_RESET =
    "\x1b[?1000l\x1b[?1002l\x1b[?1003l\x1b[?1005l\x1b[?1006l\x1b[?1015l\x1b[?1004l"
    "\x1b[?1l\x1b>\x1b[?6l";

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
  modesOn_ = std::string(MODES_RESET) + MODES_ON;
  modesOff_ = std::string(MODES_OFF) + MODES_RESET;
  if (!cursorShapeFormat_.empty()) modesOff_ += tiparm(cursorShapeFormat_.c_str(), 0);

  if (wakePipe[0] < 0) {
    if (pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
      error = "kiva: cannot set up the terminal (" + std::string(std::strerror(errno)) + ")";
      del_curterm(cur_term);
      return false;
    }
    std::atexit(handBackAtExit);
  }
  pc98::setHostEndingWakeDescriptor(wakePipe[1]);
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
  activeBackend = this;
  taken_ = true;

  struct termios modes = rawModes(found_);
  tcsetattr(fd_, TCSADRAIN, &modes);
  takeWindowSize(columns, rows);
  signalFd = fd_;
  signalTermios = found_;
  signalRawTermios = modes;
  const std::string retake = enterScreen_ + modesOn_;
  signalRetakeLength = std::min(retake.size(), sizeof signalRetake);
  std::memcpy(signalRetake, retake.data(), signalRetakeLength);
  handedBackForStop = 0;
  continuedPending = 0;
  terminalTaken = 1;
  resizePending = 0;
  writeBytes(enterScreen_ + modesOn_);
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
  std::string restore = releasing.takeOutput() + modesHandedBack();
  sigset_t blocked, previous;
  sigemptyset(&blocked);
  for (int signal : ENDING_SIGNALS) sigaddset(&blocked, signal);
  for (int signal : STOP_SIGNALS) sigaddset(&blocked, signal);
  sigprocmask(SIG_BLOCK, &blocked, &previous);
  signalRestoreLength = std::min(restore.size(), sizeof signalRestore);
  std::memcpy(signalRestore, restore.data(), signalRestoreLength);
  sigprocmask(SIG_SETMASK, &previous, nullptr);
}

void TerminalBackend::restoreTerminal() {
  if (activeBackend != this) return;
  if (taken_) {
    if (!suspended_) {
      writeOutput();
      leaveScreen();
    }
    taken_ = false;
  }
  // Draining could wait for ever on a terminal that takes no output while the host ends us.
  const int when = pc98::hostEndingSignal() != 0 ? TCSANOW : TCSADRAIN;
  if (!handedBackForStop) tcsetattr(fd_, when, &found_);
  terminalTaken = 0;
  for (int signal : ENDING_SIGNALS) sigaction(signal, &previousActions[signal], nullptr);
  for (int signal : STOP_SIGNALS) sigaction(signal, &previousStopActions[signal], nullptr);
  sigaction(SIGCONT, &previousCont, nullptr);
  handedBackForStop = 0;
  sigaction(SIGWINCH, &previousWinch, nullptr);
  if (cur_term != nullptr) del_curterm(cur_term);
  activeBackend = nullptr;
}

void TerminalBackend::writeBytes(const std::string& bytes) {
  // Stopped and handed back: the terminal is the shell's, and a repaint follows the continue.
  if (handedBackForStop || outputAbandoned) return;
  // A stop waits until the bytes are out, so that no sequence is cut in half.
  sigset_t stops, previous;
  sigemptyset(&stops);
  for (int signal : STOP_SIGNALS) sigaddset(&stops, signal);
  sigprocmask(SIG_BLOCK, &stops, &previous);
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
  sigprocmask(SIG_SETMASK, &previous, nullptr);
}

void TerminalBackend::takeContinue() {
  if (!continuedPending) return;
  continuedPending = 0;
  forgetShown();
}

void TerminalBackend::forgetShown() {
  writer_->forget();
  repaintPending_ = true;
  shownShape_ = -1;
  shownVisibility_ = -1;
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

void TerminalBackend::attach(const pc98::TextScreen& screen) {
  screen_ = &screen;
  visible_.attach(screen);
  repaintPending_ = true;
}

int TerminalBackend::shownColumns() const {
  return std::min<int>(screen_->columns(), terminalColumns_);
}

int TerminalBackend::shownRows() const {
  // A clipped screen leaves the terminal's last row to the notice.
  return std::min<int>(screen_->rows(), terminalRows_ - (clipped() ? 1 : 0));
}

bool TerminalBackend::clipped() const {
  return screen_->columns() > terminalColumns_ || screen_->rows() > terminalRows_;
}

void TerminalBackend::markRows(int top, int bottom) {
  top = std::max(top, 0);
  bottom = std::min<int>(bottom, static_cast<int>(rowChanged_.size()));
  for (int row = top; row < bottom; ++row) rowChanged_[static_cast<size_t>(row)] = 1;
  if (top < bottom) anyRowChanged_ = true;
}

void TerminalBackend::showCells(const pc98::CellRect& area) {
  if (screen_ == nullptr) return;
  // A double-byte character cut by the area's edge is shown whole.
  int right = std::min(area.column + area.width, static_cast<int>(screen_->columns()));
  int bottom = std::min(area.row + area.height, static_cast<int>(screen_->rows()));
  for (int r = area.row; r < bottom && area.column < right; ++r) {
    auto y = static_cast<uint16_t>(r);
    int start = area.column, end = right;
    if (start > 0 && isLeftHalf(screen_->characterWord(static_cast<uint16_t>(start - 1), y)))
      --start;
    if (end < screen_->columns() &&
        isRightHalf(screen_->characterWord(static_cast<uint16_t>(end), y)))
      ++end;
    visible_.show({static_cast<uint16_t>(start), y, static_cast<uint16_t>(end - start), 1});
  }
  if (area.column < right) markRows(area.row, bottom);
}

void TerminalBackend::moveBlock(const pc98::CellRect& area, int rows, int columns) {
  if (screen_ == nullptr) return;
  const int destination = area.row + rows, destinationEnd = area.row + rows + area.height;
  const bool live = taken_ && !suspended_ && !repaintPending_;
  // A scroll the terminal makes takes whole rows along: what the source rows show now is what
  // the rows they reach will show.
  if (live && rows != 0 && columns == 0) keepSourceRows(area);
  visible_.move(area, rows, columns);
  // The terminal is to move what it shows at the next flush, so that drawing the rows afterwards
  // sends only what differs: the uncovered strip and what the terminal could not keep. A move
  // the terminal would not make is left to the rows' drawing.
  PendingMove move;
  if (live && rows != 0 && columns == 0) {
    move.top = std::min<int>(area.row, destination);
    move.bottom = std::max<int>(area.row + area.height, destinationEnd);
    if (move.top < 0 || move.bottom > shownRows() || !scrollWholeRowsPays(area, rows)) {
      markRows(destination, destinationEnd);
      return;
    }
    move.count = rows;
    markScrolledRows(area, rows);
  } else if (live && rows == 0 && columns != 0 && !clipped()) {
    markRows(destination, destinationEnd);
    move.top = area.row;
    move.bottom = area.row + area.height;
    move.left = std::min<int>(area.column, area.column + columns);
    move.right = std::max<int>(area.column + area.width, area.column + area.width + columns);
    if (move.bottom > shownRows() || area.column + area.width > shownColumns()) return;
    move.sideways = true;
    move.count = columns;
  } else {
    markRows(destination, destinationEnd);
    return;
  }
  // Moves of one span follow each other as a row of scrolled lines or typed characters does:
  // they add up to one move, which is what the terminal is shown. Scrolls of one region in turn
  // are one scroll by their sum, so the rows' marks stay right; moves that cancel out are not
  // made at all, and the rows of their span are compared.
  if (!pendingMoves_.empty()) {
    PendingMove& last = pendingMoves_.back();
    if (last.sideways == move.sideways && last.top == move.top && last.bottom == move.bottom &&
        last.left == move.left && last.right == move.right) {
      last.count += move.count;
      if (last.count == 0) {
        markRows(last.top, last.bottom);
        pendingMoves_.pop_back();
      }
      return;
    }
  }
  pendingMoves_.push_back(move);
}

void TerminalBackend::keepSourceRows(const pc98::CellRect& area) {
  const int columns = screen_->columns();
  const int end = std::min<int>(area.row + area.height, screen_->rows());
  sourceRows_.resize(static_cast<size_t>(std::max(end - area.row, 0)) * columns * 2);
  uint16_t* kept = sourceRows_.data();
  for (int row = area.row; row < end; ++row) {
    for (int column = 0; column < columns; ++column) {
      const auto x = static_cast<uint16_t>(column), y = static_cast<uint16_t>(row);
      *kept++ = visible_.characterWord(x, y);
      *kept++ = visible_.attributeWord(x, y);
    }
  }
}

// After a scroll the terminal is to make: a row it brings is marked where its source row waits
// to be drawn or showed other cells than the row is now to show (cells beside the moved block,
// cells the planes moved that were never shown).
void TerminalBackend::markScrolledRows(const pc98::CellRect& area, int rows) {
  const int columns = screen_->columns();
  const int end = std::min<int>(area.row + area.height, screen_->rows());
  for (int source = area.row; source < end; ++source) {
    const int row = source + rows;
    if (row < 0 || row >= static_cast<int>(rowChanged_.size())) continue;
    bool differs = source >= static_cast<int>(rowChanged_.size()) ||
                   rowChanged_[static_cast<size_t>(source)] != 0;
    const uint16_t* shown = &sourceRows_[static_cast<size_t>(source - area.row) * columns * 2];
    const auto y = static_cast<uint16_t>(row);
    for (int column = 0; column < columns && !differs; ++column) {
      const auto x = static_cast<uint16_t>(column);
      differs = shown[2 * column] != visible_.characterWord(x, y) ||
                shown[2 * column + 1] != visible_.attributeWord(x, y);
    }
    if (differs) markRows(row, row + 1);
  }
}

// Each move takes the cells inside its span along by its count; where the sum of a run of moves
// leaves nothing of the span in place the terminal is not asked, and the rows are drawn. The rows
// a scroll brings were marked only where they differ from what it brings: a scroll not made
// leaves every moved row to be compared (those of the moves after it too, which counted on it).
void TerminalBackend::sendPendingMoves() {
  bool allMade = true;
  for (const PendingMove& move : pendingMoves_) {
    const int n = std::abs(move.count);
    if (!move.sideways) {
      const bool made =
          n < move.bottom - move.top && writer_->scrollRows(move.top, move.bottom, move.count);
      allMade = allMade && made;
      // A cell the writer is not sure of is drawn again, as at any change of its row.
      for (int row = move.top; row < move.bottom; ++row) {
        if (!writer_->rowKnown(row)) markRows(row, row + 1);
      }
    } else if (n < move.right - move.left) {
      const int left = move.count < 0 ? move.left + n : move.left;
      const int right = move.count < 0 ? move.right : move.right - n;
      writer_->shiftColumns(move.top, move.bottom, left, right, move.count);
    }
  }
  if (!allMade) {
    for (const PendingMove& move : pendingMoves_) markRows(move.top, move.bottom);
  }
  pendingMoves_.clear();
}

// A terminal scrolls whole rows. The cells beside the moved block go along, which pays when they
// are mostly the same from row to row (a pane's edge), not when they are another pane's text.
bool TerminalBackend::scrollWholeRowsPays(const pc98::CellRect& area, int rows) const {
  const int width = shownColumns();
  const int left = area.column, right = std::min<int>(area.column + area.width, width);
  if (right - left <= 0) return false;
  long differing = 0;
  for (int row = area.row + rows; row < area.row + rows + area.height; ++row) {
    const auto y = static_cast<uint16_t>(row), from = static_cast<uint16_t>(row - rows);
    for (int column = 0; column < width; ++column) {
      if (column == left) column = right;
      if (column >= width) break;
      const auto x = static_cast<uint16_t>(column);
      differing += visible_.characterWord(x, y) != visible_.characterWord(x, from) ||
                   visible_.attributeWord(x, y) != visible_.attributeWord(x, from);
    }
  }
  return differing * 2 < long{right - left} * area.height;
}

// Glyph widths as the C library counts them decide how a glyph is drawn, so that the terminal's
// columns stay those of the screen.
void TerminalBackend::buildRow(int row) {
  std::fill(rowCells_.begin(), rowCells_.end(), TermCell{});
  if (screen_ == nullptr) return;
  if (clipped() && row == terminalRows_ - 1) {
    std::string notice = " kiva: the window is too small; the screen needs " +
                         std::to_string(screen_->columns()) + " x " +
                         std::to_string(screen_->rows()) + " ";
    for (int column = 0; column < terminalColumns_; ++column) {
      TermCell& cell = rowCells_[static_cast<size_t>(column)];
      cell.text[0] = column < static_cast<int>(notice.size()) ? notice[column] : ' ';
      cell.pen.reverse = true;
    }
    return;
  }
  if (row >= shownRows()) return;
  const int width = shownColumns();
  const auto y = static_cast<uint16_t>(row);
  for (int column = 0; column < width;) {
    const auto x = static_cast<uint16_t>(column);
    const uint16_t word = visible_.characterWord(x, y);
    const CellLook look = cellLook(visible_.attributeWord(x, y), depth_);
    Pen pen;
    if (depth_ != ColourDepth::Monochrome) {
      pen.foreground = look.foreground;
      pen.background = look.background;
    }
    pen.bold = look.bold;
    pen.reverse = look.reverse;
    pen.underline = look.underline;
    TermCell& cell = rowCells_[static_cast<size_t>(column)];
    cell.pen = pen;
    const Glyph glyph = glyphForCell(word);
    int8_t& columnsUsed = glyphColumns_[word];
    if (columnsUsed == -2) {
      const wchar_t character = glyph.width != 0 ? wideCharacterOf(glyph.utf8) : 0;
      columnsUsed = character != 0 ? static_cast<int8_t>(std::max(wcwidth(character), -1)) : -1;
    }
    const int textWidth = look.hidden ? -1 : columnsUsed;
    ++column;
    if (textWidth < 0 || glyph.width == 0) continue;  // a lone right half, a hidden cell
    if (glyph.width == 2) {
      const bool pairComplete =
          column < width &&
          visible_.characterWord(static_cast<uint16_t>(column), y) == (word | 0x0080);
      if (!pairComplete || textWidth < 1 || textWidth > 2) continue;  // a lone left half
      std::memcpy(cell.text, glyph.utf8, sizeof cell.text);
      TermCell& right = rowCells_[static_cast<size_t>(column)];
      right.pen = pen;
      // A glyph the terminal shows narrow still takes both cells, the second a blank.
      if (textWidth == 2) {
        cell.width = 2;
        right.text[0] = '\0';
        right.width = 0;
      }
      ++column;
      continue;
    }
    if (textWidth != 1) {
      cell.text[0] = '?';
      continue;
    }
    std::memcpy(cell.text, glyph.utf8, sizeof cell.text);
  }
}

void TerminalBackend::cursorChanged() {}

void TerminalBackend::screenResized() {
  if (screen_ != nullptr) visible_.resized();
  repaintPending_ = true;
}

void TerminalBackend::bell() {
  bellPending_ = true;
}

bool TerminalBackend::cursorShown() const {
  const pc98::CursorState& cursor = screen_->cursor();
  return screen_->cursorOnScreen() && cursor.column < shownColumns() && cursor.row < shownRows();
}

int TerminalBackend::cursorShape() const {
  const pc98::CursorState& cursor = screen_->cursor();
  const int lines =
      cursor.lastLine >= cursor.firstLine ? cursor.lastLine - cursor.firstLine + 1 : 16;
  // 1 and 3 are the blinking forms.
  return (lines >= 8 ? SHAPE_BLOCK : SHAPE_UNDERLINE) - (cursor.blinking ? 1 : 0);
}

void TerminalBackend::placeCursor() {
  const pc98::CursorState& cursor = screen_->cursor();
  const bool visible = cursorShown();
  if (visible) {
    writer_->moveCursor(cursor.row, cursor.column);
    placedColumn_ = cursor.column;
    placedRow_ = cursor.row;
  }
  if (visible && shownVisibility_ != 1) writer_->append(cursorNormal_);
  shownVisibility_ = visible ? 1 : 0;
  const int shape = cursorShape();
  if (visible && shape != shownShape_ && !cursorShapeFormat_.empty()) {
    writer_->append(tiparm(cursorShapeFormat_.c_str(), shape));
    shownShape_ = shape;
  }
}

bool TerminalBackend::pendingOutput() const {
  if (anyRowChanged_ || repaintPending_ || bellPending_ || resizePending || writer_->hasOutput()) {
    return true;
  }
  const pc98::CursorState& cursor = screen_->cursor();
  const bool visible = cursorShown();
  if (visible != (shownVisibility_ == 1)) return true;
  if (!visible) return false;
  if (cursor.column != placedColumn_ || cursor.row != placedRow_) return true;
  return cursorShape() != shownShape_ && !cursorShapeFormat_.empty();
}

void TerminalBackend::flush() {
  if (!taken_ || suspended_ || screen_ == nullptr) return;
  takeContinue();
  if (!pendingOutput()) return;
  followWindowSize();
  if (repaintPending_) {
    repaintPending_ = false;
    pendingMoves_.clear();
    writer_->clearScreen();
    markRows(0, terminalRows_);
  }
  sendPendingMoves();
  if (!cursorShown() && shownVisibility_ != 0) writer_->append(cursorHidden_);  // before drawing
  if (anyRowChanged_) {
    for (int row = 0; row < terminalRows_; ++row) {
      if (!rowChanged_[static_cast<size_t>(row)]) continue;
      rowChanged_[static_cast<size_t>(row)] = 0;
      buildRow(row);
      writer_->drawRow(row, rowCells_.data());
    }
    anyRowChanged_ = false;
  }
  placeCursor();
  if (bellPending_) {
    bellPending_ = false;
    writer_->append(bellBytes_);
  }
  writeOutput();
}

void TerminalBackend::followWindowSize() {
  if (!resizePending) return;
  resizePending = 0;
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

// --- Keyboard

void TerminalBackend::readTyped(int timeoutMs) {
  if (terminalLost) return;
  pollfd fds[2] = {{fd_, POLLIN, 0}, {wakePipe[0], POLLIN, 0}};
  int ready = poll(fds, 2, timeoutMs);
  if (ready < 0 && errno != EINTR) ready = 0;
  if (fds[1].revents & POLLIN) {
    char drained[64];
    while (read(wakePipe[0], drained, sizeof drained) > 0) {
    }
  }
  if (ready > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
    char bytes[4096];
    ssize_t count = read(fd_, bytes, sizeof bytes);
    if (count > 0) {
      decoder_.feed(std::string_view(bytes, static_cast<size_t>(count)), nowMs());
    } else if (count == 0 || (errno != EINTR && errno != EAGAIN)) {
      // The terminal has gone: no key will ever come. The machine ends the program as on a
      // hang-up, after the program has kept what it must.
      terminalLost = true;
      pc98::requestHostEnding(SIGHUP);
    }
  }
  decoder_.expire(nowMs());
}

void TerminalBackend::collectDecoded() {
  for (const pc98::KeyEvent& event : decoder_.takeEvents()) typed_.push_back(event);
  if (decoder_.takeRejectedCharacters() > 0) bellPending_ = true;
}

void TerminalBackend::waitForKeys(std::vector<pc98::KeyEvent>& out) {
  lastLookUs_ = NEVER_LOOKED;
  // Keys already in the input go to the program before anything is drawn: the terminal is shown
  // the state after the last of them, once the input is empty.
  readWaitingBytes();
  for (;;) {
    collectDecoded();
    if (!typed_.empty()) break;
    flush();
    // The program polls again and can take the new size while it waits.
    if (sizeFollowed_) {
      sizeFollowed_ = false;
      break;
    }
    if (pc98::hostEndingSignal() != 0) break;  // the machine ends the program
    int64_t deadline = decoder_.deadline();
    int timeout = -1;
    if (deadline >= 0) timeout = static_cast<int>(std::max<int64_t>(0, deadline - nowMs()));
    readTyped(timeout);
  }
  out.insert(out.end(), typed_.begin(), typed_.end());
  typed_.clear();
}

void TerminalBackend::pollTypedKeys(std::vector<pc98::KeyEvent>& out) {
  // A loader polls every few lines: the terminal is looked at (read, then drawn unless keys are
  // waiting) about once a millisecond, which is as often as anyone can see or type. The clock
  // is read only at every 32nd poll: a poll takes well under a microsecond.
  if (lastLookUs_ != NEVER_LOOKED && ++pollsUnlooked_ < POLLS_PER_CLOCK_READ) {
    if (!typed_.empty()) {
      out.insert(out.end(), typed_.begin(), typed_.end());
      typed_.clear();
    }
    return;
  }
  pollsUnlooked_ = 0;
  const int64_t now = nowUs();
  if (now - lastLookUs_ >= 1000) {
    lastLookUs_ = now;
    readWaitingBytes();
    decoder_.expire(now / 1000);
    collectDecoded();
    // What a poll in the first moments would draw (the banner, an empty progress box) is gone
    // before anyone could see it: the screen after a short load is the first one sent.
    if (typed_.empty() && now >= pollDrawsFromUs_) flush();
  }
  out.insert(out.end(), typed_.begin(), typed_.end());
  typed_.clear();
}

void TerminalBackend::readWaitingBytes() {
  for (int reads = 0; reads < 64; ++reads) {
    pollfd fd = {fd_, POLLIN, 0};
    if (poll(&fd, 1, 0) <= 0) break;
    readTyped(0);
  }
}

void TerminalBackend::takeTypedAhead(std::vector<pc98::KeyEvent>& out) {
  readWaitingBytes();
  decoder_.expire(nowMs());
  collectDecoded();
  out.insert(out.end(), typed_.begin(), typed_.end());
  typed_.clear();
}

// --- Child programs and the end

void TerminalBackend::suspendForChild() {
  if (!taken_ || suspended_) return;
  flush();
  leaveScreen();
  tcsetattr(fd_, TCSADRAIN, &found_);
  // What the DOS screen shows as the child starts (a program's notice before it runs the shell)
  // would be seen by the child on DOS: it goes onto the normal screen too.
  printFinalScreen();
  suspended_ = true;
  terminalTaken = 0;
}

void TerminalBackend::resumeAfterChild() {
  if (!taken_ || !suspended_) return;
  suspended_ = false;
  struct termios modes = rawModes(found_);
  tcsetattr(fd_, TCSADRAIN, &modes);
  terminalTaken = 1;
  writeBytes(enterScreen_ + modesOn_);
  forgetShown();
  resizePending = 1;  // the window may have changed while the child ran
}

void TerminalBackend::finish() {
  if (!taken_) return;
  flush();
  restoreTerminal();
  printFinalScreen();
}

void TerminalBackend::printFinalScreen() {
  if (screen_ == nullptr) return;
  // The rows above the function-key line, as text, so the last DOS screen stays in the
  // terminal's scrollback.
  std::vector<std::string> lines;
  int rows = screen_->rows() - 1;
  for (int r = 0; r < rows; ++r) {
    std::string line;
    for (int c = 0; c < screen_->columns(); ++c) {
      auto x = static_cast<uint16_t>(c), y = static_cast<uint16_t>(r);
      uint16_t word = visible_.characterWord(x, y);
      Glyph glyph = glyphForCell(word);
      bool hidden = (visible_.attributeWord(x, y) & 0x01) == 0;
      if (!hidden && glyph.width == 2 && c + 1 < screen_->columns() &&
          visible_.characterWord(static_cast<uint16_t>(c + 1), y) == (word | 0x0080)) {
        line += glyph.utf8;
        ++c;
      } else if (!hidden && glyph.width == 1 && glyph.utf8[0] != '\0') {
        line += glyph.utf8;
      } else {
        line += ' ';
      }
    }
    line.erase(line.find_last_not_of(' ') + 1);
    lines.push_back(line);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  writeBytes(text);
}

}  // namespace host
