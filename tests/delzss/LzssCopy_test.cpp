// The copy kernel on its own, against one byte at a time, in a buffer that ends where its stores may.
#include "delzss/LzssCopy.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

namespace {

using lzss_internal::copy_match;
using lzss_internal::copy_overrun;

// Every distance up to 70 and a few far ones, with counts around each step width and the longest one.
// The buffer ends copy_overrun bytes after the copy, so a store beyond that bound is a heap overflow,
// which AddressSanitizer reports; the bytes must be what a forward byte-by-byte copy leaves.
TEST(CopyMatch, MatchesByteByByteAndStoresNoFurtherThanItsOverrun) {
  std::vector<std::size_t> distances;
  for (std::size_t d = 1; d <= 70; ++d) distances.push_back(d);
  for (std::size_t d : {255u, 256u, 257u, 1000u, 4095u, 4096u}) distances.push_back(d);
  std::vector<std::size_t> counts;
  for (std::size_t c = 1; c <= 40; ++c) counts.push_back(c);
  for (std::size_t c : {47u, 48u, 49u, 255u, 256u, 257u, 272u, 273u, 4095u, 4096u, 4097u, 65808u})
    counts.push_back(c);
  for (std::size_t distance : distances)
    for (std::size_t count : counts) {
      SCOPED_TRACE(testing::Message() << "distance " << distance << ", count " << count);
      std::vector<unsigned char> buffer(distance + count + copy_overrun);
      for (std::size_t i = 0; i < distance; ++i) buffer[i] = static_cast<unsigned char>(i * 7 + 1);
      std::vector<unsigned char> expected(buffer.begin(), buffer.begin() + static_cast<long>(distance));
      for (std::size_t k = 0; k < count; ++k) expected.push_back(expected[k]);
      copy_match(buffer.data() + distance, distance, count);
      ASSERT_TRUE(std::equal(expected.begin(), expected.end(), buffer.begin()));
    }
}

}  // namespace
