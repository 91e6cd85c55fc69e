// Host texts decoded and encoded in pieces of a chosen size, for the tests of the host text
// formats and of their wide steps.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "machine/files/host_text_format.h"

namespace pc98 {

// The DOS form of a file, decoded `inPiece` host bytes and `outPiece` DOS bytes at a time, as far
// as the decoder converts it (as for a file that changed since the look); `refused` says whether
// it stopped there.
inline std::string decodedInPieces(TextFormat format, const std::string& file, size_t inPiece,
                                   size_t outPiece, bool& refused) {
  TextDecoder decoder;
  decoder.start(format);
  std::string dos;
  const auto* in = reinterpret_cast<const uint8_t*>(file.data());
  const auto* end = in + file.size();
  const uint8_t* available = in;
  std::vector<uint8_t> out(outPiece);
  refused = false;
  for (int rounds = 0; rounds < 100000; ++rounds) {
    available = std::min(end, available + inPiece);
    uint8_t* at = out.data();
    const bool converted =
        decoder.decode(in, available, available == end, at, out.data() + outPiece);
    dos.append(reinterpret_cast<const char*>(out.data()), static_cast<size_t>(at - out.data()));
    if (!converted) {
      refused = true;
      break;
    }
    if (at == out.data() && in == end && decoder.drained()) break;
  }
  return dos;
}

// The host form of DOS bytes, encoded by `encoder` `piece` at a time up to where it refuses
// (its refusal() and refusalReport() say so), else to the text's end.
inline std::string encodedInPieces(TextEncoder& encoder, TextFormat format, const std::string& dos,
                                   size_t piece) {
  encoder.start(format);
  std::string file;
  std::vector<uint8_t> out(TextEncoder::maxEncodedBytes(piece));
  for (size_t at = 0; at < dos.size(); at += piece) {
    const size_t count = std::min(piece, dos.size() - at);
    const size_t made =
        encoder.encode(reinterpret_cast<const uint8_t*>(dos.data()) + at, count, out.data());
    file.append(reinterpret_cast<const char*>(out.data()), made);
    if (encoder.refusal() != TextWriteRefusal::None) return file;
  }
  const size_t made = encoder.finish(out.data());
  file.append(reinterpret_cast<const char*>(out.data()), made);
  return file;
}

}  // namespace pc98
