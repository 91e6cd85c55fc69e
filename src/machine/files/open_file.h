// A host file open through a DOS handle: its descriptor, the bytes read ahead of the program and
// the bytes the program wrote that wait for one host write.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "machine/files/host_calls.h"

namespace pc98 {

class Memory;

class OpenFile {
 public:
  static constexpr size_t WRITE_BUFFER_BYTES = 0x10000;  // written bytes kept before a host write
  static constexpr uint32_t READ_AHEAD_BYTES = 0x10000;  // what one host read asks for

  // What a DOS read or write did: the bytes moved, or a DOS error.
  struct Transfer {
    uint16_t error = 0;
    size_t count = 0;
    bool buffered = false;  // a write whose bytes wait in the buffer
  };

  // Takes `fd`, a regular file on `drive` (0 = A:), at its start.
  void open(int fd, int drive);
  bool isOpen() const { return fd_ >= 0; }
  int drive() const { return drive_; }

  // Reads `wanted` bytes to guest memory from linear address `start`. Each DOS read is one host
  // call here (an injected fault meets every read the program makes); the host is asked only
  // when the bytes read ahead are used up.
  Transfer read(HostCalls& calls, Memory& memory, uint32_t start, size_t wanted);
  // Bytes read from the host beyond what the program took: the descriptor's position is that
  // many bytes past the DOS one.
  uint32_t readAheadHeld() const { return aheadEnd_ - aheadNext_; }
  // Moves the descriptor back over the bytes read ahead and drops them: false with errno when
  // the host refuses.
  bool rewindReadAhead();
  // The file's identity, looked up once, for a write that must find other handles on it.
  bool identity(dev_t& device, ino_t& inode);
  // Moves the DOS position (`origin` 0 start, 1 current, 2 end): false with `dosError`.
  bool seek(HostCalls& calls, uint8_t origin, off_t offset, off_t& position, uint16_t& dosError);

  // Writes `count` bytes from linear address `start` at the DOS position (read ahead already
  // rewound); with `setEnd` (a DOS write of nothing) the file ends at the position instead.
  Transfer write(HostCalls& calls, Memory& memory, uint32_t start, size_t count, bool setEnd);
  // Writes the pending bytes to the host; a failure is kept for the next write or close.
  void writeOut(HostCalls& calls);
  // The failure a close reports for earlier write-outs (data may be lost), or 0.
  uint16_t keptCloseError() const;
  // Hands back the descriptor and forgets the file; the read-ahead buffer stays for the next.
  int release();
  // Closes a released descriptor. The host releases it even when close reports an error: a
  // retry does not close it twice.
  static bool closeDescriptor(HostCalls& calls, int fd, int drive, uint16_t& dosError);

  // The program's end without a close: what it wrote still reaches the file (no fault dialog
  // can run any more), then the descriptor closes.
  void writeOutAtExit();
  void closeAtExit();

 private:
  // True when `bytes` more may wait in the buffer: the disk has room for them and all that
  // waits (looked up when the room known so far is used up). Near a full disk writes go to the
  // host at once, so that the write that does not fit is the one that comes back short.
  bool roomToBuffer(size_t bytes);
  // A failure kept from an earlier write-out, as this write's result (taken: reported once).
  bool takeKeptFailure(Transfer& result);

  int fd_ = -1;
  int drive_ = 0;
  std::unique_ptr<uint8_t[]> ahead_;  // allocated at the first read
  uint32_t aheadNext_ = 0, aheadEnd_ = 0;
  bool identityKnown_ = false;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  std::vector<uint8_t> pending_;  // written by the program, not yet by the host
  uint16_t flushError_ = 0;       // a later write-out failed: the next write or close says so
  bool flushFull_ = false;        // a later write-out found the disk full
  uint64_t room_ = 0;             // bytes the disk surely holds beyond those pending
};

}  // namespace pc98
