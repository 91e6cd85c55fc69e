#include "machine/files/open_file.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "machine/base/memory.h"

namespace pc98 {

namespace {

// The host's ways of saying the disk is full: DOS reports them as a short count.
bool isDiskFull(int error) {
  return error == ENOSPC || error == EDQUOT || error == EFBIG;
}

}  // namespace

void OpenFile::open(int fd, int drive, const struct stat* status) {
  release();  // whatever a previous file left
  fd_ = fd;
  drive_ = drive;
  if (status != nullptr) {
    identityKnown_ = true;
    device_ = status->st_dev;
    inode_ = status->st_ino;
  }
}

// ---------------------------------------------------------------------------------------------
// Reading and the bytes read ahead.

OpenFile::Transfer OpenFile::read(HostCalls& calls, Memory& memory, uint32_t start, size_t wanted) {
  if (translation_) return readTranslated(calls, memory, start, wanted);
  Transfer result;
  size_t done = 0;
  const int fd = fd_;
  const bool ok = calls.run(HostCall::Read, drive_, result.error, [&] {
    while (done < wanted) {
      if (readAheadHeld() == 0) {
        if (!ahead_) ahead_ = std::make_unique_for_overwrite<uint8_t[]>(READ_AHEAD_BYTES);
        ssize_t n = ::read(fd, ahead_.get(), READ_AHEAD_BYTES);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return done > 0;  // what came before the error is delivered
        if (n == 0) break;
        aheadNext_ = 0;
        aheadEnd_ = static_cast<uint32_t>(n);
      }
      const uint32_t at = static_cast<uint32_t>(start + done);
      const size_t piece =
          std::min<size_t>({wanted - done, readAheadHeld(), memory.contiguousBytes(at)});
      std::memcpy(memory.atLinear(at), ahead_.get() + aheadNext_, piece);
      aheadNext_ += static_cast<uint32_t>(piece);
      done += piece;
    }
    return true;
  });
  if (ok) result.count = done;
  return result;
}

bool OpenFile::rewindReadAhead() {
  if (readAheadHeld() == 0) return true;
  if (lseek(fd_, -static_cast<off_t>(readAheadHeld()), SEEK_CUR) < 0) return false;
  aheadNext_ = aheadEnd_ = 0;
  return true;
}

bool OpenFile::identity(dev_t& device, ino_t& inode) {
  if (!identityKnown_) {
    struct stat info {};
    if (fstat(fd_, &info) != 0) return false;
    identityKnown_ = true;
    device_ = info.st_dev;
    inode_ = info.st_ino;
  }
  device = device_;
  inode = inode_;
  return true;
}

bool OpenFile::seek(HostCalls& calls, uint8_t origin, off_t offset, off_t& position,
                    uint16_t& dosError) {
  if (translation_) return seekTranslated(calls, origin, offset, position, dosError);
  // The host position is ahead of the program's by the bytes read ahead; they are dropped only
  // once the move succeeded.
  if (origin == 1) offset -= static_cast<off_t>(readAheadHeld());
  const int fd = fd_;
  if (!calls.run(HostCall::Seek, drive_, dosError, [&] {
        position = lseek(fd, offset, origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : SEEK_END);
        return position >= 0;
      })) {
    return false;
  }
  aheadNext_ = aheadEnd_ = 0;
  return true;
}

// ---------------------------------------------------------------------------------------------
// Writing: the bytes wait in the buffer, or go to the host at once near a full disk.

OpenFile::Transfer OpenFile::write(HostCalls& calls, Memory& memory, uint32_t start, size_t count,
                                   bool setEnd) {
  if (translation_ && !setEnd) return writeTranslated(calls, memory, start, count);
  Transfer result;
  const int fd = fd_;
  if (setEnd || pending_.size() + count > WRITE_BUFFER_BYTES) writeOut(calls);
  if (takeKeptFailure(result)) return result;
  if (setEnd) {
    // A write of nothing sets the end of the file at the current position.
    calls.run(HostCall::Write, drive_, result.error, [&] {
      off_t position = lseek(fd, 0, SEEK_CUR);
      return position >= 0 && ftruncate(fd, position) == 0;
    });
    return result;
  }
  std::optional<size_t> limit = calls.faults().takeWriteLimit();
  size_t allowed = limit ? std::min(*limit, count) : count;
  return writeFrom(calls, WriteSource{&memory, start, nullptr}, allowed);
}

OpenFile::Transfer OpenFile::writeFrom(HostCalls& calls, const WriteSource& source, size_t count) {
  Transfer result;
  const int fd = fd_;
  if (pending_.size() + count > WRITE_BUFFER_BYTES) writeOut(calls);
  if (takeKeptFailure(result)) return result;
  // The bytes from `done` on that lie together.
  const auto piece = [&](size_t done, const uint8_t*& bytes) -> size_t {
    if (source.memory == nullptr) {
      bytes = source.bytes + done;
      return count - done;
    }
    const uint32_t at = static_cast<uint32_t>(source.start + done);
    bytes = source.memory->atLinear(at);
    return std::min<size_t>(count - done, source.memory->contiguousBytes(at));
  };
  size_t done = 0;
  const bool buffered = count < WRITE_BUFFER_BYTES && roomToBuffer(count);
  if (!buffered && !pending_.empty()) {
    writeOut(calls);
    if (takeKeptFailure(result)) return result;
  }
  if (buffered) {
    // The whole buffer at once: grown a piece at a time it would be copied at each doubling.
    if (pending_.capacity() < WRITE_BUFFER_BYTES) pending_.reserve(WRITE_BUFFER_BYTES);
    const bool kept = calls.run(HostCall::Write, drive_, result.error, [&] {
      while (done < count) {
        const uint8_t* bytes = nullptr;
        const size_t length = piece(done, bytes);
        pending_.insert(pending_.end(), bytes, bytes + length);
        done += length;
      }
      return true;
    });
    if (!kept) return result;
    result.buffered = true;
    result.count = done;
    return result;
  }
  const bool ok = calls.run(HostCall::Write, drive_, result.error, [&] {
    while (done < count) {
      const uint8_t* bytes = nullptr;
      const size_t length = piece(done, bytes);
      ssize_t n = ::write(fd, bytes, length);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        // A full disk is a short count, as DOS reports it; so is an error after some bytes.
        if (isDiskFull(errno) || done > 0) return true;
        return false;
      }
      done += static_cast<size_t>(n);
    }
    return true;
  });
  if (ok) result.count = done;
  return result;
}

