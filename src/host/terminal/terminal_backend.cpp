#include "host/terminal/terminal_backend.h"

#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <term.h>
// term.h defines macros for every capability name; these clash with ordinary words below.
#undef lines
#undef columns
#undef bell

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

void noteWindowSize(int) {
  int savedErrno = errno;
  resizePending = 1;
  if (wakePipe[1] >= 0) {
    ssize_t ignored = write(wakePipe[1], "w", 1);
    (void)ignored;
  }
  errno = savedErrno;
}

void handBackAtExit() {
  // exit() from anywhere: the backend object may never be destroyed.
  if (activeBackend != nullptr) activeBackend->restoreTerminal();
}

int64_t nowMs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// A terminfo string without its padding marks ($<5>), which only delay output.
std::string capability(const char* name) {
  char* value = tigetstr(name);
  if (value == nullptr || value == reinterpret_cast<char*>(-1)) return {};
  std::string text;
  for (const char* p = value; *p != '\0'; ++p) {
    if (p[0] == '$' && p[1] == '<') {
      const char* end = std::strchr(p, '>');
      if (end != nullptr) {
        p = end;
        continue;
      }
    }
    text += *p;
  }
  return text;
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

// The xterm cursor styles (DECSCUSR): a block for overwrite, an underline for insert (the lower
// half of the PC-98 cell); these are the steady forms, one less is the blinking one.
constexpr int SHAPE_BLOCK = 2, SHAPE_UNDERLINE = 4;
constexpr const char* MODES_ON = "\x1b[>4;2m\x1b[?2004h";  // modifyOtherKeys 2, bracketed paste
constexpr const char* MODES_OFF = "\x1b[>4;0m\x1b[?2004l";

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
  // Checked apart first: a newterm that fails leaves memory behind in the library.
  int found = 0;
  if (setupterm(term, fd_, &found) != OK || found != 1) {
    error = "kiva: the terminal type \"" + std::string(term) + "\" is not known";
    return false;
  }
  del_curterm(cur_term);

  if (wakePipe[0] < 0) {
    if (pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
      error = "kiva: cannot set up the terminal (" + std::string(std::strerror(errno)) + ")";
      return false;
    }
    std::atexit(handBackAtExit);
  }
  // Installed before newterm, so that ncurses leaves these signals to us.
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = handBackOnSignal;
  for (int signal : ENDING_SIGNALS) sigaction(signal, &action, &previousActions[signal]);
  action.sa_handler = noteWindowSize;
  action.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &action, &previousWinch);
  activeBackend = this;

  output_ = fdopen(fcntl(fd_, F_DUPFD_CLOEXEC, 3), "w");
  input_ = fdopen(fcntl(fd_, F_DUPFD_CLOEXEC, 3), "r");
  if (output_ != nullptr && input_ != nullptr) curses_ = newterm(term, output_, input_);
  if (curses_ == nullptr) {
    error = "kiva: the terminal type \"" + std::string(term) + "\" is not known";
    restoreTerminal();
    return false;
  }
  taken_ = true;
  set_term(curses_);
  raw();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, FALSE);
  idlok(stdscr, TRUE);
  scrollok(stdscr, FALSE);
  // Every byte reaches the decoder as typed: no CR translation, no flow control, eight bits.
  struct termios modes;
  tcgetattr(fd_, &modes);
  modes.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | ISTRIP | IXON | IXOFF | BRKINT);
  modes.c_cflag |= CS8;
  modes.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | ISIG | IEXTEN);
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  tcsetattr(fd_, TCSADRAIN, &modes);
  def_prog_mode();
  resizeterm(rows, columns);
  terminalColumns_ = columns;
  terminalRows_ = rows;
  if (has_colors()) {
    start_color();
    // Every cell of the screen has its own colour pair; pair 0 (the padding beyond the screen)
    // is the terminal's own, which is also what a scroll brings in, so ncurses need not write
    // a row of blanks before drawing a scrolled-in line.
    use_default_colors();
    depth_ = colourDepthFor(COLORS);
  }
  cursorShapeFormat_ = capability("Ss");
  modesOn_ = MODES_ON;
  modesOff_ = MODES_OFF;
  if (!cursorShapeFormat_.empty()) modesOff_ += tiparm(cursorShapeFormat_.c_str(), 0);

  std::string restore = modesOff_ + capability("sgr0") + capability("cnorm") + capability("rmcup");
  signalRestoreLength = std::min(restore.size(), sizeof signalRestore);
  std::memcpy(signalRestore, restore.data(), signalRestoreLength);
  signalFd = fd_;
  signalTermios = found_;
  terminalTaken = 1;
  resizePending = 0;
  writeBytes(modesOn_);
  repaintPending_ = true;
  return true;
}

