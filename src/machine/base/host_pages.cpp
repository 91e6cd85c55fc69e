#include "machine/base/host_pages.h"

#include <sys/mman.h>

#include <new>

namespace pc98 {

namespace {

constexpr std::size_t HUGE_PAGE_BYTES = std::size_t{2} << 20;

std::size_t mappedBytes(std::size_t bytes) {
  return (bytes + HUGE_PAGE_BYTES - 1) / HUGE_PAGE_BYTES * HUGE_PAGE_BYTES;
}

}  // namespace

void HostPagesRelease::operator()(uint8_t* pages) const {
  if (pages != nullptr) munmap(pages, mappedBytes(bytes));
}

HostPages allocateHostPages(std::size_t bytes, bool hugePages) {
  // One huge page more than needed, so that the store can start on a huge-page boundary; the
  // unused ends go back at once.
  const std::size_t length = mappedBytes(bytes);
  void* mapped = mmap(nullptr, length + HUGE_PAGE_BYTES, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  auto* start = static_cast<uint8_t*>(mapped);
  const auto address = reinterpret_cast<std::uintptr_t>(start);
  const std::size_t lead = (HUGE_PAGE_BYTES - address % HUGE_PAGE_BYTES) % HUGE_PAGE_BYTES;
  if (lead != 0) munmap(start, lead);
  if (HUGE_PAGE_BYTES - lead != 0) munmap(start + lead + length, HUGE_PAGE_BYTES - lead);
  uint8_t* pages = start + lead;
#ifdef MADV_HUGEPAGE
  if (hugePages) madvise(pages, length, MADV_HUGEPAGE);  // a hint: refused, nothing changes
#endif
  return HostPages(pages, HostPagesRelease{bytes});
}

}  // namespace pc98
