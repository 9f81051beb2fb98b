// BulkAllocate at the edge of the address space: a request no system can meet gives nothing.
#include "base/BulkMemory.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <limits>

namespace {

TEST(BulkMemory, RequestsNearTheLargestSizeGiveNothing) {
  constexpr std::size_t largest = std::numeric_limits<std::size_t>::max();
  for (std::size_t bytes : {largest, largest - (std::size_t{1} << 20), largest - (std::size_t{2} << 20) + 2}) {
    SCOPED_TRACE(bytes);
    void* p = BulkAllocate(bytes);
    EXPECT_EQ(p, nullptr);
    BulkFree(p);
  }
}

TEST(BulkMemory, HugeAndSmallRequestsAreWritableToTheirEnd) {
  for (std::size_t bytes : {std::size_t{0}, std::size_t{1}, std::size_t{2} << 20, (std::size_t{2} << 20) + 1}) {
    SCOPED_TRACE(bytes);
    auto* p = static_cast<unsigned char*>(BulkAllocate(bytes));
    ASSERT_NE(p, nullptr);
    if (bytes > 0) p[bytes - 1] = 1;
    BulkFree(p);
  }
}

}  // namespace
