// Large zeroed memory for the machine's own stores (its 1 MiB and the EMS pages), taken from the
// host as whole pages: untouched pages cost nothing. A store that fills by megabytes (the EMS
// pages of a large text) may ask for huge pages: it is aligned for them, and a few page faults
// then do the work of hundreds (each first touch of a small page costs microseconds).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace pc98 {

struct HostPagesRelease {
  std::size_t bytes;
  void operator()(uint8_t* pages) const;
};
using HostPages = std::unique_ptr<uint8_t[], HostPagesRelease>;

// `bytes` zeroed bytes, on huge pages where the host has them when `hugePages`; throws
// std::bad_alloc when the host has no memory.
HostPages allocateHostPages(std::size_t bytes, bool hugePages);

}  // namespace pc98