bool OpenFile::roomToBuffer(size_t bytes) {
  // Kept free beyond what waits: the file system's own blocks and rounding.
  constexpr uint64_t MARGIN = 0x20000;
  if (room_ >= bytes) {
    room_ -= bytes;
    return true;
  }
  struct statvfs info {};
  if (fstatvfs(fd_, &info) != 0) return true;  // not known: buffered as ever
  const uint64_t blocks = geteuid() == 0 ? info.f_bfree : info.f_bavail;
  const uint64_t free = static_cast<uint64_t>(blocks) * info.f_frsize;
  const uint64_t needed = pending_.size() + bytes + MARGIN;
  if (free < needed) {
    room_ = 0;
    return false;
  }
  room_ = free - needed;
  return true;
}

void OpenFile::writeOut(HostCalls& calls) {
  if (pending_.empty()) return;
  // Taken out of the file first: the critical-error dialog a failing write raises makes DOS
  // calls of its own, and a write-out from inside them must find nothing left to write.
  std::vector<uint8_t> bytes;
  bytes.swap(pending_);
  uint16_t error = 0;
  size_t done = 0;
  bool full = false;
  const int fd = fd_;
  const bool ok = calls.run(HostCall::Write, drive_, error, [&] {
    while (done < bytes.size()) {
      ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        full = isDiskFull(errno);
        return full;
      }
      done += static_cast<size_t>(n);
    }
    return true;
  });
  if (!ok) flushError_ = error;
  if (full) flushFull_ = true;
  // The buffer's memory serves the next bytes, unless writes made from within a fault dialog
  // already wait in a buffer of their own: freed and taken again at every write-out, it cost
  // the host a break move and fresh pages each time.
  if (pending_.empty()) {
    bytes.clear();
    pending_.swap(bytes);
  }
}

bool OpenFile::takeKeptFailure(Transfer& result) {
  if (flushError_ != 0) {
    result.error = flushError_;
    flushError_ = 0;
    return true;
  }
  if (flushFull_) {
    flushFull_ = false;
    result.count = 0;  // a full disk is a short count
    return true;
  }
  return false;
}

// ---------------------------------------------------------------------------------------------
// Closing.

uint16_t OpenFile::keptCloseError() const {
  return flushError_ != 0 ? flushError_ : flushFull_ ? dosErrorOfErrno(ENOSPC) : 0;
}

int OpenFile::release() {
  const int fd = fd_;
  fd_ = -1;
  drive_ = 0;
  aheadNext_ = aheadEnd_ = 0;
  identityKnown_ = false;
  std::vector<uint8_t>().swap(pending_);
  flushError_ = 0;
  flushFull_ = false;
  room_ = 0;
  translation_.reset();
  return fd;
}

bool OpenFile::closeDescriptor(HostCalls& calls, int fd, int drive, uint16_t& dosError) {
  bool closed = false;
  return calls.run(HostCall::Close, drive, dosError, [&] {
    if (closed) return true;
    closed = true;
    return ::close(fd) == 0;
  });
}

void OpenFile::writeOutAtExit() {
  if (translation_) takeTextEnd();
  for (size_t done = 0; fd_ >= 0 && done < pending_.size();) {
    const ssize_t n = ::write(fd_, pending_.data() + done, pending_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
}

void OpenFile::closeAtExit() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace pc98
