// Host text formats over the 25,000-line corpus text as UTF-8 with LF line ends (made from the
// Shift-JIS text by the C library's converter): the look at the whole file, its decoding into
// DOS's form in the pieces the editor reads, and the DOS text encoded back as a save writes it;
// each with the wide steps where the processor has them (/1) and with one character a step (/0).
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "corpus.h"
#include "machine/base/shift_jis.h"
#include "machine/files/host_text_format.h"
#include "machine/files/host_text_wide.h"

namespace {

struct Texts {
  Texts() {
    dos = corpus::makeText(corpus::largeShape());
    std::string utf8;
    if (!pc98::shiftJisToUtf8(dos, utf8)) std::abort();
    for (size_t at = 0; at < utf8.size(); ++at) {
      if (utf8[at] != '\r' || at + 1 >= utf8.size() || utf8[at + 1] != '\n') file += utf8[at];
    }
    verdict = pc98::lookAtText(file);
    if (verdict.format != pc98::TEXT_FORMAT_UTF8_LF) std::abort();
  }
  std::string dos, file;
  pc98::TextVerdict verdict;
};

const Texts& texts() {
  static const Texts instance;
  return instance;
}

void BM_LookAtUtf8Text(benchmark::State& state) {
  pc98::text_wide::setEnabled(state.range(0) != 0);
  const std::string& file = texts().file;
  std::vector<uint8_t> buffer(0x10000);
  for (auto _ : state) {
    const pc98::TextVerdict verdict = pc98::lookAtText(
        [&](uint64_t offset, uint8_t* out, size_t count) -> long {
          if (offset >= file.size()) return 0;
          const size_t n = std::min(count, file.size() - static_cast<size_t>(offset));
          std::memcpy(out, file.data() + offset, n);
          return static_cast<long>(n);
        },
        buffer.data(), buffer.size());
    benchmark::DoNotOptimize(verdict.dosSize);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.size()));
}
BENCHMARK(BM_LookAtUtf8Text)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// In 4,096-byte reads, as the line reader refills its buffer.
void BM_DecodeUtf8Text(benchmark::State& state) {
  pc98::text_wide::setEnabled(state.range(0) != 0);
  const std::string& file = texts().file;
  std::vector<uint8_t> out(4096);
  for (auto _ : state) {
    pc98::TextDecoder decoder;
    decoder.start(texts().verdict.format);
    const auto* in = reinterpret_cast<const uint8_t*>(file.data());
    const auto* end = in + file.size();
    for (;;) {
      uint8_t* at = out.data();
      if (!decoder.decode(in, end, true, at, out.data() + out.size())) std::abort();
      if (at == out.data()) break;
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.size()));
}
BENCHMARK(BM_DecodeUtf8Text)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// In 8,192-byte writes, as the line writer empties its buffer.
void BM_EncodeUtf8Text(benchmark::State& state) {
  pc98::text_wide::setEnabled(state.range(0) != 0);
  const std::string& dos = texts().dos;
  std::vector<uint8_t> out(pc98::TextEncoder::maxEncodedBytes(8192));
  for (auto _ : state) {
    pc98::TextEncoder encoder;
    encoder.start(texts().verdict.format);
    for (size_t at = 0; at < dos.size(); at += 8192) {
      const size_t count = std::min<size_t>(8192, dos.size() - at);
      benchmark::DoNotOptimize(
          encoder.encode(reinterpret_cast<const uint8_t*>(dos.data()) + at, count, out.data()));
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * dos.size()));
}
BENCHMARK(BM_EncodeUtf8Text)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
