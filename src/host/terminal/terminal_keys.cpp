// The terminal backend's keys: the bytes read from the terminal go through the key decoder, and
// keys already waiting in the input go to the program before anything is drawn. A wait also
// ends for a new window size, the machine's ending, and a wake from a signal handler.
#include "host/terminal/terminal_backend.h"

#include "host/terminal/terminal_signals.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <string_view>

#include "machine/host_ending.h"

namespace host {

namespace {

bool terminalLost = false;  // a read gave end of file or an error: nothing more comes

// A read this large is a paste or a macro tool's keys, never typing. A write longer than the
// terminal's input buffer (4 KB on Linux) comes in such reads, each part a moment after the
// last was read: the wait reads on while one comes within the gap, up to that many reads.
constexpr size_t LONG_WRITE_READ_BYTES = 1024;
constexpr int LONG_WRITE_GAP_MS = 20;
constexpr int LONG_WRITE_READS = 64;

}  // namespace

int64_t TerminalBackend::nowUs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

int64_t TerminalBackend::nowMs() {
  return nowUs() / 1000;
}

size_t TerminalBackend::readTyped(int timeoutMs) {
  if (terminalLost) return 0;
  const int wake = terminal_signals::wakeReadDescriptor();
  pollfd fds[2] = {{fd_, POLLIN, 0}, {wake, POLLIN, 0}};
  int ready = poll(fds, 2, timeoutMs);
  if (ready < 0 && errno != EINTR) ready = 0;
  if (fds[1].revents & POLLIN) {
    char drained[64];
    while (read(wake, drained, sizeof drained) > 0) {
    }
  }
  size_t taken = 0;
  if (ready > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
    char bytes[4096];
    ssize_t count = read(fd_, bytes, sizeof bytes);
    if (count > 0) {
      taken = static_cast<size_t>(count);
      decoder_.feed(std::string_view(bytes, taken), nowMs());
    } else if (count == 0 || (errno != EINTR && errno != EAGAIN)) {
      // The terminal has gone: no key will ever come. The machine ends the program as on a
      // hang-up, after the program has kept what it must.
      terminalLost = true;
      pc98::requestHostEnding(SIGHUP);
    }
  }
  decoder_.expire(nowMs());
  return taken;
}

void TerminalBackend::collectDecoded() {
  for (const pc98::KeyEvent& event : decoder_.takeEvents()) typed_.push_back(event);
  if (decoder_.takeRejectedCharacters() > 0) bellPending_ = true;
}

void TerminalBackend::handOverTyped(std::vector<pc98::KeyEvent>& out) {
  if (typed_.empty()) return;  // the loader's polls between looks at the terminal
  out.insert(out.end(), typed_.begin(), typed_.end());
  typed_.clear();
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
    // The rest of a long write arrived while the program waited too: its keys are typed keys,
    // however alike, and not repeats that piled up while the program was busy with the first.
    if (readTyped(timeout) >= LONG_WRITE_READ_BYTES) {
      for (int reads = 0; reads < LONG_WRITE_READS; ++reads) {
        if (readTyped(LONG_WRITE_GAP_MS) < LONG_WRITE_READ_BYTES) break;
      }
    }
  }
  handOverTyped(out);
}

void TerminalBackend::pollTypedKeys(std::vector<pc98::KeyEvent>& out) {
  // A loader polls every few lines: the terminal is looked at (read, then drawn unless keys are
  // waiting) about once a millisecond, which is as often as anyone can see or type. The clock
  // is read only at every 32nd poll: a poll takes well under a microsecond.
  if (lastLookUs_ != NEVER_LOOKED && ++pollsUnlooked_ < POLLS_PER_CLOCK_READ) {
    handOverTyped(out);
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
  handOverTyped(out);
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
  handOverTyped(out);
}

}  // namespace host
