// The terminal backend's keys on a pseudo-terminal: the keys it reads, what the terminal
// reports or replies (never typed), keys typed ahead handed over before anything is drawn,
// polls that write nothing, and the machine's keyboard reading the terminal as the editor does.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host/terminal/terminal_backend.h"
#include "host/terminal_pty.h"
#include "machine/base/registers.h"
#include "machine/machine.h"
#include "machine/settings.h"

namespace {

using pc98::KeyEvent;
using pc98::PhysicalKey;
using testing_support::Pty;
using testing_support::TerminalFixture;
using testing_support::TEXT_ATTRIBUTE;

TEST_F(TerminalFixture, KeysFromTheTerminal) {
  pty.type("\x1b[1;2A");
  std::vector<KeyEvent> keys;
  backend->waitForKeys(keys);
  EXPECT_EQ(keys, (std::vector<KeyEvent>{{PhysicalKey::Up, 0, pc98::MOD_SHIFT, false}}));

  keys.clear();
  backend->pollTypedKeys(keys);
  EXPECT_TRUE(keys.empty());

  // A lone ESC is a key once its timeout has passed, without another byte.
  pty.type("\x1b");
  backend->waitForKeys(keys);
  EXPECT_EQ(keys, (std::vector<KeyEvent>{{PhysicalKey::Esc, 0, 0, false}}));

  // A flush takes every key typed ahead, looked at at once; the keyboard picks what it drops.
  keys.clear();
  pty.type("ab\x1b[200~c\x1b[201~d");
  backend->takeTypedAhead(keys);
  EXPECT_EQ(keys, (std::vector<KeyEvent>{{PhysicalKey::Character, 'a', 0, false},
                                         {PhysicalKey::Character, 'b', 0, false},
                                         {PhysicalKey::Character, 'c', 0, true},
                                         {PhysicalKey::Character, 'd', 0, false}}));
}

// What a terminal reports or replies, in one write among typed keys, is never typed; an arrow
// that a slow link splits stays an arrow.
TEST_F(TerminalFixture, RepliesAreNeverTypedAndSplitKeysStayWhole) {
  pty.type(
      "a\x1b[M !!\x1b[<0;12;5M\x1b[<0;12;5m\x1b[32;12;5Mb\x1b]11;rgb:0000/0000/0000\x07"
      "\x1bP1+r544e=787465726d\x1b\\c\x1b[24;80R\x1b[?62;22c\x1b[>41;380;0c\x1b[I\x1b[O"
      "\x1b_Gi=1;OK\x1b\\d");
  std::vector<KeyEvent> keys;
  backend->waitForKeys(keys);
  EXPECT_EQ(keys, (std::vector<KeyEvent>{{PhysicalKey::Character, 'a', 0, false},
                                         {PhysicalKey::Character, 'b', 0, false},
                                         {PhysicalKey::Character, 'c', 0, false},
                                         {PhysicalKey::Character, 'd', 0, false}}));

  keys.clear();
  std::chrono::steady_clock::duration gap{};
  std::thread slowLink([this, &gap] {
    const auto first = std::chrono::steady_clock::now();
    pty.send("\x1b");
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    pty.send("[B");
    gap = std::chrono::steady_clock::now() - first;
  });
  while (keys.size() < 1 || (keys[0].key == PhysicalKey::Esc && keys.size() < 2)) {
    backend->waitForKeys(keys);
  }
  slowLink.join();
  if (gap >= std::chrono::milliseconds(95)) GTEST_SKIP() << "the machine was too slow to split";
  EXPECT_EQ(keys, (std::vector<KeyEvent>{{PhysicalKey::Down, 0, 0, false}}));
}

// A loader polls once a line: with nothing new to show, polling writes nothing.
TEST_F(TerminalFixture, PollingWithNothingChangedWritesNothing) {
  putText(0, 0, "loading");
  showAll();
  backend->flush();
  take();
  std::vector<KeyEvent> keys;
  for (int line = 0; line < 20000; ++line) backend->pollTypedKeys(keys);
  EXPECT_EQ(take(), "");
  EXPECT_TRUE(keys.empty());
}

// What polls in the first moments after the start would draw (a short load's banner and empty
// progress box) is never sent; past them a poll draws as before, as a wait always does.
TEST_F(TerminalFixture, PollsDrawOnlyOnceTheStartHasLasted) {
  putText(0, 0, "loading");
  showAll();
  std::vector<KeyEvent> keys;
  backend->pollTypedKeys(keys);
  const auto delay = std::chrono::microseconds(host::TerminalBackend::POLL_DRAW_DELAY_US);
  const bool early = std::chrono::steady_clock::now() - opened < delay * 3 / 4;
  if (early) {
    EXPECT_EQ(take().find("loading"), std::string::npos);
  }
  std::this_thread::sleep_for(delay);
  for (int poll = 0; poll < 64; ++poll) backend->pollTypedKeys(keys);  // the clock: every 32nd
  take();
  EXPECT_EQ(terminal.cell(0, 0).text, "l");
  EXPECT_EQ(terminal.cell(0, 6).text, "g");
}

// Keys already in the input are handed over before anything is drawn; once the input is empty
// the wait draws the state after the last of them before it blocks.
TEST_F(TerminalFixture, KeysWaitingInTheInputComeBeforeDrawing) {
  backend->flush();
  take();
  putText(0, 0, "typed ahead");
  showAll();
  pty.type("ab");
  std::vector<KeyEvent> keys;
  backend->waitForKeys(keys);
  EXPECT_EQ(keys.size(), 2u);
  EXPECT_EQ(take(), "");

  keys.clear();
  std::thread typist([this] {
    // The wait draws first: only then is the next key typed.
    for (int tries = 0; tries < 200 && cellText(0, 0) != L"t"; ++tries) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pty.type("c");
  });
  backend->waitForKeys(keys);
  typist.join();
  EXPECT_EQ(keys, (std::vector<KeyEvent>{{PhysicalKey::Character, 'c', 0, false}}));
  EXPECT_EQ(terminal.cell(0, 10).text, "d");
}

TEST_F(TerminalFixture, AWindowResizeEndsAWaitWithoutKeys) {
  std::vector<std::pair<int, int>> reported;
  backend->onResize = [&](uint16_t columns, uint16_t rows) { reported.push_back({columns, rows}); };
  std::thread resizer([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    pty.setSize(120, 40);
  });
  std::vector<KeyEvent> keys;
  backend->waitForKeys(keys);  // would block for ever without the resize
  resizer.join();
  EXPECT_TRUE(keys.empty());
  EXPECT_EQ(reported, (std::vector<std::pair<int, int>>{{120, 40}}));

  // The next wait is for keys again.
  pty.type("x");
  backend->waitForKeys(keys);
  EXPECT_EQ(keys, (std::vector<KeyEvent>{{PhysicalKey::Character, 'x', 0, false}}));
}

// The machine's keyboard on the terminal, read as the editor reads it: direct console input,
// and after each control code the keyboard-buffer flush. Each case is typed in one write, as a
// fast typist, a paste without markers or a slow link delivers it: while the program waits, or
// before it looks (while it was busy, when a held key's repeats pile up).
TEST(TerminalKeyboard, AFlushAfterAControlKeyLosesNoTypedKey) {
  std::string thirtyDowns;
  for (int i = 0; i < 30; ++i) thirtyDowns += "\x1b[B";
  struct Case {
    const char* what;
    std::string typed;
    bool whileWaiting;
    std::string read;  // BS reads 08h, DOWN 0Ah, RETURN 0Dh
  };
  const Case cases[] = {
      {"a b BS c d",
       "ab\x7f"
       "cd",
       false,
       "ab\x08"
       "cd"},
      {"three BS after text", "abcdef\x7f\x7f\x7f", false, "abcdef\x08\x08\x08"},
      {"lines pasted without markers", "one\rtwo\r\rthree\r", false, "one\rtwo\r\rthree\r"},
      {"a held cursor key: the repeats stop with it", thirtyDowns, false, "\n"},
      {"cursor keys and text", "\x1b[B\x1b[Bx\x1b[B", false, "\n\nx\n"},
      {"five RETs while the program waits", "\r\r\r\r\r", true, "\r\r\r\r\r"},
      {"two DOWNs while the program waits", "\x1b[B\x1b[B", true, "\n\n"},
      {"thirty DOWNs while the program waits", thirtyDowns, true, std::string(30, '\n')},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    Pty pty;
    std::string error;
    auto backend = host::TerminalBackend::open(dup(pty.slave()), "xterm-256color", error);
    ASSERT_TRUE(backend) << error;
    pc98::MachineSettings settings;
    pc98::Machine machine(settings, *backend);
    std::thread typist;
    if (test.whileWaiting) {
      pty.takeOutput();  // what the start sent
      // The wait draws the screen just before it blocks: the keys come after that.
      typist = std::thread([&pty, &test] {
        while (pty.takeOutput().empty()) {
        }
        pty.send(test.typed);
      });
    } else {
      pty.type(test.typed);
    }
    pc98::Registers regs;
    regs.ax = 0x1680;  // the idle call: waits until the keys are there
    machine.interrupt(0x2F, regs);
    if (typist.joinable()) typist.join();
    std::string read;
    for (;;) {
      regs = {};
      regs.ax = 0x0600;
      regs.dx = 0x00FF;
      machine.interrupt(0x21, regs);
      if (regs.zero) break;
      read += static_cast<char>(regs.al());
      if (regs.al() >= 0x20) continue;
      regs = {};
      regs.ax = 0x0C00;
      machine.interrupt(0x21, regs);
    }
    EXPECT_EQ(read, test.read);
  }
}

}  // namespace