void TerminalBackend::restoreTerminal() {
  if (activeBackend != this) return;
  if (taken_) {
    if (!suspended_) {
      writeBytes(modesOff_);
      endwin();
    }
    delscreen(curses_);
    curses_ = nullptr;
    taken_ = false;
  }
  if (output_ != nullptr) fclose(output_);
  if (input_ != nullptr) fclose(input_);
  output_ = input_ = nullptr;
  tcsetattr(fd_, TCSADRAIN, &found_);
  terminalTaken = 0;
  for (int signal : ENDING_SIGNALS) sigaction(signal, &previousActions[signal], nullptr);
  sigaction(SIGWINCH, &previousWinch, nullptr);
  activeBackend = nullptr;
}

void TerminalBackend::writeBytes(const std::string& bytes) {
  if (output_ != nullptr) fflush(output_);
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t written = write(fd_, bytes.data() + done, bytes.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    done += static_cast<size_t>(written);
  }
}

// --- Display

void TerminalBackend::attach(const pc98::TextScreen& screen) {
  screen_ = &screen;
  visible_.attach(screen);
  repaintPending_ = true;
}

int TerminalBackend::shownColumns() const {
  return std::min<int>(screen_->columns(), terminalColumns_);
}

int TerminalBackend::shownRows() const {
  return std::min<int>(screen_->rows(), terminalRows_ - (clipped() ? 1 : 0));
}

bool TerminalBackend::clipped() const {
  return screen_->columns() > terminalColumns_ || screen_->rows() > terminalRows_;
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
    if (taken_ && !repaintPending_) drawArea(start, r, end - start, 1);
  }
}

void TerminalBackend::moveBlock(const pc98::CellRect& area, int rows, int columns) {
  // The planes already hold the moved cells: drawing the destination gives curses the whole
  // scrolled picture, from which it finds the scroll and uses the terminal's scroll region.
  if (screen_ == nullptr) return;
  const bool shifted =
      taken_ && !repaintPending_ && rows == 0 && shiftColumnsOnTerminal(area, columns);
  if (!shifted) visible_.move(area, rows, columns);
  if (!taken_ || repaintPending_) return;
  drawArea(area.column + columns, area.row + rows, area.width, area.height);
}

