// OpenFile's host text formats (host_text_format.h): the look at a file opened for reading, and
// the reads and writes that translate between a file's format and DOS's form. The translation
// streams: reads decode from the read-ahead buffer into the program's memory, writes encode a
// slice at a time into one scratch buffer ahead of the write buffer.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "machine/base/memory.h"
#include "machine/base/registers.h"
#include "machine/files/open_file.h"

namespace pc98 {

namespace {

// DOS bytes encoded at a time: their host form fits a scratch buffer three times as large.
constexpr size_t ENCODE_SLICE_BYTES = 0x4000;

}  // namespace

OpenFile::OpenFile() = default;
OpenFile::~OpenFile() = default;

TextVerdict OpenFile::lookAtText(HostCalls& calls, uint16_t& dosError) {
  // The read-ahead buffer holds nothing yet: the look reads through it.
  if (!ahead_) ahead_ = std::make_unique_for_overwrite<uint8_t[]>(READ_AHEAD_BYTES);
  dosError = 0;
  return pc98::lookAtText(
      [&](uint64_t offset, uint8_t* buffer, size_t bytes) -> long {
        ssize_t got = -1;
        if (!calls.run(HostCall::Read, drive_, dosError, [&] {
              got = ::pread(fd_, buffer, bytes, static_cast<off_t>(offset));
              return got >= 0;
            })) {
          errno = EIO;  // not EINTR: the look stops
          return -1;
        }
        return static_cast<long>(got);
      },
      ahead_.get(), READ_AHEAD_BYTES);
}

void OpenFile::translateReads(TextFormat format, uint64_t dosSize) {
  translation_ = std::make_unique<Translation>();
  translation_->reading = true;
  translation_->format = format;
  translation_->dosSize = dosSize;
  translation_->decoder.start(format);
}

void OpenFile::translateWrites(TextFormat format) {
  translation_ = std::make_unique<Translation>();
  translation_->format = format;
  translation_->encoder.start(format);
}

bool OpenFile::atStart() const {
  return pending_.empty() && readAheadHeld() == 0 && lseek(fd_, 0, SEEK_CUR) == 0;
}

bool OpenFile::readsTranslated() const {
  return translation_ && translation_->reading;
}

bool OpenFile::writesTranslated() const {
  return translation_ && !translation_->reading;
}

TextFormat OpenFile::textFormat() const {
  return translation_ ? translation_->format : TEXT_FORMAT_DOS;
}

bool OpenFile::decodeText(uint8_t* out, size_t count, size_t& made) {
  Translation& t = *translation_;
  made = 0;
  if (t.changed) return true;
  if (!ahead_) ahead_ = std::make_unique_for_overwrite<uint8_t[]>(READ_AHEAD_BYTES);
  bool atEnd = false;
  while (made < count) {
    uint8_t* at = out + made;
    const uint8_t* in = ahead_.get() + aheadNext_;
    const bool converted = t.decoder.decode(in, ahead_.get() + aheadEnd_, atEnd, at, out + count);
    aheadNext_ = static_cast<uint32_t>(in - ahead_.get());
    made = static_cast<size_t>(at - out);
    if (!converted) {
      t.changed = true;
      break;
    }
    if (made == count || atEnd) break;
    // More of the file, after the bytes of a character cut at the buffer's end.
    const uint32_t kept = aheadEnd_ - aheadNext_;
    std::memmove(ahead_.get(), ahead_.get() + aheadNext_, kept);
    aheadNext_ = 0;
    aheadEnd_ = kept;
    ssize_t n = 0;
    do {
      n = ::read(fd_, ahead_.get() + kept, READ_AHEAD_BYTES - kept);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
      t.dosPosition += made;
      return false;
    }
    if (n == 0) atEnd = true;
    aheadEnd_ += static_cast<uint32_t>(n);
  }
  t.dosPosition += made;
  return true;
}

OpenFile::Transfer OpenFile::readTranslated(HostCalls& calls, Memory& memory, uint32_t start,
                                            size_t wanted) {
  Transfer result;
  Translation& t = *translation_;
  if (!t.reading) {
    result.error = DOS_ACCESS_DENIED;  // a file written in a format is read by no DOS program
    return result;
  }
  if (t.changed) {
    result.error = DOS_INVALID_DATA;
    return result;
  }
  size_t done = 0;
  const bool ok = calls.run(HostCall::Read, drive_, result.error, [&] {
    while (done < wanted) {
      const uint32_t at = static_cast<uint32_t>(start + done);
      const size_t piece = std::min<size_t>(wanted - done, memory.contiguousBytes(at));
      size_t made = 0;
      const bool read = decodeText(memory.atLinear(at), piece, made);
      done += made;
      // A short count would be the file's end to the program: the read fails, and a retry
      // goes on from here.
      if (!read) return false;
      if (made < piece) break;
    }
    return true;
  });
  if (!ok) return result;
  // The file changed since it was looked at. A short count would be the file's end to the
  // program, which would take the text as whole: the read fails instead.
  if (t.changed) {
    result.error = DOS_INVALID_DATA;
    return result;
  }
  if (done > 0) t.delivered = true;
  result.count = done;
  return result;
}

bool OpenFile::textChangedSinceLook() const {
  return translation_ && translation_->reading && translation_->changed;
}

bool OpenFile::readAsBytesFromStart(TextFormat& format) {
  if (!textChangedSinceLook() || translation_->delivered) return false;
  if (lseek(fd_, 0, SEEK_SET) < 0) return false;
  aheadNext_ = aheadEnd_ = 0;
  translation_.reset();
  struct stat status {};
  uint8_t last = 0;
  const bool endMark = fstat(fd_, &status) == 0 && status.st_size > 0 &&
                       ::pread(fd_, &last, 1, status.st_size - 1) == 1 && last == 0x1A;
  format = endMark ? TEXT_FORMAT_DOS : TEXT_FORMAT_NO_END_MARK;
  return true;
}

bool OpenFile::seekTranslated(HostCalls& calls, uint8_t origin, off_t offset, off_t& position,
                              uint16_t& dosError) {
  Translation& t = *translation_;
  if (!t.reading) {
    // A file written in a format has a DOS position only where the writing is.
    if (offset == 0 && origin != 0) {
      position = static_cast<off_t>(t.dosPosition);
      return true;
    }
    dosError = DOS_ACCESS_DENIED;
    return false;
  }
  const off_t base = origin == 0   ? 0
                     : origin == 1 ? static_cast<off_t>(t.dosPosition)
                                   : static_cast<off_t>(t.dosSize);
  const off_t target = base + offset;
  if (target < 0) {
    dosError = dosErrorOfErrno(EINVAL);
    return false;
  }
  // The DOS position of a translated text is reached by decoding to it, from the start when it
  // lies behind.
  return calls.run(HostCall::Seek, drive_, dosError, [&] {
    if (static_cast<uint64_t>(target) < t.dosPosition) {
      if (lseek(fd_, 0, SEEK_SET) < 0) return false;
      aheadNext_ = aheadEnd_ = 0;
      t.decoder.start(t.format);
      t.dosPosition = 0;
      t.changed = false;
    }
    uint8_t skipped[4096];
    while (t.dosPosition < static_cast<uint64_t>(target)) {
      const size_t wanted =
          std::min<uint64_t>(sizeof skipped, static_cast<uint64_t>(target) - t.dosPosition);
      size_t made = 0;
      if (!decodeText(skipped, wanted, made)) return false;
      if (made < wanted) {
        t.dosPosition = static_cast<uint64_t>(target);  // beyond the end, as DOS allows
        break;
      }
    }
    position = target;
    if (target != 0) t.delivered = true;  // read from the start again, the file would move it
    return true;
  });
}

OpenFile::Transfer OpenFile::writeTranslated(HostCalls& calls, Memory& memory, uint32_t start,
                                             size_t count) {
  Transfer result;
  Translation& t = *translation_;
  if (t.reading) {
    result.error = DOS_ACCESS_DENIED;
    return result;
  }
  if (takeKeptFailure(result)) return result;
  const std::optional<size_t> limit = calls.faults().takeWriteLimit();
  const size_t allowed = limit ? std::min(*limit, count) : count;
  if (!t.scratch) {
    t.scratch =
        std::make_unique_for_overwrite<uint8_t[]>(TextEncoder::maxEncodedBytes(ENCODE_SLICE_BYTES));
  }
  size_t done = 0;
  do {
    const uint32_t at = static_cast<uint32_t>(start + done);
    const size_t piece =
        std::min<size_t>({allowed - done, memory.contiguousBytes(at), ENCODE_SLICE_BYTES});
    const TextEncoder before = t.encoder;
    const size_t made = t.encoder.encode(memory.atLinear(at), piece, t.scratch.get());
    if (t.encoder.refusal() != TextWriteRefusal::None) {
      result.error = DOS_INVALID_DATA;
      return result;
    }
    const Transfer host = writeFrom(calls, WriteSource{nullptr, 0, t.scratch.get()}, made);
    if (host.error != 0) {
      result.error = host.error;
      return result;
    }
    if (host.count < made) {
      // A full disk: a short count of DOS bytes, as DOS reports it. It counts the DOS bytes
      // whose host form is in the file, and the file and the encoder go back to their end: the
      // program may write the rest from there once there is room.
      size_t taken = 0;
      const size_t kept = takenByShortWrite(before, memory.atLinear(at), piece, host.count, taken);
      if (kept < host.count && !dropWrittenTail(host.count - kept)) {
        result.error = dosErrorOfErrno(errno);
        return result;
      }
      done += taken;
      t.dosPosition += done;
      result.count = done;
      return result;
    }
    done += piece;
  } while (done < allowed);
  t.dosPosition += done;
  result.count = done;
  result.buffered = !pending_.empty();
  return result;
}

size_t OpenFile::takenByShortWrite(const TextEncoder& before, const uint8_t* in, size_t count,
                                   size_t written, size_t& taken) {
  // The host form of more DOS bytes is never shorter: the most whose form fits is found by
  // halving, each try encoding from the state before the write.
  std::vector<uint8_t> form(TextEncoder::maxEncodedBytes(count));
  const auto formLength = [&](size_t bytes, TextEncoder& encoder) {
    encoder = before;
    return encoder.encode(in, bytes, form.data());
  };
  TextEncoder encoder;
  size_t low = 0, high = count;
  while (low < high) {
    const size_t middle = low + (high - low + 1) / 2;
    if (formLength(middle, encoder) <= written) {
      low = middle;
    } else {
      high = middle - 1;
    }
  }
  taken = low;
  const size_t length = formLength(low, encoder);
  translation_->encoder = encoder;
  return length;
}

bool OpenFile::dropWrittenTail(size_t bytes) {
  const off_t end = lseek(fd_, -static_cast<off_t>(bytes), SEEK_CUR);
  return end >= 0 && ftruncate(fd_, end) == 0;
}

bool OpenFile::takeTextEnd() {
  if (!translation_ || translation_->reading) return true;
  TextEncoder& encoder = translation_->encoder;
  uint8_t end[TextEncoder::MAX_FINISH_BYTES];
  const size_t length = encoder.finish(end);
  pending_.insert(pending_.end(), end, end + length);
  return encoder.refusal() == TextWriteRefusal::None;
}

bool OpenFile::finishText(HostCalls& calls) {
  const bool ended = takeTextEnd();
  writeOut(calls);
  return ended;
}

std::string OpenFile::writeRefusalNotice() const {
  return writesTranslated() ? translation_->encoder.refusalNotice() : std::string();
}

std::string OpenFile::writeRefusalReport() const {
  return writesTranslated() ? translation_->encoder.refusalReport() : std::string();
}

}  // namespace pc98
