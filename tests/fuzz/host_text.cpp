// Fuzz target: host text formats over a file of arbitrary bytes.
//
// The first byte chooses the sizes of the pieces the file is read and written in; the rest is
// the file. Checks: a file given a translated format decodes, in pieces of any size, to as many
// DOS bytes as the look said, and those bytes encode, in pieces of any size, to the file again
// byte for byte; a file that is not translated is only its bytes; a refused file says where;
// the wide steps, where the processor has them, look and decode as the one-character steps do.
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "machine/files/host_text_format.h"
#include "machine/files/host_text_wide.h"

namespace {

// The whole file decoded as UTF-8 with LF line ends, as far as it converts.
std::string decodedAsFar(const std::string& file) {
  pc98::TextDecoder decoder;
  decoder.start(pc98::TEXT_FORMAT_UTF8_LF);
  std::vector<uint8_t> out(2 * file.size() + 2);
  const auto* in = reinterpret_cast<const uint8_t*>(file.data());
  uint8_t* at = out.data();
  const bool converted = decoder.decode(in, in + file.size(), true, at, out.data() + out.size());
  return std::string(reinterpret_cast<const char*>(out.data()),
                     static_cast<size_t>(at - out.data())) +
         (converted ? "" : "|refused");
}

void checkWideSteps(const std::string& file) {
  if (!pc98::text_wide::enabled()) return;
  const pc98::TextVerdict wide = pc98::lookAtText(file, 4096);
  const std::string wideDos = decodedAsFar(file);
  pc98::text_wide::setEnabled(false);
  const pc98::TextVerdict narrow = pc98::lookAtText(file, 4096);
  const std::string narrowDos = decodedAsFar(file);
  pc98::text_wide::setEnabled(true);
  FUZZ_CHECK(wide.format == narrow.format && wide.dosSize == narrow.dosSize &&
                 wide.refusal == narrow.refusal && wide.line == narrow.line &&
                 wide.otherLine == narrow.otherLine && wide.codePoint == narrow.codePoint,
             "the wide steps look at the file otherwise");
  FUZZ_CHECK(wideDos == narrowDos, "the wide steps decode the file otherwise");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t inPiece = 1 + (data[0] & 0x0F) * 7;
  const size_t outPiece = 1 + (data[0] >> 4) * 5;
  const std::string file(reinterpret_cast<const char*>(data + 1), size - 1);
  checkWideSteps(file);
  const pc98::TextVerdict verdict = pc98::lookAtText(file);
  FUZZ_CHECK(pc98::isTextFormat(verdict.format), "the look gave no format");
  if (verdict.refusal != pc98::TextRefusal::None) {
    FUZZ_CHECK(!pc98::translatesText(verdict.format), "a refused text is translated");
    FUZZ_CHECK(verdict.line >= 1, "a refusal names no line");
    FUZZ_CHECK(!pc98::refusalNotice(verdict).empty(), "a refusal says nothing");
  }
  if (!pc98::translatesText(verdict.format)) return 0;

  // Decoded in pieces: the file a few bytes at a time into an output of a few bytes.
  pc98::TextDecoder decoder;
  decoder.start(verdict.format);
  std::string dos;
  const auto* in = reinterpret_cast<const uint8_t*>(file.data());
  const auto* end = in + file.size();
  const uint8_t* available = in;
  for (size_t rounds = 0;; ++rounds) {
    FUZZ_CHECK(rounds <= 4 * file.size() + 8, "the decoder does not come to the end");
    available = std::min(end, available + inPiece);
    uint8_t out[80];  // the largest piece
    uint8_t* at = out;
    FUZZ_CHECK(decoder.decode(in, available, available == end, at, out + outPiece),
               "a text the look translated does not decode");
    dos.append(reinterpret_cast<const char*>(out), static_cast<size_t>(at - out));
    if (at == out && in == end && available == end && decoder.drained()) break;
  }
  FUZZ_CHECK(dos.size() == verdict.dosSize, "the DOS size is not what the look said");

  // Encoded in pieces again: the file, byte for byte.
  pc98::TextEncoder encoder;
  encoder.start(verdict.format);
  std::string back;
  std::vector<uint8_t> scratch(pc98::TextEncoder::maxEncodedBytes(outPiece));
  for (size_t at = 0; at < dos.size(); at += outPiece) {
    const size_t count = std::min(outPiece, dos.size() - at);
    const size_t made =
        encoder.encode(reinterpret_cast<const uint8_t*>(dos.data()) + at, count, scratch.data());
    FUZZ_CHECK(encoder.refusal() == pc98::TextWriteRefusal::None,
               "the text of a translated file cannot be written back");
    back.append(reinterpret_cast<const char*>(scratch.data()), made);
  }
  uint8_t tail[pc98::TextEncoder::MAX_FINISH_BYTES];
  const size_t made = encoder.finish(tail);
  FUZZ_CHECK(encoder.refusal() == pc98::TextWriteRefusal::None, "the text's end is refused");
  back.append(reinterpret_cast<const char*>(tail), made);
  FUZZ_CHECK(back == file, "a translated file does not come back byte for byte");
  return 0;
}