// Curses finds vertical scrolls itself but redraws every row of a horizontal one. The terminal
// can move the cells instead: per row, delete (left) or insert (right) characters at the block,
// and insert or delete as many beyond it so that the cells right of the block stay where they
// are. A double-width glyph that a cut would split is blanked first (terminals disagree on what
// is left of it); drawing puts it back where it is still shown. Curses' record of the terminal is
// told the result, so that drawing the destination afterwards sends only what differs: the
// uncovered strip and the glyphs that were blanked.
bool TerminalBackend::shiftColumnsOnTerminal(const pc98::CellRect& area, int columns) {
  const char* deleteCharacters = parm_dch;
  const char* insertCharacters = parm_ich;
  const char* moveCursor = cursor_address;
  const auto usable = [](const char* capability) {
    return capability != nullptr && capability != reinterpret_cast<const char*>(-1);
  };
  if (columns == 0 || clipped() || !usable(deleteCharacters) || !usable(insertCharacters) ||
      !usable(moveCursor)) {
    return false;
  }
  const int n = std::abs(columns), width = shownColumns();
  const int left = area.column, right = area.column + area.width;  // the block: [left, right)
  const int top = area.row, bottom = area.row + area.height;
  if (n >= area.width || bottom > shownRows() || right > width) return false;
  if (columns < 0 ? left - n < 0 : right + n > width) return false;
  // Where each cell of a row goes (-1: deleted or pushed off the row).
  const auto newColumn = [&](int column) {
    if (columns < 0) {
      if (column < left - n) return column;
      if (column < left) return -1;
      return column < right ? column - n : column;
    }
    if (column < left) return column;
    if (column < right) return column + n;
    if (column < right + n) return -1;
    return column < width - n ? column : -1;
  };
  // The row's cuts, in its columns before the move.
  int cuts[3];
  int cutCount = 0;
  if (columns < 0) {
    cuts[cutCount++] = left - n;
    cuts[cutCount++] = left;
    if (right < width) cuts[cutCount++] = right;
  } else {
    cuts[cutCount++] = left;
    if (right + n < width) {
      cuts[cutCount++] = right;
      cuts[cutCount++] = right + n;
    }
  }
  // The terminal shows what visible_ holds once the pending drawing is out.
  const auto splitsGlyph = [&](int column, int row) {
    if (column <= 0 || column >= width) return false;
    const auto y = static_cast<uint16_t>(row);
    return isLeftHalf(visible_.characterWord(static_cast<uint16_t>(column - 1), y)) ||
           isRightHalf(visible_.characterWord(static_cast<uint16_t>(column), y));
  };
  std::vector<std::pair<int, int>> blanked;  // row, column before the move
  for (int row = top; row < bottom; ++row) {
    for (int i = 0; i < cutCount; ++i) {
      if (splitsGlyph(cuts[i], row)) {
        blanked.emplace_back(row, cuts[i] - 1);
        blanked.emplace_back(row, cuts[i]);
      }
    }
  }
  // Curses' output is all out after doupdate, with the attributes normal; the edits go straight
  // to the terminal after it, and curses is told where they leave the cursor.
  wnoutrefresh(stdscr);
  doupdate();
  std::string edits;
  const char* moveAlongRow = column_address;  // shorter when the row stays
  int cursorRow = -1, cursorColumn = -1;
  const auto moveTo = [&](int row, int column) {
    if (row == cursorRow && usable(moveAlongRow)) {
      edits += tiparm(moveAlongRow, column);
    } else {
      edits += tiparm(moveCursor, row, column);
    }
    cursorRow = row;
    cursorColumn = column;
  };
  size_t nextBlank = 0;
  for (int row = top; row < bottom; ++row) {
    for (; nextBlank < blanked.size() && blanked[nextBlank].first == row; ++nextBlank) {
      moveTo(row, blanked[nextBlank].second);
      edits += ' ';
      // At the last column the cursor waits at the margin: the next motion is absolute.
      if (++cursorColumn >= width) cursorRow = -1;
    }
    const auto edit = [&](int column, const char* capability) {
      moveTo(row, column);
      edits += tiparm(capability, n);
    };
    if (columns < 0) {
      edit(left - n, deleteCharacters);
      if (right < width) edit(right - n, insertCharacters);
    } else {
      edit(left, insertCharacters);
      if (right + n < width) edit(right + n, deleteCharacters);
    }
  }
  writeBytes(edits);
  mvcur(-1, -1, cursorRow, cursorColumn);
  visible_.move(area, 0, columns);
  // The record: the moved cells from visible_, blanks where the terminal cut or blanked.
  drawOnRecord_ = true;
  drawArea(left + columns, top, area.width, area.height);
  drawOnRecord_ = false;
  cchar_t blank;
  setcchar(&blank, L" ", A_NORMAL, 0, nullptr);
  const auto blankRecord = [&](int row, int column) {
    if (column >= 0 && column < width) mvwadd_wch(curscr, row, column, &blank);
  };
  for (int row = top; row < bottom; ++row) {
    if (columns < 0) {
      for (int column = right - n; column < right; ++column) blankRecord(row, column);
    } else {
      for (int column = left; column < left + n; ++column) blankRecord(row, column);
      if (right + n < width) {
        for (int column = width - n; column < width; ++column) blankRecord(row, column);
      }
    }
  }
  for (const auto& [row, column] : blanked) {
    if (const int to = newColumn(column); to >= 0) blankRecord(row, to);
  }
  return true;
}

void TerminalBackend::drawArea(int column, int row, int width, int height) {
  int right = std::min(column + width, shownColumns());
  int bottom = std::min(row + height, shownRows());
  column = std::max(column, 0);
  row = std::max(row, 0);
  for (int r = row; r < bottom; ++r) {
    // A double-byte character cut by the area's edge is drawn whole (or blanked whole).
    int start = column, end = right;
    auto y = static_cast<uint16_t>(r);
    if (start > 0 && start < end && isLeftHalf(visible_.characterWord(start - 1, y))) --start;
    if (end < shownColumns() && end > start && isRightHalf(visible_.characterWord(end, y))) ++end;
    for (int c = start; c < end;) {
      int used = 1;
      drawCell(c, r, used);
      c += used;
    }
  }
}

