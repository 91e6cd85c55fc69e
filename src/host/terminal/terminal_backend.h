// The terminal backend: the machine's text screen drawn in a Linux terminal and the terminal's
// raw bytes decoded into PC-98 keys by KeyDecoder. The terminal is described by its terminfo
// entry (ncursesw's terminfo library); the bytes come from TerminalWriter.
//
// Drawing is batched: showCells and moveBlock copy cells into the backend's copy of what is
// visible and mark the rows; the rows reach the terminal, through one output buffer, only when
// the program waits for or polls a key and no key is waiting in the input (or at a child
// program, or at the end), so a burst of keys is drawn once, as it ends. Scrolls and sideways
// shifts are done by the terminal, those of one span added up since the last flush. While the
// terminal is taken it is in raw mode (output processing off) on the alternate screen with
// modifyOtherKeys and bracketed paste on; every way out (finish, a child program, exit(), SIGTERM,
// SIGHUP, SIGINT, SIGQUIT, a crash) hands it back as it was found, and so does a stop (SIGTSTP,
// SIGTTIN, SIGTTOU); SIGCONT takes it again and repaints.
#pragma once

#include <termios.h>
#include <climits>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/terminal/key_decoder.h"
#include "host/terminal/palette.h"
#include "host/terminal/terminal_writer.h"
#include "host/visible_screen.h"
#include "machine/backend.h"

namespace host {

// The size of the controlling terminal (/dev/tty, else stdin, stdout or stderr). False when
// there is no terminal. Not clamped.
bool terminalSize(uint16_t& columns, uint16_t& rows);
// A terminal size brought into the driver's range, 80-255 columns and 21-100 rows.
void clampScreenSize(uint16_t& columns, uint16_t& rows);

class TerminalBackend final : public pc98::Backend {
 public:
  // Takes the terminal open on `fd` (read and write; the backend closes it). `termType` null:
  // $TERM. Null with a one-line message in `error` when the terminal cannot be used.
  static std::unique_ptr<TerminalBackend> open(int fd, const char* termType, std::string& error);
  // Polls draw nothing this long after the start: a load that ends sooner goes from the empty
  // screen to the text at once, and a longer one shows its progress from then on. Waits always
  // draw.
  static constexpr int64_t POLL_DRAW_DELAY_US = 50'000;
  ~TerminalBackend() override;
  TerminalBackend(const TerminalBackend&) = delete;
  TerminalBackend& operator=(const TerminalBackend&) = delete;

  // Called when the terminal window takes a new size, with that size clamped to the driver's
  // range; the launcher connects it to the machine's screen (TextScreen::resize).
  std::function<void(uint16_t columns, uint16_t rows)> onResize;

  void attach(const pc98::TextScreen& screen) override;
  void showCells(const pc98::CellRect& area) override;
  void moveBlock(const pc98::CellRect& area, int rows, int columns) override;
  void cursorChanged() override;
  void screenResized() override;
  void bell() override;
  void waitForKeys(std::vector<pc98::KeyEvent>& out) override;
  void pollTypedKeys(std::vector<pc98::KeyEvent>& out) override;
  void takeTypedAhead(std::vector<pc98::KeyEvent>& out) override;
  void suspendForChild() override;
  void resumeAfterChild() override;
  bool childUsesTerminal() const override { return true; }
  void finish() override;

  // Makes everything drawn so far visible (what waitForKeys and pollTypedKeys do first).
  void flush();
  // Hands the terminal back as it was found, at once (finish() does this and then prints the
  // final screen); also run at exit().
  void restoreTerminal();

 private:
  TerminalBackend(int fd);

  // The session (terminal_session.cpp): start-up, output, the window size, the hand-back.
  bool start(const char* termType, std::string& error);
  void takeWindowSize(int columns, int rows);
  void followWindowSize();
  // After a stop and continue: everything is drawn again, as the terminal shows something else.
  void takeContinue();
  // The terminal shows something else: the shown cells, cursor shape and visibility are unknown
  // and everything is drawn again.
  void forgetShown();
  // The alternate screen and the editor's modes: sent at the start and after a child, and by the
  // continue handler.
  std::string modesTaken() const;
  // The modes handed back as found, and the normal screen; leaveScreen sends them after the
  // writer's release.
  std::string modesHandedBack() const;
  void leaveScreen();
  // What the signal handlers write to hand the terminal back.
  void prepareSignalRestore();
  void writeBytes(const std::string& bytes);
  void writeOutput();

