// What the terminal backend's tests share: a pseudo-terminal whose output a thread collects, and
// a fixture with a backend started on it, a machine's screen attached, and an emulator that
// shows what the terminal was sent.
#pragma once

#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "host/terminal/terminal_backend.h"
#include "host/terminal_emulator.h"
#include "machine/text_screen.h"
#include "support/test_machine.h"

namespace testing_support {

constexpr uint16_t TEXT_ATTRIBUTE = 0x8000 | (4 << 8) | (7 << 5) | 1;  // white on the text area

// A pseudo-terminal of 80 x 25 whose output a thread collects.
class Pty {
 public:
  Pty(uint16_t columns = 80, uint16_t rows = 25) {
    winsize size{};
    size.ws_col = columns;
    size.ws_row = rows;
    EXPECT_EQ(openpty(&master_, &slave_, nullptr, nullptr, &size), 0);
    reader_ = std::thread([this] {
      char buffer[4096];
      while (!stop_) {
        pollfd fd = {master_, POLLIN, 0};
        if (poll(&fd, 1, 20) <= 0) continue;
        ssize_t n = read(master_, buffer, sizeof buffer);
        if (n <= 0) continue;
        std::lock_guard<std::mutex> lock(mutex_);
        output_.append(buffer, static_cast<size_t>(n));
      }
    });
  }
  ~Pty() {
    stop_ = true;
    reader_.join();
    close(master_);
    close(slave_);
  }
  int slave() const { return slave_; }
  // Waits until the output has been quiet for a moment and returns what came since the last call.
  std::string takeOutput() {
    size_t seen = SIZE_MAX;
    for (;;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(60));
      std::lock_guard<std::mutex> lock(mutex_);
      if (output_.size() == seen) break;
      seen = output_.size();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    std::string taken;
    taken.swap(output_);
    return taken;
  }
  // Types bytes and waits until the backend's side can read them.
  void type(const std::string& bytes) {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    pollfd fd = {slave_, POLLIN, 0};
    poll(&fd, 1, 1000);
  }
  // Types bytes without waiting for them to arrive (the backend may be reading already).
  void send(const std::string& bytes) {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void setSize(uint16_t columns, uint16_t rows) {
    winsize size{};
    size.ws_col = columns;
    size.ws_row = rows;
    ioctl(slave_, TIOCSWINSZ, &size);
    raise(SIGWINCH);  // the pty is not our controlling terminal, so the kernel sends none
  }

 private:
  int master_ = -1, slave_ = -1;
  std::thread reader_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::string output_;
};

struct TerminalFixture : ::testing::Test {
  void SetUp() override {
    ASSERT_EQ(tcgetattr(pty.slave(), &before), 0);
    std::string error;
    opened = std::chrono::steady_clock::now();
    backend = host::TerminalBackend::open(dup(pty.slave()), "xterm-256color", error);
    ASSERT_TRUE(backend) << error;
    backend->attach(screen());
  }
  pc98::TextScreen& screen() { return test.machine->screen(); }
  void put(uint16_t column, uint16_t row, uint16_t character, uint16_t attribute = TEXT_ATTRIBUTE) {
    screen().setCell(uint32_t{row} * screen().columns() + column, character, attribute);
  }
  void putText(uint16_t column, uint16_t row, const std::string& text) {
    for (char c : text) put(column++, row, static_cast<uint8_t>(c));
  }
  void showAll() { backend->showCells({0, 0, screen().columns(), screen().rows()}); }
  // What the terminal received since the last call; the emulator takes it too.
  std::string take() {
    std::string bytes = pty.takeOutput();
    terminal.feed(bytes);
    return bytes;
  }
  // The text a terminal shows in a cell (empty in the right half of a wide glyph).
  std::wstring cellText(int row, int column) {
    take();
    const std::string& text = terminal.cell(row, column).text;
    std::wstring wide(text.size() + 1, L'\0');
    wide.resize(std::mbstowcs(wide.data(), text.c_str(), wide.size()));
    return wide;
  }
  void setSize(uint16_t columns, uint16_t rows) {
    take();
    pty.setSize(columns, rows);
    terminal.resize(columns, rows);
  }
  void expectModesAsBefore() {
    termios after{};
    ASSERT_EQ(tcgetattr(pty.slave(), &after), 0);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(0, std::memcmp(after.c_cc, before.c_cc, sizeof after.c_cc));
  }

  Pty pty;
  testing_support::TerminalEmulator terminal{80, 25};
  testing_support::TestMachine test;
  termios before{};
  std::chrono::steady_clock::time_point opened;  // just before the backend started
  std::unique_ptr<host::TerminalBackend> backend;
};

}  // namespace testing_support