void TerminalBackend::drawCell(int column, int row, int& cellsUsed) {
  auto x = static_cast<uint16_t>(column), y = static_cast<uint16_t>(row);
  uint16_t word = visible_.characterWord(x, y);
  CellLook look = cellLook(visible_.attributeWord(x, y), depth_);
  attr_t attributes = A_NORMAL;
  if (look.reverse) attributes |= A_REVERSE;
  if (look.bold) attributes |= A_BOLD;
  if (look.underline) attributes |= A_UNDERLINE;
  short pair = colourPair(look.foreground, look.background);
  auto put = [&](int at, const wchar_t* text) {
    cchar_t cell;
    setcchar(&cell, text, attributes, pair, nullptr);
    mvwadd_wch(drawOnRecord_ ? curscr : stdscr, row, at,
               &cell);  // ERR in the bottom right corner is harmless
  };
  static const wchar_t BLANK[] = L" ";
  cellsUsed = 1;
  Glyph glyph = look.hidden ? Glyph{} : glyphForCell(word);
  wchar_t text[CCHARW_MAX + 1] = {};
  if (glyph.width == 0 || glyph.utf8[0] == '\0' ||
      std::mbstowcs(text, glyph.utf8, CCHARW_MAX) == static_cast<size_t>(-1) || text[0] == 0) {
    put(column, BLANK);  // a lone right half, a hidden cell
    return;
  }
  int textWidth = wcswidth(text, CCHARW_MAX);
  if (glyph.width == 2) {
    bool pairComplete =
        column + 1 < shownColumns() &&
        visible_.characterWord(static_cast<uint16_t>(column + 1), y) == (word | 0x0080);
    if (!pairComplete || textWidth < 1 || textWidth > 2) {
      put(column, BLANK);  // a lone left half
      return;
    }
    cellsUsed = 2;
    put(column, text);
    // A glyph the terminal shows narrow still takes both cells.
    if (textWidth == 1) put(column + 1, BLANK);
    return;
  }
  if (textWidth != 1) {
    static const wchar_t SUBSTITUTE[] = L"?";
    put(column, SUBSTITUTE);
    return;
  }
  put(column, text);
}

short TerminalBackend::colourPair(short foreground, short background) {
  if (depth_ == ColourDepth::Monochrome || foreground < 0 || background < 0) return 0;
  short& pair = pairs_[foreground & 0xFF][background & 0xFF];
  if (pair == 0) {
    // alloc_pair recycles pairs once the table is full, which would recolour cells already on
    // screen: a full table gives the default colours instead.
    if (pairsAllocated_ + 1 >= COLOR_PAIRS) return 0;
    ++pairsAllocated_;
    int allocated = alloc_pair(foreground, background);
    pair = allocated > 0 && allocated <= SHRT_MAX ? static_cast<short>(allocated) : -1;
  }
  return pair > 0 ? pair : 0;
}

void TerminalBackend::repaintAll() {
  repaintPending_ = false;
  werase(stdscr);
  if (screen_ != nullptr) {
    drawArea(0, 0, screen_->columns(), screen_->rows());
    if (clipped()) drawSizeNotice();
  }
  clearok(curscr, TRUE);
}

void TerminalBackend::drawSizeNotice() {
  std::string notice = " kiva: the window is too small; the screen needs " +
                       std::to_string(screen_->columns()) + " x " +
                       std::to_string(screen_->rows()) + " ";
  notice.resize(static_cast<size_t>(terminalColumns_), ' ');
  wattron(stdscr, A_REVERSE);
  mvwaddnstr(stdscr, terminalRows_ - 1, 0, notice.c_str(), terminalColumns_);
  wattroff(stdscr, A_REVERSE);
}

void TerminalBackend::cursorChanged() {}

void TerminalBackend::screenResized() {
  if (screen_ != nullptr) visible_.resized();
  repaintPending_ = true;
}

void TerminalBackend::bell() {
  bellPending_ = true;
}

