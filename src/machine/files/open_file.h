// A host file open through a DOS handle: its descriptor, the bytes read ahead of the program and
// the bytes the program wrote that wait for one host write.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "machine/files/host_calls.h"
#include "machine/files/host_text_format.h"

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

  OpenFile();
  ~OpenFile();
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;

  // Takes `fd`, a regular file on `drive` (0 = A:), at its start; with its status, when the
  // opener took one, its identity needs no look.
  void open(int fd, int drive, const struct stat* status = nullptr);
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

  // --- Host text formats (host_text_format.h; open_text_file.cpp).
  // Looks at the whole file, from its start, before the first read. Its reads go to the
  // critical-error handler as any read; a read that still fails leaves `dosError` set.
  TextVerdict lookAtText(HostCalls& calls, uint16_t& dosError);
  // Reads give the file's text in DOS's form from a file in `format`, `dosSize` bytes of it.
  void translateReads(TextFormat format, uint64_t dosSize);
  // Writes take DOS's form to the file in `format` (nothing written through the handle yet).
  void translateWrites(TextFormat format);
  // True while nothing has been written through the handle and its position is the start.
  bool atStart() const;
  bool readsTranslated() const;
  // The size of the text read in translation, in DOS's form.
  uint64_t translatedSize() const { return translation_ ? translation_->dosSize : 0; }
  bool writesTranslated() const;
  // True when the reads met bytes that no longer convert: the file changed since its look.
  bool textChangedSinceLook() const;
  // When the change was met before the program had a byte of the text: the translation goes,
  // the file is read as its bytes from its start and `format` says so (without DOS's final
  // 0x1A unless the file ends in one). False once the program has part of the text.
  bool readAsBytesFromStart(TextFormat& format);
  TextFormat textFormat() const;  // DOS's own when the file is not translated
  // The bytes written so far: the text's end (the byte the encoder held back) goes out; false
  // when the format cannot hold it. Before a close.
  bool finishText(HostCalls& calls);
  // Why written bytes were refused (Shift-JIS for the program, English for the report); empty
  // when none were.
  std::string writeRefusalNotice() const;
  std::string writeRefusalReport() const;

 private:
  struct Translation {
    bool reading = false;
    TextFormat format = TEXT_FORMAT_DOS;
    TextDecoder decoder;
    TextEncoder encoder;
    uint64_t dosSize = 0;      // reading: the DOS bytes the file holds
    uint64_t dosPosition = 0;  // the DOS bytes read, or written, so far
    bool changed = false;      // reading: bytes that no longer convert were met
    bool delivered = false;    // reading: the program has had some of the text, or moved on
    std::unique_ptr<uint8_t[]> scratch;  // writing: the host form of a slice
  };
  // Where written bytes come from: guest memory from a linear address, or host bytes.
  struct WriteSource {
    Memory* memory = nullptr;
    uint32_t start = 0;
    const uint8_t* bytes = nullptr;
  };
  // Writes `count` bytes (a write limit already applied) through the buffer or at once.
  Transfer writeFrom(HostCalls& calls, const WriteSource& source, size_t count);
  Transfer readTranslated(HostCalls& calls, Memory& memory, uint32_t start, size_t wanted);
  Transfer writeTranslated(HostCalls& calls, Memory& memory, uint32_t start, size_t count);
  bool seekTranslated(HostCalls& calls, uint8_t origin, off_t offset, off_t& position,
                      uint16_t& dosError);
  // Decodes up to `count` DOS bytes into `out` (fewer at the file's end, or where the file no
  // longer converts), reading the file as needed: false with errno when a host read fails.
  bool decodeText(uint8_t* out, size_t count, size_t& made);
  // After a short write of the host form of `count` DOS bytes at `in`, encoded from `before`:
  // the DOS bytes whose whole form is among the `written` host bytes in `taken`, the encoder
  // at their end, and the length of their form.
  size_t takenByShortWrite(const TextEncoder& before, const uint8_t* in, size_t count,
                           size_t written, size_t& taken);
  // Cuts the last `bytes` written off the file, at the descriptor's position.
  bool dropWrittenTail(size_t bytes);
  // The text's end from the encoder into the pending bytes: false when it was refused.
  bool takeTextEnd();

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
  std::unique_ptr<Translation> translation_;  // a text in another form than DOS's; else null
};

}  // namespace pc98
