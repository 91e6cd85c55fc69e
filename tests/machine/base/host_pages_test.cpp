#include "machine/base/host_pages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

namespace {

// Both kinds of store come zeroed and writable to their last byte, whatever their size.
TEST(HostPages, AreZeroedAndWritableToTheirEnd) {
  for (const bool huge : {false, true}) {
    for (const std::size_t bytes : {std::size_t{1}, std::size_t{0x110000}, std::size_t{0x810000}}) {
      SCOPED_TRACE(testing::Message() << (huge ? "huge " : "small ") << bytes);
      pc98::HostPages pages = pc98::allocateHostPages(bytes, huge);
      ASSERT_NE(pages.get(), nullptr);
      EXPECT_TRUE(std::all_of(pages.get(), pages.get() + bytes, [](uint8_t b) { return b == 0; }));
      pages[0] = 1;
      pages[bytes - 1] = 2;
      EXPECT_EQ(pages[bytes - 1], 2);
    }
  }
}

}  // namespace