  // The screen (terminal_screen.cpp). The cells of a terminal row as they are to look.
  void buildRow(int row);
  void markRows(int top, int bottom);
  void keepSourceRows(const pc98::CellRect& area);
  void markScrolledRows(const pc98::CellRect& area, int rows);
  bool scrollWholeRowsPays(const pc98::CellRect& area, int rows) const;
  void sendPendingMoves();
  bool pendingOutput() const;
  // Rows and columns of the machine's screen that the terminal shows.
  int shownColumns() const;
  int shownRows() const;
  bool clipped() const;
  // Whether the console cursor is on the part of the screen the terminal shows, and its
  // DECSCUSR shape.
  bool cursorShown() const;
  int cursorShape() const;
  void placeCursor();
  void printFinalScreen();

  // Keys (terminal_keys.cpp), and the monotonic clock their waits and polls count by.
  static int64_t nowUs();
  static int64_t nowMs();
  // The bytes read (0: none came, or the terminal has gone).
  size_t readTyped(int timeoutMs);
  void readWaitingBytes();
  void collectDecoded();
  // The keys collected so far go to `out`, in the order they came.
  void handOverTyped(std::vector<pc98::KeyEvent>& out);

  int fd_;
  struct termios found_ {};  // the terminal's modes as found
  const pc98::TextScreen* screen_ = nullptr;
  // What show requests have made visible: a repaint draws this, never cells the program wrote
  // but did not show.
  VisibleScreen visible_;
  std::unique_ptr<TerminalWriter> writer_;
  std::vector<uint8_t> rowChanged_;  // terminal rows to compare with what the terminal shows
  bool anyRowChanged_ = false;
  std::vector<TermCell> rowCells_;
  // A scroll (rows [top, bottom) by count) or a sideways shift (the cells of columns
  // [left, right) in those rows by count) that the terminal is to make at the next flush.
  struct PendingMove {
    bool sideways = false;
    int top = 0, bottom = 0, left = 0, right = 0;
    int count = 0;
  };
  std::vector<PendingMove> pendingMoves_;
  // The rows of a scroll's block as they were shown before it: character and attribute words.
  std::vector<uint16_t> sourceRows_;
  // Terminal columns of each cell glyph as the C library counts them (-2: not yet known).
  std::vector<int8_t> glyphColumns_;
  ColourDepth depth_ = ColourDepth::Monochrome;
  std::string cursorShapeFormat_;  // terminfo Ss (DECSCUSR), empty when the terminal lacks it
  std::string cursorHidden_, cursorNormal_, bellBytes_, enterScreen_, leaveScreen_;
  // Clears the screen before the DOS screen's text goes onto it, where the terminal has no
  // alternate screen and the normal one still shows the editor's (empty otherwise).
  std::string clearNormalScreen_;
  std::string modesOn_, modesOff_;
  int terminalColumns_ = 0, terminalRows_ = 0;
  int shownShape_ = -1;                     // DECSCUSR value last sent
  int shownVisibility_ = -1;                // 1 visible, 0 hidden, -1 not known
  int placedColumn_ = -1, placedRow_ = -1;  // where the cursor was left
  bool repaintPending_ = true;
  bool bellPending_ = false;
  bool sizeFollowed_ = false;  // onResize was called and no wait has returned for it yet
  bool suspended_ = false;
  bool taken_ = false;
  // Taken back after a child, raw, but the screen and modes not yet sent: the terminal still
  // shows what the child left.
  bool retakePending_ = false;
  static constexpr int64_t NEVER_LOOKED = -(int64_t{1} << 62);
  int64_t lastLookUs_ = NEVER_LOOKED;  // when pollTypedKeys last looked at the terminal
  static constexpr int POLLS_PER_CLOCK_READ = 32;
  int pollsUnlooked_ = 0;        // polls since pollTypedKeys last read the clock
  int64_t pollDrawsFromUs_ = 0;  // the start plus POLL_DRAW_DELAY_US
  KeyDecoder decoder_;
  std::deque<pc98::KeyEvent> typed_;
};

// Takes the controlling terminal for the editor. Null with a message in `error` (for example
// "kiva: the terminal must be at least 80 x 21 (it is C x R)") when it cannot be used; the
// launcher prints it and exits with status 1.
std::unique_ptr<TerminalBackend> makeTerminalBackend(std::string& error);

}  // namespace host
