// The terminal backend's session on a pseudo-terminal: the terminal modes it takes and hands
// back around a child program and at the end, the window size it follows, and the terminals it
// refuses at the start.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "host/terminal/terminal_backend.h"
#include "host/terminal_pty.h"

namespace {

using pc98::KeyEvent;
using pc98::PhysicalKey;
using testing_support::Pty;
using testing_support::TerminalFixture;
using testing_support::TEXT_ATTRIBUTE;

TEST_F(TerminalFixture, HandsTheTerminalBackAroundChildrenAndAtTheEnd) {
  std::string start = take();
  EXPECT_NE(start.find("\x1b[>4;2m"), std::string::npos);
  EXPECT_NE(start.find("\x1b[?2004h"), std::string::npos);
  putText(0, 0, "Before the child");
  showAll();
  backend->flush();
  take();

  backend->suspendForChild();
  expectModesAsBefore();
  std::string handedOver = take();
  EXPECT_NE(handedOver.find("\x1b[>4;0m"), std::string::npos);
  EXPECT_NE(handedOver.find("\x1b[?2004l"), std::string::npos);
  EXPECT_NE(handedOver.find("\x1b[?1049l"), std::string::npos);  // alternate screen left
  // The DOS screen's text as the child starts is left on the normal screen for it.
  std::erase(handedOver, '\r');
  EXPECT_NE(handedOver.find("Before the child\n", handedOver.find("\x1b[?1049l")),
            std::string::npos);

  backend->resumeAfterChild();
  backend->flush();
  std::string takenBack = take();
  EXPECT_NE(takenBack.find("\x1b[?1049h"), std::string::npos);
  EXPECT_NE(takenBack.find("Before the child"), std::string::npos);  // repainted whole
  EXPECT_NE(takenBack.find("\x1b[?2004h"), std::string::npos);

  putText(0, 1, "Goodbye");
  showAll();
  backend->finish();
  expectModesAsBefore();
  std::string end = take();
  EXPECT_NE(end.find("\x1b[?2004l"), std::string::npos);
  size_t leftAlternate = end.find("\x1b[?1049l");
  ASSERT_NE(leftAlternate, std::string::npos);
  // The final screen's text follows, on the normal screen.
  std::erase(end, '\r');
  EXPECT_NE(end.find("Before the child\nGoodbye\n", leftAlternate), std::string::npos);
}

TEST_F(TerminalFixture, FollowsTheWindowSize) {
  std::vector<std::pair<int, int>> reported;
  backend->onResize = [&](uint16_t columns, uint16_t rows) { reported.push_back({columns, rows}); };
  putText(0, 0, "top left");
  showAll();
  backend->flush();
  take();

  setSize(100, 30);
  backend->flush();
  std::string larger = take();
  EXPECT_NE(larger.find("top left"), std::string::npos);  // repainted whole

  setSize(70, 20);  // smaller than the screen: clipped, with a notice
  backend->flush();
  take();
  std::wstring notice;
  for (int column = 0; column < 70; ++column) notice += cellText(19, column);
  EXPECT_NE(notice.find(L"too small"), std::wstring::npos);
  EXPECT_EQ(cellText(0, 0), L"t");
  EXPECT_EQ(reported, (std::vector<std::pair<int, int>>{{100, 30}, {80, 21}}));
}

TEST(TerminalBackendStart, RefusesATooSmallTerminal) {
  Pty pty(79, 30);
  std::string error;
  EXPECT_FALSE(host::TerminalBackend::open(dup(pty.slave()), "xterm-256color", error));
  EXPECT_EQ(error, "kiva: the terminal must be at least 80 x 21 (it is 79 x 30)");
  Pty usable;
  EXPECT_FALSE(host::TerminalBackend::open(dup(usable.slave()), "no-such-terminal-type", error));
  EXPECT_NE(error.find("no-such-terminal-type"), std::string::npos);
}

}  // namespace
