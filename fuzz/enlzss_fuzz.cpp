// Fuzz target: any input packed by the encoder comes back from the project's decoder byte for byte, its
// container is as small as every count at every position over its longest matches allows, and for short
// data as small as an exhaustive search over all parses finds.
#include "delzss/DeLZSS.h"
#include "enlzss/EnLZSSInternal.h"
#include "testing/FewestBits.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

[[noreturn]] void mismatch(const char* what) {
  std::fprintf(stderr, "encoder wrong: %s\n", what);
  std::abort();
}

// The smallest container for data this short, by trying every count at every position against every
// earlier position the window reaches.
std::size_t minimum_size(const std::vector<unsigned char>& all) {
  const std::size_t n = all.size() - 16;
  std::vector<std::size_t> bits(n + 1, 0);
  for (std::size_t p = n; p-- > 0;) {
    const std::size_t i = p + 16;
    std::size_t longest = 0;
    for (std::size_t d = 1; d <= i && d <= 4096; ++d) {
      std::size_t k = 0;
      while (i + k < all.size() && all[i + k] == all[i + k - d]) ++k;
      longest = std::max(longest, std::min<std::size_t>(k, 0xFFFF + 0x111));
    }
    bits[p] = 9 + bits[p + 1];
    for (std::size_t k = 3; k <= longest; ++k)
      bits[p] = std::min(bits[p], (k <= 16 ? 17u : k <= 0x110 ? 25u : 33u) + bits[p + k]);
  }
  return 20 + (bits[0] + 7) / 8;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first byte, when below 128, folds the rest onto a small alphabet, where matches abound.
  std::vector<unsigned char> input(data, data + size);
  if (size > 0 && data[0] < 128) {
    const unsigned alphabet = 1 + data[0] % 8u;
    input.erase(input.begin());
    for (auto& b : input) b = static_cast<unsigned char>(b % alphabet);
  }
  std::vector<unsigned char> container;
  const lzss_encode_result result = lzss_encode(input.data(), input.size(), &container);
  if (input.size() < 16) {
    if (result != lzss_encode_no_header) mismatch("a short input was not refused");
    return 0;
  }
  if (result != lzss_encoded) mismatch("encoding failed");
  if (container.size() < 20 || container[16] != 0x11) mismatch("container's prologue");
  std::FILE* in = fmemopen(container.data(), container.size(), "rb");
  if (in == nullptr) std::abort();
  std::uint32_t length = 0;
  lzss_result decoded_result = lzss_not_compressed;
  unsigned char* decoded = decode_lzss_stuff(in, &length, &decoded_result);
  std::fclose(in);
  if (decoded_result != lzss_complete) mismatch("the decoder did not complete");
  if (length != input.size() || std::memcmp(decoded, input.data(), length) != 0) mismatch("round trip");
  std::free(decoded);
  if (input.size() <= 16 + 96 && container.size() != minimum_size(input))
    mismatch("not the smallest container");
  // A second pass started anywhere, as every part of the encoder's after the first starts, finds the
  // same counts as one pass over all.
  const std::size_t n = input.size() - 16;
  if (n > 0) {
    std::vector<std::uint32_t> whole(n), split(n);
    lzss_find_matches(input.data(), input.size(), whole.data());
    lzss_find_matches(input.data(), input.size(), split.data(), 16 + n * data[size - 1] / 256);
    for (std::size_t p = 0; p < n; ++p)
      if (lzss_match_count(whole[p]) != lzss_match_count(split[p])) mismatch("a count after a split");
    // Over those counts, every count at every position: the container is no larger than that allows,
    // through long stretches too.
    if (container.size() != 20 + (fewest_bits(whole) + 7) / 8) mismatch("more bits than the matches need");
  }
  return 0;
}
