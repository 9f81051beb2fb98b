// BulkAllocate and its owner at the edge of the address space: a request no system can meet gives
// nothing; the owner's rounding to a huge page; and the owner frees its block once, wherever it was
// moved.
#include "base/BulkMemory.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>

namespace {

TEST(BulkMemory, RequestsNearTheLargestSizeGiveNothing) {
  constexpr std::size_t largest = std::numeric_limits<std::size_t>::max();
  for (std::size_t bytes :
       {largest, largest - (std::size_t{1} << 20), largest - (std::size_t{2} << 20) + 2}) {
    SCOPED_TRACE(bytes);
    void* p = BulkAllocate(bytes);
    EXPECT_EQ(p, nullptr);
    BulkFree(p, bytes);
  }
}

TEST(BulkMemory, HugeAndSmallRequestsAreWritableToTheirEnd) {
  for (std::size_t bytes :
       {std::size_t{0}, std::size_t{1}, std::size_t{2} << 20, (std::size_t{2} << 20) + 1}) {
    SCOPED_TRACE(bytes);
    auto* p = static_cast<unsigned char*>(BulkAllocate(bytes));
    ASSERT_NE(p, nullptr);
    if (bytes > 0) p[bytes - 1] = 1;
    BulkFree(p, bytes);
  }
}

// Counts whose bytes pass the largest size would wrap to a small block if multiplied unchecked.
TEST(BulkMemory, ArrayOfMoreBytesThanSizeCanCountIsEmpty) {
  constexpr std::size_t largest = std::numeric_limits<std::size_t>::max();
  for (std::size_t count : {largest, largest / 4 + 1, largest / 2}) {
    SCOPED_TRACE(count);
    const TBulkArray<std::uint32_t> array(count);
    EXPECT_FALSE(array);
    EXPECT_EQ(array.Size(), 0u);
  }
}

// From half a huge page on, an array asked to fill one holds a whole one, and all of it is there.
TEST(BulkMemory, ArrayOfAtLeastAHugePageRoundsUpFromHalfOfOne) {
  constexpr std::size_t whole = huge_page_size / sizeof(std::uint32_t);
  const struct {
    std::size_t count;
    TBulkSize sizing;
    std::size_t held;
  } cases[] = {
      {1000, TBulkSize::AtLeastHugePage, 1000},
      {whole / 2 - 1, TBulkSize::AtLeastHugePage, whole / 2 - 1},
      {whole / 2, TBulkSize::AtLeastHugePage, whole},
      {whole * 3 / 4, TBulkSize::AtLeastHugePage, whole},
      {whole + 1, TBulkSize::AtLeastHugePage, whole + 1},
      {whole * 3 / 4, TBulkSize::Exact, whole * 3 / 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    const TBulkArray<std::uint32_t> array(c.count, c.sizing);
    ASSERT_TRUE(array);
    EXPECT_EQ(array.Size(), c.held);
    array.Get()[array.Size() - 1] = 7;
  }
}

// Under the address sanitizer a second free, or a use after one, ends the test.
TEST(BulkMemory, ArrayMovedIsFreedOnceByItsLastOwner) {
  TBulkArray<std::uint32_t> first(1000);
  ASSERT_TRUE(first);
  first.Get()[999] = 7;
  TBulkArray<std::uint32_t> second(std::move(first));
  EXPECT_FALSE(first);
  EXPECT_EQ(second.Size(), 1000u);
  TBulkArray<std::uint32_t> third(10);
  third = std::move(second);
  EXPECT_EQ(third.Get()[999], 7u);
  third = std::move(third);
  EXPECT_EQ(third.Size(), 1000u);
}

}  // namespace
