// A seam for tests: make the next host calls of a kind fail with a chosen errno, or make the next
// write stop short, so that full disks, I/O errors and read-only media can be shown without
// privileges (tests may run as root, where permission bits stop nothing).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>

namespace pc98 {

// The kinds of host calls the DOS file services make.
enum class HostCall : uint8_t {
  DriveRoot,  // checking that a drive's host root is there and readable
  Open,       // opening an existing file for reading
  Create,     // creating a file, or opening one for writing
  Read,
  Write,
  Close,
  Seek,
  Status,         // stat of an entry
  ListDirectory,  // reading a directory's names
  Rename,
  Delete,
  ChangeMode,    // permission or owner changes
  Link,          // a second name for a file (the name a rename takes it away from stays)
  Sync,          // making a file's contents or a directory's names durable
  RecoveryName,  // a save's temporary file, written whole, renamed to say what it holds
};

class FaultInjection {
 public:
  // The next `count` calls of `kind` fail with `error` without reaching the host.
  void failNext(HostCall kind, int error, int count = 1);
  // The next write hands at most `bytes` bytes to the host and then reports a full disk.
  void shortNextWrite(size_t bytes) { shortWrite_ = bytes; }

  // For tests of the whole program: the process is killed (SIGKILL) just before its host call
  // number `call` (counted from 1 over every kind); 0 never.
  void killAtCall(uint32_t call) { killAt_ = call; }
  // The same with `signal` (SIGTERM, SIGHUP...) instead of SIGKILL: what the program does on it.
  void signalAtCall(uint32_t call, int signal) {
    killAt_ = call;
    signal_ = signal;
  }

  // Called before each host call: the errno to fail it with, or 0.
  int take(HostCall kind);
  // Called before each write: the most bytes it may write, if limited.
  std::optional<size_t> takeWriteLimit();
  void clear();

 private:
  std::map<HostCall, std::deque<int>> failures_;
  std::optional<size_t> shortWrite_;
  uint32_t killAt_ = 0;
  uint32_t calls_ = 0;
  int signal_ = 9;  // SIGKILL
};

}  // namespace pc98