void TerminalBackend::placeCursor() {
  const pc98::CursorState& cursor = screen_->cursor();
  bool visible =
      screen_->cursorOnScreen() && cursor.column < shownColumns() && cursor.row < shownRows();
  if (visible) wmove(stdscr, cursor.row, cursor.column);
  int visibility = visible ? 1 : 0;
  if (visibility == 0 && shownVisibility_ != 0) curs_set(0);  // hidden before drawing
  wnoutrefresh(stdscr);
  doupdate();
  if (visibility == 1 && shownVisibility_ != 1) curs_set(1);
  shownVisibility_ = visibility;
  int lines = cursor.lastLine >= cursor.firstLine ? cursor.lastLine - cursor.firstLine + 1 : 16;
  int shape = lines >= 8 ? SHAPE_BLOCK : SHAPE_UNDERLINE;
  if (cursor.blinking) --shape;  // 1 and 3 are the blinking forms
  if (visible && shape != shownShape_ && !cursorShapeFormat_.empty()) {
    writeBytes(tiparm(cursorShapeFormat_.c_str(), shape));
    shownShape_ = shape;
  }
}

void TerminalBackend::flush() {
  if (!taken_ || suspended_ || screen_ == nullptr) return;
  followWindowSize();
  if (repaintPending_) repaintAll();
  placeCursor();
  if (bellPending_) {
    bellPending_ = false;
    beep();
  }
  fflush(output_);
}

void TerminalBackend::followWindowSize() {
  if (!resizePending) return;
  resizePending = 0;
  uint16_t columns = 0, rows = 0;
  if (!windowSizeOf(fd_, columns, rows)) return;
  if (columns == terminalColumns_ && rows == terminalRows_) return;
  terminalColumns_ = columns;
  terminalRows_ = rows;
  resizeterm(rows, columns);
  repaintPending_ = true;
  clampScreenSize(columns, rows);
  if (onResize) {
    onResize(columns, rows);
    sizeFollowed_ = true;
  }
}

// --- Keyboard

void TerminalBackend::readTyped(int timeoutMs) {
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
      // The terminal has gone (hung up): no key will ever come.
      throw pc98::ProgramExit{1};
    }
  }
  decoder_.expire(nowMs());
}

void TerminalBackend::collectDecoded() {
  for (const pc98::KeyEvent& event : decoder_.takeEvents()) typed_.push_back(event);
  if (decoder_.takeRejectedCharacters() > 0) bellPending_ = true;
}

void TerminalBackend::waitForKeys(std::vector<pc98::KeyEvent>& out) {
  flush();
  for (;;) {
    collectDecoded();
    if (!typed_.empty()) break;
    if (bellPending_ || resizePending) flush();
    // The program polls again and can take the new size while it waits.
    if (sizeFollowed_) {
      sizeFollowed_ = false;
      break;
    }
    int64_t deadline = decoder_.deadline();
    int timeout = -1;
    if (deadline >= 0) timeout = static_cast<int>(std::max<int64_t>(0, deadline - nowMs()));
    readTyped(timeout);
  }
  out.insert(out.end(), typed_.begin(), typed_.end());
  typed_.clear();
}

void TerminalBackend::pollTypedKeys(std::vector<pc98::KeyEvent>& out) {
  flush();
  for (int reads = 0; reads < 64; ++reads) {
    pollfd fd = {fd_, POLLIN, 0};
    if (poll(&fd, 1, 0) <= 0) break;
    readTyped(0);
  }
  decoder_.expire(nowMs());
  collectDecoded();
  out.insert(out.end(), typed_.begin(), typed_.end());
  typed_.clear();
}

void TerminalBackend::dropTypedAhead() {
  for (int reads = 0; reads < 64; ++reads) {
    pollfd fd = {fd_, POLLIN, 0};
    if (poll(&fd, 1, 0) <= 0) break;
    readTyped(0);
  }
  collectDecoded();
  std::erase_if(typed_, [](const pc98::KeyEvent& event) { return !event.pasted; });
}

// --- Child programs and the end

void TerminalBackend::suspendForChild() {
  if (!taken_ || suspended_) return;
  flush();
  writeBytes(modesOff_);
  endwin();
  tcsetattr(fd_, TCSADRAIN, &found_);
  // What the DOS screen shows as the child starts (a program's notice before it runs the shell)
  // would be seen by the child on DOS: it goes onto the normal screen too.
  printFinalScreen();
  fflush(output_);
  suspended_ = true;
  terminalTaken = 0;
}

void TerminalBackend::resumeAfterChild() {
  if (!taken_ || !suspended_) return;
  suspended_ = false;
  terminalTaken = 1;
  reset_prog_mode();
  writeBytes(modesOn_);
  resizePending = 1;  // the window may have changed while the child ran
  repaintPending_ = true;
  shownShape_ = -1;
  shownVisibility_ = -1;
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
